// Relay frames as a relay connection reads them: a length field, then a body of that many bytes,
// taken apart into a pong, a session end or a data frame with its game frame. Any bytes either end
// the connection or give a frame whose game frame is its whole payload (the sanitizers watch).
//
// Input: frames, each a 16-bit little-endian length and up to that many bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <framework/net/RelayFrame.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t at = 0;
    while (at + relay::LengthSize <= size) {
        const uint16 length = relay::readLength(data + at);
        at += relay::LengthSize;
        // A length of 11 or less, or a body cut short, ends the connection.
        if (length < relay::HeaderSize || size - at < length) return 0;
        // An exactly sized copy: a read past the body shows.
        const std::vector<uint8> body(data + at, data + at + length);
        at += length;
        const auto frame = relay::readFrame(body.data(), body.size());
        if (!frame) return 0;
        if (frame->gameFrame && frame->gameFrame->size() != body.size() - relay::GameFrameOffset) std::abort();
    }
    return 0;
}
