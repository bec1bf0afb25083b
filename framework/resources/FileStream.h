#pragma once

// Little-endian byte stream over a PhysicsFS handle (file mode) or over a whole file held in
// memory (memory mode, gzip inflated on construction). Belongs to the thread that uses it
// (loaders on the logic thread); no lock. Every failure throws stdext::exception naming the file.
// Positions and sizes are bytes.
#include <cstring>
#include <framework/resources/declarations.h>
#include <framework/scripting/LuaObject.h>
#include <framework/stdext/types.h>
#include <string>

struct PHYSFS_File;

class FileStream : public LuaObject
{
public:
    // File mode over an open handle; the stream closes it.
    FileStream(std::string name, PHYSFS_File* handle, bool writeable);
    // Memory mode over the content (gzip content is inflated).
    FileStream(std::string name, std::string content);
    ~FileStream() override;

    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    bool inflateGzip(const std::string& content);
    void close();
    void flush();

    void write(const void* buffer, uint32 count);
    uint32 read(void* buffer, uint32 size, uint32 nmemb = 1);
    void seek(uint32 pos);
    void skip(uint32 len);
    uint32 size();
    uint32 tell();
    bool eof();
    const std::string& name() const { return m_name; }
    bool isWriteable() const { return m_writeable; }
    bool isMemory() const { return m_memory; }
    // Memory mode: all of the content, for parsers that read it in place (reading stands at tell());
    // empty in file mode.
    const std::string& memoryData() const { return m_data; }

    // Streams outliving the application must not touch the file system that is gone by then.
    using TerminatedCheck = bool (*)();
    static void setTerminatedCheck(TerminatedCheck check) { s_applicationTerminated = check; }

    // Memory-mode reads are inline: loaders call them per byte of large files.
    uint8 getU8() { return m_memory ? readMemory<uint8>() : fileU8(); }
    uint16 getU16() { return m_memory ? readMemory<uint16>() : fileU16(); }
    uint32 getU32() { return m_memory ? readMemory<uint32>() : fileU32(); }
    uint64 getU64() { return m_memory ? readMemory<uint64>() : fileU64(); }
    int8 get8() { return static_cast<int8>(getU8()); }
    int16 get16() { return m_memory ? readMemory<int16>() : file16(); }
    int32 get32() { return m_memory ? readMemory<int32>() : file32(); }
    int64 get64() { return m_memory ? readMemory<int64>() : file64(); }
    std::string getString();
    BinaryTreePtr getBinaryTree();

    void addU8(uint8 v);
    void addU16(uint16 v);
    void addU32(uint32 v);
    void addU64(uint64 v);
    void add8(int8 v);
    void add16(int16 v);
    void add32(int32 v);
    void add64(int64 v);
    void addString(const std::string& v);
    // Raw node markers (no escaping); writers of the node-tree format use OutputBinaryTree.
    void startNode(uint8 type);
    void endNode();

private:
    [[noreturn]] void throwError(const std::string& message, bool physfsError = false) const;
    PHYSFS_File* fileHandle(const char* failure) const;
    [[noreturn]] void fileReadFailed() const;
    // Little-endian machines only: memory bytes are copied as they are.
    template<typename T> T readMemory()
    {
        if (m_data.size() - m_pos < sizeof(T)) // the position never passes the size
            throwError("read failed");
        T v;
        std::memcpy(&v, m_data.data() + m_pos, sizeof(T));
        m_pos += sizeof(T);
        return v;
    }
    uint8 fileU8();
    uint16 fileU16();
    uint32 fileU32();
    uint64 fileU64();
    int16 file16();
    int32 file32();
    int64 file64();
    void writeMemory(const void* data, uint32 count);
    void reserveMemory(uint64 needed);

    std::string m_name;
    PHYSFS_File* m_fileHandle = nullptr;
    uint32 m_pos = 0;
    bool m_writeable = false;
    bool m_memory = false;
    uint32 m_generation = 0;
    // Memory-mode bytes: the content itself, inflated gzip content, or written bytes.
    std::string m_data;

    static TerminatedCheck s_applicationTerminated;
};
