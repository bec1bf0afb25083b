/*
 * Reads and writes binary values through one moving position, either on an open PhysicsFS handle
 * or on a string held in memory; the constructor fixes which for the life of the stream. File-mode
 * calls get their handle from fileHandle, which refuses one whose file system has been shut down,
 * and memory writes end in writeMemory, which overwrites and then appends. Memory mode keeps m_pos
 * at or below the size of m_data, and the reads rely on that.
 */
#include <algorithm>
#include <cstring>
#include <framework/resources/BinaryTree.h>
#include <framework/resources/FileStream.h>
#include <framework/resources/GrowingInflate.h>
#include <framework/resources/ResourceManager.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <physfs.h>
#include <zlib.h>

namespace {

constexpr uint32 kInitialCapacity = 64;
constexpr uint32 kMaxInflatedSize = 0x20000000;

} // namespace

FileStream::TerminatedCheck FileStream::s_applicationTerminated = nullptr;

FileStream::FileStream(std::string name, PHYSFS_File* handle, bool writeable)
    : m_name(std::move(name)), m_fileHandle(handle), m_writeable(writeable), m_generation(g_resources.getGeneration())
{
}

FileStream::FileStream(std::string name, std::string content) : m_name(std::move(name)), m_memory(true)
{
    if (!inflateGzip(content)) m_data = std::move(content);
}

FileStream::~FileStream()
{
    if (s_applicationTerminated && s_applicationTerminated()) return;
    try {
        close();
    } catch (const stdext::exception& e) {
        // A destructor cannot throw; the failure is still worth a line.
        g_logger.error(e.what());
    }
}

bool FileStream::inflateGzip(const std::string& content)
{
    const size_t length = content.size();
    // Ten bytes are the length of a gzip header; 1F 8B is its magic and 08 the deflate method.
    // Anything else is plain content, not an error.
    if (length <= 9 || static_cast<uint8>(content[0]) != 0x1F || static_cast<uint8>(content[1]) != 0x8B ||
        static_cast<uint8>(content[2]) != 0x08)
        return false;

    uint32 inflatedSize;
    std::memcpy(&inflatedSize, content.data() + length - 4, 4);
    // The stated size must be at least half the packed length: 1000 bytes stating 499 give 998 and
    // are refused, stating 500 they pass. A stated size of 0 is therefore refused as well.
    if (inflatedSize > kMaxInflatedSize || static_cast<uint64>(inflatedSize) * 2 < length) return false;

    z_stream zs{};
    if (inflateInit2(&zs, 15 + 32) != Z_OK) return false;

    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    zs.avail_in = static_cast<uInt>(length);
    // The trailer is the file's own claim: a few bytes claiming 512 MiB must not cost 512 MiB.
    std::string inflated;
    // Output stops at the stated size, so inflate can fill it and answer Z_OK before it has seen
    // the end of the stream; that is why Z_OK is accepted below beside Z_STREAM_END.
    const int ret = resources::inflateGrowing(zs, inflatedSize, inflated, Z_SYNC_FLUSH);
    inflateEnd(&zs);

    // A body that does not inflate to the size its trailer states would hand out bytes that
    // never came from the file; such content is served raw instead.
    if ((ret != Z_OK && ret != Z_STREAM_END) || inflated.size() != inflatedSize) return false;

    m_data = std::move(inflated);
    m_pos = 0;
    return true;
}

// PHYSFS_isInit alone is not enough: after a restart it answers true again while the old handle is
// dead, and only the generation tells the two apart.
PHYSFS_File* FileStream::fileHandle(const char* failure) const
{
    // A closed stream, or one whose file system was shut down (and perhaps restarted), has no handle.
    if (!m_fileHandle || !PHYSFS_isInit() || m_generation != g_resources.getGeneration()) throwError(failure);
    return m_fileHandle;
}

void FileStream::close()
{
    if (m_fileHandle && PHYSFS_isInit() && m_generation == g_resources.getGeneration()) {
        PHYSFS_File* handle = m_fileHandle;
        // Cleared before closing, so that when the close fails and throws, the destructor's own
        // close() does not hand the same handle to PhysicsFS again.
        m_fileHandle = nullptr;
        if (!PHYSFS_close(handle)) throwError("close failed", true);
    }
    m_fileHandle = nullptr;
    std::string().swap(m_data);
    m_pos = 0;
}

void FileStream::flush()
{
    if (!m_writeable) throwError("filestream is not writeable");
    if (!m_memory && !PHYSFS_flush(fileHandle("flush failed"))) throwError("flush failed", true);
}

