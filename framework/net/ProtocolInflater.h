#pragma once

// The protocol's raw-deflate stream and its output buffer. Private to framework/net (Protocol.cpp and
// ProtocolFrame.cpp); nothing else includes it.
#include <framework/net/Protocol.h>
#include <framework/stdext/exception.h>
#include <memory>
#include <zlib.h>

struct Protocol::Inflater
{
    static constexpr uint32 BufferSize = 0x50000;

    Inflater()
    {
        if (inflateInit2(&stream, -15) != Z_OK) stdext::throw_exception("unable to start the inflate stream");
    }
    ~Inflater() { inflateEnd(&stream); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // The buffer is made on the first compressed message: most protocols never see one.
    uint8* output()
    {
        if (!buffer) buffer = std::make_unique_for_overwrite<uint8[]>(BufferSize);
        return buffer.get();
    }

    z_stream stream{};
    std::unique_ptr<uint8[]> buffer;
};
