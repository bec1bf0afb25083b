// Zip archives from the data updates and the scan of a program file for an appended archive: any bytes
// give the files (or their CRC-32s) or stdext::exception, never past the buffers; the scan's offset,
// when there is one, points at a local header inside the bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <framework/resources/ResourceManager.h>
#include <framework/resources/ZipArchive.h>
#include <framework/stdext/exception.h>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        for (const auto& [name, content] : ZipArchive::unpack(bytes))
            if (name.empty() || name[0] != '/') std::abort();
    } catch (const stdext::exception&) {
    }
    try {
        ZipArchive::checksums(bytes.data(), bytes.size());
    } catch (const stdext::exception&) {
    }

    const int64_t offset = ResourceManager::findEmbeddedArchive(data, size);
    if (offset >= 0 && (uint64_t(offset) + 30 > size || std::memcmp(data + offset, "PK\3\4", 4) != 0)) std::abort();
    return 0;
}
