#pragma once

// One received network message, read field by field (little-endian). The 12 bytes in front of the
// payload receive the frame headers, so the protocol reads a whole frame into place without copying.
// Logic thread only, unlocked. Failures throw stdext::exception ("InputMessage eof reached", ...);
// a failed read leaves the read position where it was. The message never ends past the buffer.
// The buffer is inline and never cleared: a message costs one allocation and no 320 KiB memset.
#include <bit>
#include <cstring>
#include <framework/net/declarations.h>
#include <framework/scripting/LuaObject.h>
#include <framework/stdext/types.h>
#include <string>

class InputMessage : public LuaObject
{
public:
    static constexpr uint32 BufferMaxSize = 0x50000;
    static constexpr uint32 MaxHeaderSize = 12;

    InputMessage();
    // Copies the message bytes and positions, not the whole buffer.
    InputMessage(const InputMessage& other);
    InputMessage& operator=(const InputMessage&) = delete;

    void reset()
    {
        m_headerPos = MaxHeaderSize;
        m_readPos = MaxHeaderSize;
        m_messageSize = 0;
    }
    // Copies the bytes to the payload position; too large leaves the message unchanged.
    void setBuffer(const std::string& buffer);
    std::string getBuffer() const;
    // Moves the header and read positions back by size, so that a frame of that header size lands
    // with its payload at the usual position.
    void setHeaderSize(uint32 size)
    {
        if (size > MaxHeaderSize) throwFull();
        m_headerPos = MaxHeaderSize - size;
        m_readPos = m_headerPos;
    }
    // Appends received bytes at the read position (which stays) and grows the message.
    // Inline with the two above: the protocol lands every received frame through them.
    void fillBuffer(const uint8* bytes, uint32 size)
    {
        // The message end must stay inside the buffer too: getBuffer copies the whole message.
        if (m_readPos > BufferMaxSize || size > BufferMaxSize - m_readPos ||
            uint64(m_headerPos) + m_messageSize + size > BufferMaxSize)
            throwFull();
        if (size != 0) // the bytes of an empty frame may be null, which memcpy must not get
            std::memcpy(m_buffer + m_readPos, bytes, size);
        m_messageSize += size;
    }
    void setMessageSize(uint32 size);

    // Inline: the game protocol reads every field of every message through these.
    uint8 getU8() { return read<uint8>(); }
    uint16 getU16() { return read<uint16>(); }
    uint32 getU32() { return read<uint32>(); }
    uint64 getU64() { return read<uint64>(); }
    std::string getString();
    // A precision byte p and v: (v - 0x7FFFFFFF, as int32) / 10^p.
    double getDouble();

    uint8 peekU8() { return peek<uint8>(); }
    uint16 peekU16() { return peek<uint16>(); }
    uint32 peekU32() { return peek<uint32>(); }
    uint64 peekU64() { return peek<uint64>(); }

    // Unchecked: skipping past the end makes eof true and the unread size negative.
    void skipBytes(uint32 bytes) { m_readPos += bytes; }

    uint32 getReadPos() const { return m_readPos; }
    // The bytes from the read position on, for in-place work on the unread part (the protocol's
    // decryption and inflation); getUnreadSize tells how many belong to the message.
    uint8* getReadBuffer() { return m_buffer + m_readPos; }

    int getReadSize() const { return static_cast<int>(m_readPos - m_headerPos); }
    int getUnreadSize() const { return static_cast<int>(m_headerPos + m_messageSize - m_readPos); }
    uint32 getMessageSize() const { return m_messageSize; }
    bool eof() const { return m_readPos - m_headerPos >= m_messageSize; }
    bool canRead(uint32 bytes) const
    {
        // Only bytes of the message, in one comparison that cannot wrap: a position before the message
        // start (a negative skip from a script) gives an offset near 2^32, which no size reaches.
        return uint64(m_readPos - m_headerPos) + bytes <= m_messageSize;
    }

    // Reads a 32-bit Adler-32 and compares it with the rest of the message.
    bool readChecksum();
    // Appends 00 00 FF FF (the end of a sync-flushed deflate block) when there is room.
    void addZlibFooter();
    // Decrypts `size` bytes at the read position in place (raw RSA, private key) and reads the first
    // of them: true when it is 0. False without moving when the key cannot decrypt.
    bool decryptRsa(int size);

private:
    [[noreturn]] static void throwEof();
    [[noreturn]] static void throwFull();
    void checkRead(uint32 bytes) const
    {
        if (!canRead(bytes)) throwEof();
    }
    template<typename T> T read()
    {
        static_assert(std::endian::native == std::endian::little, "fields are copied as they lie in memory");
        const uint32 position = m_readPos;
        checkRead(sizeof(T));
        T value;
        std::memcpy(&value, m_buffer + position, sizeof(T));
        m_readPos = position + sizeof(T);
        return value;
    }
    template<typename T> T peek()
    {
        const T value = read<T>();
        m_readPos -= sizeof(T);
        return value;
    }

    uint32 m_headerPos;
    uint32 m_readPos;
    uint32 m_messageSize;
    uint8 m_buffer[BufferMaxSize]; // left uninitialised on purpose (see the file comment)
};
