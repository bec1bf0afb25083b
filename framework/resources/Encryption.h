#pragma once

// The "ENC3" container (zlib stream enciphered with g_crypt's block cipher behind a 24-byte header) and
// the "--encrypt" tool that packs the work directory's data trees in place. Packing and unpacking work
// on the caller's buffer on the caller's thread; the reader's checksum mask is g_resources' and is used
// from the thread that reads files (main during start-up, logic afterwards). Sizes are bytes.
#include <framework/stdext/types.h>

#include <string>

class Encryption
{
public:
    static constexpr size_t HeaderSize = 24;
    // zlib never inflates more than about 1032 bytes from one; a plain size beyond that is a lie.
    static constexpr uint64 MaxInflateRatio = 1032;

    // Begins with the magic and is long enough to be taken for a container at all.
    static bool isContainer(const std::string& buffer);

    // Packs the buffer with `mask` folded into its checksum field. False (empty or incompressible
    // input, or already a container) leaves the buffer as it was.
    static bool encryptBuffer(std::string& buffer, uint32 mask);

    // Unpacks a container in place. `mask` is the reader's checksum mask: 0 until the first masked
    // container teaches it. Buffers of 4 bytes or fewer answer true untouched, other buffers without
    // the magic false untouched. A container that fails (short header, size fields, corrupt stream,
    // foreign mask) answers false, keeps every byte as it came, and says why in `error`.
    static bool decryptBuffer(std::string& buffer, uint32& mask, std::string* error = nullptr);

    // The resource layer's hook: decryptBuffer with g_resources' mask; a failing container is logged
    // with the name of its file.
    static bool decryptResourceBuffer(std::string& buffer, const std::string& fileName);

    // The tool's mask for a password: "raw:<decimal>" is the number itself, any other password its
    // Adler-32, no password 0. False for a "raw:" rest that is not a 32-bit decimal number.
    static bool passwordMask(const std::string& password, uint32& mask);

    // The "--encrypt" tool over init.lua, data/, modules/, mods/ and layouts/ below the current
    // directory. Logs to "encryption.log". False when the password is unusable; nothing is touched then.
    static bool encryptFiles(const std::string& password);
};
