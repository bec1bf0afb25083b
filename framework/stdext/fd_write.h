#pragma once

// Writing a whole buffer to a file descriptor with write() alone: async-signal-safe, so the crash
// reporter and the logger's crash path share it. Gives up quietly on an error other than EINTR.
#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace stdext {

inline void writeAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        length -= static_cast<size_t>(n);
    }
}

} // namespace stdext