uint32 FileStream::read(void* buffer, uint32 size, uint32 nmemb)
{
    if (!m_memory) {
        const PHYSFS_sint64 got =
            PHYSFS_readBytes(fileHandle("read failed"), buffer, static_cast<PHYSFS_uint64>(size) * nmemb);
        if (got < 0) throwError("read failed", true);
        // Only whole elements count, as with fread: 10 bytes got at size 4 answer 2, though the
        // file position has moved by all 10. A size of 0 is caught before the division.
        return size == 0 ? 0 : static_cast<uint32>(static_cast<uint64>(got) / size);
    }

    if (size == 0) return 0;
    uint32 count = 0;
    auto* out = static_cast<uint8*>(buffer);
    // The loop stops before a partial element, so here the position ends right after the last
    // whole one: with 10 bytes left and size 4 it moves by 8. The sum is taken in 64 bits because
    // position plus size could wrap in 32.
    while (count < nmemb && static_cast<uint64>(m_pos) + size <= m_data.size()) {
        std::memcpy(out, m_data.data() + m_pos, size);
        out += size;
        m_pos += size;
        ++count;
    }
    return count;
}

void FileStream::write(const void* buffer, uint32 count)
{
    if (!m_memory) {
        if (PHYSFS_writeBytes(fileHandle("write failed"), buffer, count) != count) throwError("write failed", true);
        return;
    }
    writeMemory(buffer, count);
}

void FileStream::seek(uint32 pos)
{
    if (!m_memory) {
        if (!PHYSFS_seek(fileHandle("seek failed"), pos)) throwError("seek failed", true);
        return;
    }
    // The size itself is a valid position: reads fail there and writes append. Anything beyond
    // would break readMemory, whose unsigned subtraction of m_pos from the size would wrap to a
    // huge remainder.
    if (pos > m_data.size()) throwError("seek failed");
    m_pos = pos;
}

void FileStream::skip(uint32 len)
{
    const uint64 target = static_cast<uint64>(tell()) + len;
    // Position 4294967290 plus 10 gives 4294967300 and throws; in 32 bits it would wrap to 4 and
    // silently jump back near the start.
    if (target > 0xFFFFFFFFu) throwError("seek failed");
    seek(static_cast<uint32>(target));
}

uint32 FileStream::size()
{
    if (!m_memory) return static_cast<uint32>(PHYSFS_fileLength(fileHandle("size failed")));
    return static_cast<uint32>(m_data.size());
}

uint32 FileStream::tell()
{
    if (!m_memory) return static_cast<uint32>(PHYSFS_tell(fileHandle("tell failed")));
    return m_pos;
}

bool FileStream::eof()
{
    if (!m_memory) return PHYSFS_eof(fileHandle("eof failed"));
    return m_pos >= m_data.size();
}

void FileStream::fileReadFailed() const
{
    // Running into the end is no failure of the file system, so its last error is none or one left
    // over from an earlier call ("not found" after a file was looked for): the text names the end.
    if (m_fileHandle && PHYSFS_eof(m_fileHandle)) throwError("read failed: end of file");
    throwError("read failed", true);
}

uint8 FileStream::fileU8()
{
    uint8 v = 0;
    if (PHYSFS_readBytes(fileHandle("read failed"), &v, 1) != 1) fileReadFailed();
    return v;
}

#define VELORIX_FILE_READ(fn, type, physfsType, physfsRead)                                                            \
    type FileStream::fn()                                                                                              \
    {                                                                                                                  \
        physfsType v = 0;                                                                                              \
        if (!physfsRead(fileHandle("read failed"), &v)) fileReadFailed();                                              \
        return static_cast<type>(v);                                                                                   \
    }

VELORIX_FILE_READ(fileU16, uint16, PHYSFS_uint16, PHYSFS_readULE16)
VELORIX_FILE_READ(fileU32, uint32, PHYSFS_uint32, PHYSFS_readULE32)
VELORIX_FILE_READ(fileU64, uint64, PHYSFS_uint64, PHYSFS_readULE64)
VELORIX_FILE_READ(file16, int16, PHYSFS_sint16, PHYSFS_readSLE16)
VELORIX_FILE_READ(file32, int32, PHYSFS_sint32, PHYSFS_readSLE32)
VELORIX_FILE_READ(file64, int64, PHYSFS_sint64, PHYSFS_readSLE64)
#undef VELORIX_FILE_READ

