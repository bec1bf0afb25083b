#pragma once

// Forward declarations and pointer aliases of the network layer.
#include <framework/stdext/shared_object.h>
#include <framework/stdext/types.h>
#include <memory>
#include <vector>

class InputMessage;
class OutputMessage;
class Connection;
class Server;
class Protocol;
class PacketPlayer;
class PacketRecorder;
class Proxy;
class Session;

using InputMessagePtr = stdext::shared_object_ptr<InputMessage>;
using OutputMessagePtr = stdext::shared_object_ptr<OutputMessage>;
using ConnectionPtr = stdext::shared_object_ptr<Connection>;
using ServerPtr = stdext::shared_object_ptr<Server>;
using ProtocolPtr = stdext::shared_object_ptr<Protocol>;
using PacketPlayerPtr = stdext::shared_object_ptr<PacketPlayer>;
using PacketRecorderPtr = stdext::shared_object_ptr<PacketRecorder>;
// A relay connection lives on the relay thread, out of scripts' reach.
using ProxyPtr = std::shared_ptr<Proxy>;
using SessionPtr = std::shared_ptr<Session>;

// One whole message as bytes, shared between threads and never changed once handed over.
using SharedBytes = std::shared_ptr<const std::vector<uint8>>;
