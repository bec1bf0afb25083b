#pragma once

// The client's message modes and their translation to and from the server's mode byte. The client
// knows 52 modes, 0 to 51, by number only; servers of different protocol versions number them
// differently on the wire. One translation for the whole program, empty until a protocol version is
// set and rebuilt by Game::setProtocolVersion at every change. Logic thread only.
#include <framework/stdext/types.h>

namespace Kav {

enum MessageMode : int32
{
    LastMessageMode = 52
};

} // namespace Kav

namespace messagemode {

// Clears the translation and fills it for the version; below 760 it stays empty.
void buildTranslation(int protocolVersion);
// The server byte of a client mode; -1 when the mode is outside 0 to 51 or has none.
int toServer(int mode);
// What fromServer answers for a byte that no client mode is sent as.
constexpr int kNoMode = 255;

// The lowest client mode sent as that byte; kNoMode when none is.
int fromServer(uint8 serverByte);

} // namespace messagemode
