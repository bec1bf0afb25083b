#pragma once
// Inflating into a buffer that grows with the bytes the stream really gives: the size a file states
// for its content is its own claim, and a damaged one must not cost gigabytes before a byte is read.
#include <framework/stdext/types.h>

#include <zlib.h>

#include <algorithm>
#include <string>

namespace resources {

// Inflates zs's input (initialised, with next_in/avail_in set) onto the end of out until the stream
// ends, fails, stops giving bytes, or out holds `limit` bytes. Answers inflate's last result.
inline int inflateGrowing(z_stream& zs, uint64 limit, std::string& out, int flush)
{
    constexpr size_t kChunk = 64 * 1024;
    int rc = Z_OK;
    while (rc == Z_OK && out.size() < limit) {
        const size_t done = out.size();
        const size_t room = size_t(std::min<uint64>(kChunk, limit - done));
        out.resize(done + room);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + done);
        zs.avail_out = uInt(room);
        rc = inflate(&zs, flush);
        out.resize(done + room - zs.avail_out);
        if (zs.avail_out == room && rc == Z_OK) break; // no progress: the input ran out
    }
    return rc;
}

} // namespace resources
