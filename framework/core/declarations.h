#pragma once

// Forward declarations and shared pointer aliases of the application core.
#include <framework/stdext/shared_object.h>

class Event;
class ScheduledEvent;
class EventDispatcher;

using EventPtr = stdext::shared_object_ptr<Event>;
using ScheduledEventPtr = stdext::shared_object_ptr<ScheduledEvent>;

class Config;
class ConfigManager;

using ConfigPtr = stdext::shared_object_ptr<Config>;

class Module;
class ModuleManager;

using ModulePtr = stdext::shared_object_ptr<Module>;
