#pragma once

// One network message being written field by field (little-endian). The 12 bytes in front of the
// payload are the header reserve: the protocol prepends its frame headers there without copying.
// Logic thread only, unlocked. Failures throw stdext::exception ("OutputMessage max buffer size
// reached", ...) and leave the message as it was.
// Invariants: header position <= write position <= buffer size, and the message (header position +
// size) never ends past the buffer, whatever scripts pass.
// The buffer is inline and not cleared: a message costs one allocation and no 320 KiB memset. Only a
// message whose position or size is set by hand has the bytes past its end zeroed, once.
#include <bit>
#include <cstring>
#include <framework/net/declarations.h>
#include <framework/scripting/LuaObject.h>
#include <framework/stdext/types.h>
#include <string>
#include <type_traits>

class OutputMessage : public LuaObject
{
public:
    static constexpr uint32 BufferMaxSize = 0x50000;
    static constexpr uint32 MaxHeaderSize = 12;
    static constexpr uint32 MaxStringLength = 65535;
    static constexpr uint32 MaxRawStringLength = 65536;

    OutputMessage();

    void reset();
    // Resets first, so a buffer that does not fit leaves an empty message.
    void setBuffer(const std::string& buffer);
    std::string getBuffer() const;

    // Inline: the game protocol writes every field of every message through these.
    void addU8(uint8 value) { write(value); }
    void addU16(uint16 value) { write(value); }
    void addU32(uint32 value) { write(value); }
    void addU64(uint64 value) { write(value); }
    // Fields in a row (each written as addU8..addU64 would), checked once: a sender's fixed group
    // such as a position. Fails before writing any of them.
    template<typename... T> void addFields(T... values)
    {
        static_assert((std::is_unsigned_v<T> && ...), "fields are unsigned integers of fixed width");
        writeBlock((uint32(sizeof(T)) + ...), [&](uint8* out) {
            ((std::memcpy(out, &values, sizeof(T)), out += sizeof(T)), ...);
        });
    }
    // The bytes alone, like addRawString without a string to hold them.
    void addBytes(const uint8* bytes, uint32 count)
    {
        writeBlock(count, [&](uint8* out) { std::memcpy(out, bytes, count); });
    }
    // A uint16 length, then the bytes.
    void addString(const std::string& buffer);
    // The bytes alone.
    void addRawString(const std::string& buffer);
    // `bytes` copies of `byte`; nothing for bytes < 1.
    void addPaddingBytes(int bytes, uint8 byte);

    // Encrypts in place (raw RSA, public key) the key-sized block that ends at the write position.
    void encryptRsa();

    // The frame headers, each prepended at the header position (the protocol prepends at most 12
    // bytes in all).
    void writeChecksum();
    void writeSequence(uint32 sequence);
    // The size as it was before the call: 4 bytes with bigSize, else its low 16 bits.
    void writeMessageSize(bool bigSize);

    // The message bytes (getMessageSize of them), headers included.
    uint8* getHeaderBuffer() { return m_buffer + m_headerPos; }

    uint32 getWritePos() const { return m_writePos; }
    void setWritePos(uint32 writePos);
    uint32 getMessageSize() const { return m_messageSize; }
    void setMessageSize(uint32 size);

    bool canWrite(uint32 bytes) const
    {
        // Without wrapping. A write moved back by setWritePos still grows the size, so the message end
        // is checked as well as the position.
        return m_writePos <= BufferMaxSize && bytes <= BufferMaxSize - m_writePos &&
               uint64(m_headerPos) + m_messageSize + bytes <= BufferMaxSize;
    }

private:
    [[noreturn]] static void throwFull();
    void checkWrite(uint32 bytes) const
    {
        if (!canWrite(bytes)) throwFull();
    }
    void checkPrepend(uint32 bytes) const;
    // `bytes` written at the write position by fill(out) after one check. As in write, the stores of
    // the bytes sit between the counters' updates.
    template<typename F> void writeBlock(uint32 bytes, F&& fill)
    {
        const uint32 position = m_writePos;
        const uint32 size = m_messageSize;
        if (position > BufferMaxSize || bytes > BufferMaxSize - position ||
            uint64(m_headerPos) + size + bytes > BufferMaxSize)
            throwFull();
        m_writePos = position + bytes;
        fill(m_buffer + position);
        m_messageSize = size + bytes;
    }
    template<typename T> void write(T value)
    {
        static_assert(std::endian::native == std::endian::little, "fields are copied as they lie in memory");
        // The counters are read once, and the byte store sits between their updates: as two adjacent
        // equal increments the compiler packs them into one vector update that triples the cost.
        const uint32 position = m_writePos;
        const uint32 size = m_messageSize;
        if (position > BufferMaxSize - sizeof(T) || uint64(m_headerPos) + size > BufferMaxSize - sizeof(T)) throwFull();
        m_writePos = position + sizeof(T);
        std::memcpy(m_buffer + position, &value, sizeof(T));
        m_messageSize = size + sizeof(T);
    }
    template<typename T> void prepend(T value);
    void clearUnwritten();

    uint32 m_headerPos;
    uint32 m_writePos;
    uint32 m_messageSize;
    bool m_unwrittenCleared = false; // no byte a script can reach is left unset
    uint8 m_buffer[BufferMaxSize];   // left uninitialised on purpose (see the file comment)
};
