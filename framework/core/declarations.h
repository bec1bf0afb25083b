#pragma once

// Forward declarations and shared pointer aliases of the application core.
#include <framework/stdext/shared_object.h>
