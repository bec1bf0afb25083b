// The text codecs between the engine's byte text and the desktop's UTF-8: any bytes as UTF-8, Latin-1
// and Windows-1252, through the platform's codec and stdext's conversions. What the platform's codec
// gives as UTF-8 is valid UTF-8, and Windows-1252 text comes back whole; stdext's conversions never
// read or write past their buffers (the sanitizers watch).
#include <cstdint>
#include <cstdlib>
#include <framework/platform/TextCodec.h>
#include <framework/stdext/text.h>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // Latin-1: every byte is a character.
    if (!TextCodec::isValidUtf8(TextCodec::latin1ToUtf8(bytes))) std::abort();
    stdext::utf8_to_latin1(stdext::latin1_to_utf8(bytes));

    // Windows-1252: valid UTF-8 out, and the same bytes back again.
    const std::string fromCp1252 = TextCodec::cp1252ToUtf8(bytes);
    if (!TextCodec::isValidUtf8(fromCp1252)) std::abort();
    if (TextCodec::utf8ToCp1252(fromCp1252) != bytes) std::abort();

    // The bytes read as UTF-8, valid or not.
    if (TextCodec::decodeUtf8(bytes).size() > size) std::abort();
    if (!TextCodec::isValidUtf8(TextCodec::toDisplayUtf8(bytes))) std::abort();
    TextCodec::utf8ToCp1252(bytes);
    if (stdext::utf8_to_latin1(bytes).size() > size) std::abort();
    stdext::is_valid_utf8(bytes);
    stdext::utf16_to_utf8(stdext::utf8_to_utf16(bytes));
    stdext::utf16_to_latin1(stdext::latin1_to_utf16(bytes));
    return 0;
}
