// Record files as a packet player reads them: any text gives whole entries (bad lines skipped or
// ending the reading with a warning) and never more bytes than its hex digits hold.
#include <cstdint>
#include <cstdlib>
#include <framework/net/PacketPlayer.h>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t bytes = 0;
    for (const auto& entry : PacketPlayer::parseRecord(text, "fuzz")) {
        if (!entry.bytes) std::abort();
        bytes += entry.bytes->size();
    }
    if (bytes * 2 > size) std::abort();
    return 0;
}
