#pragma once

// Forward declarations and pointer aliases of the network layer.
#include <framework/stdext/shared_object.h>

class InputMessage;
class OutputMessage;
class Connection;
class Server;

using InputMessagePtr = stdext::shared_object_ptr<InputMessage>;
using OutputMessagePtr = stdext::shared_object_ptr<OutputMessage>;
using ConnectionPtr = stdext::shared_object_ptr<Connection>;
using ServerPtr = stdext::shared_object_ptr<Server>;
