#include <framework/resources/Encryption.h>

#include <framework/resources/Crypt.h>
#include <framework/resources/GrowingInflate.h>
#include <framework/resources/ResourceManager.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[4] = { 'E', 'N', 'C', '3' };

uint32 getLE32(const std::string& b, size_t at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
    return uint32(p[0]) | uint32(p[1]) << 8 | uint32(p[2]) << 16 | uint32(p[3]) << 24;
}

void putLE32(std::string& b, size_t at, uint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

uint32 adler(const char* data, size_t size, uLong start = 1)
{
    return uint32(adler32_z(start, reinterpret_cast<const Bytef*>(data), size));
}

bool startsWithMagic(const std::string& b)
{
    return b.size() >= 4 && std::memcmp(b.data(), kMagic, 4) == 0;
}

bool readRaw(const fs::path& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Replaces the file through a sibling and a rename, so an interrupted run never leaves half a file.
bool writeRawOver(const fs::path& path, const std::string& data)
{
    // Only a file that would open for writing is replaced: the rename would go over a read-only one.
    if (!std::fstream(path, std::ios::binary | std::ios::in | std::ios::out))
        return false;
    fs::path temp = path;
    temp += ".enc-tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(data.data(), std::streamsize(data.size()));
        out.flush();
        if (!out) {
            out.close();
            std::error_code ec;
            fs::remove(temp, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::permissions(temp, fs::status(path, ec).permissions(), ec);
    fs::rename(temp, path, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

// Inflates a whole zlib stream that must give exactly `size` bytes.
bool inflateExactly(const std::string& stream, uint32 size, std::string& plain)
{
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return false;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    zs.avail_in = uInt(stream.size());
    // One byte of room beyond the size: a stream that gives more shows itself instead of being cut.
    const uint64 limit = uint64(size) + 1;
    std::string out;
    // Most data inflates to a few times its stream: room for that up front spares the regrowth.
    out.reserve(size_t(std::min<uint64>(limit, std::max<uint64>(256 * 1024, uint64(stream.size()) * 4))));
    const int rc = resources::inflateGrowing(zs, limit, out, Z_NO_FLUSH);
    inflateEnd(&zs);
    if (rc != Z_STREAM_END || out.size() != size)
        return false;
    plain.swap(out);
    return true;
}

} // namespace

bool Encryption::isContainer(const std::string& buffer)
{
    return buffer.size() > 4 && startsWithMagic(buffer);
}

bool Encryption::encryptBuffer(std::string& buffer, uint32 mask)
{
    if (buffer.size() > 3 && startsWithMagic(buffer))
        return false;
    const size_t n = buffer.size();
    if (n > 0xFFFFFFFFu) {
        g_logger.error("Error while compressing");
        return false;
    }

    const uint32 half = adler(buffer.data(), n / 2);
    const uint32 whole = adler(buffer.data() + n / 2, n - n / 2, half);
    const uint64 value = (uint64(whole) << 32) | half;

    // Room for twice the input, as the format always had: tiny inputs do not fit and are refused.
    // Never more than zlib's bound, which any stream that fits into 2n bytes fits into too.
    uLongf room = std::min<uLongf>(uLongf(2 * n), compressBound(uLong(n)));
    std::string out(HeaderSize + room, '\0');
    int rc = compress(reinterpret_cast<Bytef*>(out.data() + HeaderSize), &room,
                      reinterpret_cast<const Bytef*>(buffer.data()), uLong(n));
    if (rc != Z_OK || room == 0 || room > 0x7FFFFFFF) {
        g_logger.error("Error while compressing");
        return false;
    }
    out.resize(HeaderSize + room);
    std::memcpy(out.data(), kMagic, 4);
    putLE32(out, 4, half);
    putLE32(out, 8, whole);
    putLE32(out, 12, uint32(room));
    putLE32(out, 16, uint32(n));
    putLE32(out, 20, whole ^ mask);
    g_crypt.blockEncrypt(reinterpret_cast<uint8*>(out.data() + HeaderSize), int(room), value);
    buffer.swap(out);
    return true;
}

bool Encryption::decryptBuffer(std::string& buffer, uint32& mask, std::string* error)
{
    auto fail = [error](const char* why) {
        if (error)
            *error = why;
        return false;
    };
    if (buffer.size() <= 4)
        return true;
    if (!startsWithMagic(buffer))
        return false;
    // Nothing of the header is read before its whole length is known to be there.
    if (buffer.size() < HeaderSize)
        return fail("truncated header");
    const uint64 streamSize = buffer.size() - HeaderSize;
    if (getLE32(buffer, 12) != streamSize || streamSize > 0x7FFFFFFF)
        return fail("stream size does not match the header");
    const uint32 half = getLE32(buffer, 4);
    const uint32 whole = getLE32(buffer, 8);
    const uint64 value = (uint64(whole) << 32) | half;
    const uint32 plainSize = getLE32(buffer, 16);
    const uint32 checksum = getLE32(buffer, 20);
    if (plainSize > streamSize * MaxInflateRatio + 64)
        return fail("plain size out of range");

    // Deciphered into a copy: the caller's bytes stay exactly as read until everything checked out.
    std::string stream(buffer, HeaderSize);
    g_crypt.blockDecrypt(reinterpret_cast<uint8*>(stream.data()), int(stream.size()), value);

    std::string plain;
    if (!inflateExactly(stream, plainSize, plain))
        return fail("corrupt stream");

    const uint32 plainHalf = adler(plain.data(), plainSize / 2);
    const uint32 plainWhole = adler(plain.data() + plainSize / 2, plainSize - plainSize / 2, plainHalf);
    if (plainHalf != half || plainWhole != whole)
        return fail("checksum mismatch");
    if (checksum != plainWhole) {
        if (mask == 0)
            mask = checksum ^ plainWhole;
        else if (checksum != (plainWhole ^ mask))
            return fail("packed with another mask");
    }
    buffer.swap(plain);
    return true;
}

bool Encryption::decryptResourceBuffer(std::string& buffer, const std::string& fileName)
{
    uint32 mask = g_resources.getChecksumMask();
    std::string error;
    bool ok = decryptBuffer(buffer, mask, &error);
    g_resources.setChecksumMask(mask);
    if (!ok && !error.empty())
        g_logger.error(stdext::format("unable to unpack encrypted file '%s': %s", fileName, error));
    return ok;
}

bool Encryption::passwordMask(const std::string& password, uint32& mask)
{
    if (password.rfind("raw:", 0) == 0) {
        const char* first = password.data() + 4;
        const char* last = password.data() + password.size();
        uint32 value = 0;
        auto [end, ec] = std::from_chars(first, last, value, 10);
        if (first == last || ec != std::errc() || end != last)
            return false;
        mask = value;
        return true;
    }
    mask = password.empty() ? 0 : adler(password.data(), password.size());
    return true;
}

namespace {

// The entry script and every file below the data trees, but a bot's default configuration.
std::vector<fs::path> filesToEncrypt()
{
    std::vector<fs::path> files{fs::path(g_initScriptName)};
    for (const char* dir : {"data", "modules", "mods", "layouts"}) {
        std::error_code ec;
        if (!fs::is_directory(dir, ec))
            continue;
        for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            std::error_code typeError;
            if (it->is_directory(typeError) && !it->is_symlink(typeError)) {
                // Stepping into a directory that does not open would end the whole walk, and every file
                // listed after it would stay plain unnoticed: it is named and passed over instead.
                std::error_code openError;
                fs::directory_iterator probe(it->path(), openError);
                if (openError) {
                    g_logger.error(stdext::format("%s - unable to read the directory", it->path().string()));
                    it.disable_recursion_pending();
                }
                continue;
            }
            if (!it->is_regular_file(typeError))
                continue;
            const std::string text = it->path().string();
            if (text.find("game_bot") != std::string::npos && text.find("default_config") != std::string::npos)
                continue;
            files.push_back(it->path());
        }
        if (ec)
            g_logger.error(stdext::format("%s - unable to read the directory: %s", dir, ec.message()));
    }
    return files;
}

// Scripts but the entry script go in as bytecode when `compile`; a file already in a container stays.
void encryptFile(const fs::path& path, uint32 mask, bool compile)
{
    const std::string name = path.string();
    std::string content;
    if (!readRaw(path, content))
        return;
    if (content.size() > 3 && startsWithMagic(content))
        return;

    if (compile && path.extension() == ".lua" && path.filename() != "init.lua") {
        std::string bytecode = g_lua.compileToBytecode(content, name);
        if (bytecode.size() >= 11) {
            content.swap(bytecode);
            g_logger.info(stdext::format("%s - lua bytecode encrypted", name));
        } else {
            g_logger.info(stdext::format("%s - lua but not bytecode encrypted", name));
        }
    }

    if (!Encryption::encryptBuffer(content, mask)) {
        g_logger.info(stdext::format("%s - already encrypted", name));
        return;
    }
    if (writeRawOver(path, content))
        g_logger.info(stdext::format("%s - encrypted", name));
    else
        g_logger.error(stdext::format("unable to write '%s'", name));
}

} // namespace

bool Encryption::encryptFiles(const std::string& password)
{
    g_logger.setLogFile("encryption.log");
    g_logger.info("----------------------");

    uint32 mask = 0;
    if (!passwordMask(password, mask)) {
        // The password itself never reaches the log.
        g_logger.error("Invalid password: \"raw:\" must be followed by a decimal number below 4294967296");
        return false;
    }
    const bool compile = password.find("android") == std::string::npos;
    for (const fs::path& path : filesToEncrypt())
        encryptFile(path, mask, compile);
    return true;
}
