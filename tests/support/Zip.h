#pragma once

// Zip archives made with libzip directly, for tests of what reads them.
#include <zip.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// Entries exactly as named; a name ending in "/" makes a directory. Every file takes `method` at
// `level` (0: libzip's default).
inline std::string makeZip(const std::vector<std::pair<std::string, std::string>>& entries,
                           zip_int32_t method = ZIP_CM_DEFLATE, zip_uint32_t level = 0)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &error);
    for (const auto& [name, content] : entries) {
        if (!name.empty() && name.back() == '/') {
            zip_dir_add(za, name.c_str(), 0);
            continue;
        }
        zip_source_t* file = zip_source_buffer(za, content.data(), content.size(), 0);
        const zip_int64_t index = zip_file_add(za, name.c_str(), file, ZIP_FL_OVERWRITE);
        zip_set_file_compression(za, static_cast<zip_uint64_t>(index), method, level);
    }
    zip_source_keep(src);
    zip_close(za);
    zip_source_open(src);
    zip_source_seek(src, 0, SEEK_END);
    std::string bytes(static_cast<size_t>(zip_source_tell(src)), '\0');
    zip_source_seek(src, 0, SEEK_SET);
    zip_source_read(src, bytes.data(), bytes.size());
    zip_source_close(src);
    zip_source_free(src);
    zip_error_fini(&error);
    return bytes;
}

// Bytes that do not compress, the same for the same seed.
inline std::string noise(size_t n, std::uint32_t state = 12345)
{
    std::string out(n, '\0');
    for (auto& c : out) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return out;
}

// The archive with the uncompressed size of its entry `name` claimed as 2 GiB, in the local header and
// in the central directory.
inline std::string claimingGigabytes(std::string zip, const std::string& name)
{
    for (const auto& [signature, sizeAt, nameAt] :
         {std::tuple{std::string("PK\3\4", 4), 22, 30}, {std::string("PK\1\2", 4), 24, 46}})
        for (size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 4))
            if (zip.compare(at + nameAt, name.size(), name) == 0) zip.replace(at + sizeAt, 4, "\xF0\xFF\xFF\x7F");
    return zip;
}
