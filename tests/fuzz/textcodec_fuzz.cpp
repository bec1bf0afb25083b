// The text codecs between the engine's byte text and the desktop's UTF-8: any bytes as UTF-8, Latin-1
// and Windows-1252. Whatever comes out as UTF-8 is valid UTF-8, and the byte texts come back whole.
#include <cstdint>
#include <cstdlib>
#include <framework/platform/TextCodec.h>
#include <framework/stdext/text.h>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // Latin-1 round trip: every byte is a character.
    const std::string fromLatin1 = stdext::latin1_to_utf8(bytes);
    if (!stdext::is_valid_utf8(fromLatin1) || stdext::utf8_to_latin1(fromLatin1) != bytes) std::abort();
    if (TextCodec::latin1ToUtf8(bytes) != fromLatin1) std::abort();

    // Windows-1252: valid UTF-8 out; back again, only the five unassigned bytes may be lost.
    const std::string fromCp1252 = TextCodec::cp1252ToUtf8(bytes);
    if (!TextCodec::isValidUtf8(fromCp1252)) std::abort();
    std::string assigned;
    for (const char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        if (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D) assigned += c;
    }
    if (TextCodec::utf8ToCp1252(fromCp1252) != assigned) std::abort();

    // The bytes read as UTF-8, valid or not.
    const bool valid = TextCodec::isValidUtf8(bytes);
    if (valid != stdext::is_valid_utf8(bytes)) std::abort();
    if (TextCodec::decodeUtf8(bytes).size() > size) std::abort();
    if (!TextCodec::isValidUtf8(TextCodec::toDisplayUtf8(bytes))) std::abort();
    TextCodec::utf8ToCp1252(bytes);
    stdext::utf8_to_latin1(bytes);
    if (valid && stdext::utf16_to_utf8(stdext::utf8_to_utf16(bytes)) != bytes) std::abort();
    return 0;
}
