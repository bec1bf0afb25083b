// The encrypted container ("ENC3": a zlib stream enciphered behind a 24-byte header) as the resource
// layer unpacks every file it reads: any bytes unpack or are refused with the buffer kept as it came,
// never past the buffers; a packed buffer unpacks to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <framework/resources/Encryption.h>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    for (const uint32_t startMask : {0u, 0x5a5a5a5au}) {
        std::string buffer = input;
        uint32_t mask = startMask;
        std::string error;
        if (!Encryption::decryptBuffer(buffer, mask, &error) && buffer != input) std::abort();
    }

    std::string packed = input;
    if (Encryption::encryptBuffer(packed, 0x1234u)) {
        uint32_t mask = 0;
        if (!Encryption::decryptBuffer(packed, mask) || packed != input) std::abort();
    }
    return 0;
}
