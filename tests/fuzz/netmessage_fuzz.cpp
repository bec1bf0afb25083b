// Network messages as received: a frame lands through setHeaderSize and fillBuffer (or a script's
// setBuffer) and is read by a sequence of field reads, skips, checksum checks and footers drawn from
// the input. Any bytes either read or raise stdext::exception; a failed field read leaves the read
// position where it was, and the message never reaches outside its buffer (the sanitizers watch).
//
// Input: byte 0 = header size (low 4 bits, 0..12) and whether to use setBuffer (bit 4); byte 1 = the
// number of operations; then one byte per operation; the rest is the received data.
#include <cstdint>
#include <cstdlib>
#include <framework/net/InputMessage.h>
#include <framework/stdext/exception.h>
#include <string>

namespace {

void fieldRead(InputMessage& message, uint8_t op)
{
    const int before = message.getReadSize();
    try {
        switch (op % 6) {
        case 0:
            message.getU8();
            break;
        case 1:
            message.getU16();
            break;
        case 2:
            message.getU32();
            break;
        case 3:
            message.getU64();
            break;
        case 4:
            message.peekU16();
            break;
        case 5:
            message.peekU64();
            break;
        }
        if (op % 6 >= 4 && message.getReadSize() != before) std::abort(); // a peek moves nothing
    } catch (const stdext::exception&) {
        if (message.getReadSize() != before) std::abort(); // a failed read moves nothing
    }
}

void operation(InputMessage& message, uint8_t op)
{
    try {
        switch (op >> 5) {
        case 0:
        case 1:
            fieldRead(message, op);
            break;
        case 2:
            message.getString();
            break;
        case 3:
            message.getDouble();
            break;
        case 4:
            message.skipBytes(uint32_t(int32_t(op & 0x1F) - 16));
            break; // back or forward
        case 5:
            message.readChecksum();
            break;
        case 6:
            message.addZlibFooter();
            break;
        case 7:
            if (message.getBuffer().size() != message.getMessageSize()) std::abort();
            message.eof();
            message.getUnreadSize();
            break;
        }
    } catch (const stdext::exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const uint8_t setup = data[0];
    const size_t count = std::min<size_t>(data[1], size - 2);
    const uint8_t* ops = data + 2;
    const uint8_t* received = ops + count;
    const size_t receivedSize = size - 2 - count;

    static InputMessagePtr message(new InputMessage); // reused per frame, as the protocol does
    message->reset();
    try {
        if (setup & 0x10) {
            message->setBuffer(std::string(reinterpret_cast<const char*>(received), receivedSize));
        } else {
            message->setHeaderSize((setup & 0x0F) % 13);
            message->fillBuffer(received, uint32_t(receivedSize));
        }
    } catch (const stdext::exception&) {
        return 0;
    }
    for (size_t i = 0; i < count; ++i)
        operation(*message, ops[i]);
    return 0;
}