std::string FileStream::getString()
{
    const uint16 len = getU16();
    if (len == 0) return {};

    if (m_memory) {
        if (static_cast<uint64>(m_pos) + len > m_data.size()) throwError("read failed");
        std::string str(m_data, m_pos, len);
        m_pos += len;
        return str;
    }

    // A short read leaves zeros at the end; only a read that yields nothing (or an error) fails.
    std::string str(len, '\0');
    if (PHYSFS_readBytes(fileHandle("read failed"), str.data(), len) <= 0) fileReadFailed();
    return str;
}

BinaryTreePtr FileStream::getBinaryTree()
{
    const uint8 byte = getU8();
    if (byte != 0xFE)
        stdext::throw_exception(
            stdext::format("failed to read node start (getBinaryTree): %d", static_cast<int>(byte)));
    // The tree gets this very stream, not a copy, standing just behind the 0xFE marker.
    return BinaryTreePtr(new BinaryTree(FileStreamPtr(this)));
}

void FileStream::reserveMemory(uint64 needed)
{
    // Capacity grows fourfold, so many small writes cost few reallocations: from 64, a need of 300
    // goes to 256 and then 1024. Counting in 64 bits keeps the multiplication from wrapping, as
    // writeMemory never asks for more than 4 GiB.
    uint64 capacity = std::max<uint64>(m_data.capacity(), kInitialCapacity);
    if (needed <= m_data.capacity()) return;
    while (capacity < needed)
        capacity *= 4;
    m_data.reserve(capacity);
}

void FileStream::writeMemory(const void* data, uint32 count)
{
    const uint64 end = static_cast<uint64>(m_pos) + count;
    // m_pos has 32 bits, so a write may not end beyond what it can hold; nothing has been changed
    // when this throws.
    if (end > 0xFFFFFFFFu) throwError("write failed");
    reserveMemory(end);
    // Writing at the end appends: growing first would clear the bytes about to be copied over.
    const auto* bytes = static_cast<const char*>(data);
    if (m_pos == m_data.size()) {
        m_data.append(bytes, count);
    } else {
        // With 10 bytes held, position 8 and 5 to write, 2 are overwritten and 3 appended, which
        // leaves size and position at 13.
        const size_t overwrite = std::min<size_t>(count, m_data.size() - m_pos);
        if (overwrite) std::memcpy(m_data.data() + m_pos, bytes, overwrite);
        m_data.append(bytes + overwrite, count - overwrite);
    }
    m_pos = static_cast<uint32>(end);
}

void FileStream::addU8(uint8 v)
{
    if (m_memory) return writeMemory(&v, 1);
    if (PHYSFS_writeBytes(fileHandle("write failed"), &v, 1) != 1) throwError("write failed", true);
}

#define VELORIX_FILE_WRITE(fn, type, physfsWrite)                                                                      \
    void FileStream::fn(type v)                                                                                        \
    {                                                                                                                  \
        if (m_memory) return writeMemory(&v, sizeof(v));                                                               \
        if (!physfsWrite(fileHandle("write failed"), v)) throwError("write failed", true);                             \
    }

VELORIX_FILE_WRITE(addU16, uint16, PHYSFS_writeULE16)
VELORIX_FILE_WRITE(addU32, uint32, PHYSFS_writeULE32)
VELORIX_FILE_WRITE(addU64, uint64, PHYSFS_writeULE64)
VELORIX_FILE_WRITE(add16, int16, PHYSFS_writeSLE16)
VELORIX_FILE_WRITE(add32, int32, PHYSFS_writeSLE32)
VELORIX_FILE_WRITE(add64, int64, PHYSFS_writeSLE64)
#undef VELORIX_FILE_WRITE

void FileStream::add8(int8 v)
{
    addU8(static_cast<uint8>(v));
}

void FileStream::addString(const std::string& v)
{
    addU16(static_cast<uint16>(v.length()));
    write(v.data(), static_cast<uint32>(v.length()));
}

void FileStream::startNode(uint8 type)
{
    addU8(0xFE);
    addU8(type);
}

void FileStream::endNode()
{
    addU8(0xFF);
}

void FileStream::throwError(const std::string& message, bool physfsError) const
{
    std::string text = stdext::format("in file '%s': %s", m_name, message);
    // physfsError belongs only to failures of a PhysicsFS call: the added text is its last error,
    // which after a memory-mode failure would be a stale one.
    if (physfsError) text += ": " + physfsErrorText();
    stdext::throw_exception(text);
}
