#include <cstring>
#include <framework/net/OutputMessage.h>
#include <framework/resources/Crypt.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <framework/stdext/numeric.h>

void OutputMessage::throwFull()
{
    stdext::throw_exception("OutputMessage max buffer size reached");
}

OutputMessage::OutputMessage()
{
    reset();
}

void OutputMessage::reset()
{
    m_headerPos = MaxHeaderSize;
    m_writePos = MaxHeaderSize;
    m_messageSize = 0;
}

void OutputMessage::setBuffer(const std::string& buffer)
{
    reset();
    if (buffer.size() > BufferMaxSize - MaxHeaderSize) throwFull();
    std::memcpy(m_buffer + MaxHeaderSize, buffer.data(), buffer.size());
    m_writePos = MaxHeaderSize + static_cast<uint32>(buffer.size());
    m_messageSize = static_cast<uint32>(buffer.size());
}

std::string OutputMessage::getBuffer() const
{
    return std::string(reinterpret_cast<const char*>(m_buffer + m_headerPos), m_messageSize);
}

void OutputMessage::addString(const std::string& buffer)
{
    if (buffer.size() > MaxStringLength)
        stdext::throw_exception(stdext::format("string length > %d", int(MaxStringLength)));
    const uint16 length = static_cast<uint16>(buffer.size());
    writeBlock(uint32(length) + 2, [&](uint8* out) {
        std::memcpy(out, &length, 2);
        std::memcpy(out + 2, buffer.data(), length);
    });
}

void OutputMessage::addRawString(const std::string& buffer)
{
    if (buffer.size() > MaxRawStringLength)
        stdext::throw_exception(stdext::format("string length > %d", int(MaxRawStringLength)));
    writeBlock(static_cast<uint32>(buffer.size()),
               [&](uint8* out) { std::memcpy(out, buffer.data(), buffer.size()); });
}

void OutputMessage::addPaddingBytes(int bytes, uint8 byte)
{
    if (bytes < 1) return;
    checkWrite(static_cast<uint32>(bytes));
    std::memset(m_buffer + m_writePos, byte, static_cast<size_t>(bytes));
    m_writePos += static_cast<uint32>(bytes);
    m_messageSize += static_cast<uint32>(bytes);
}

void OutputMessage::encryptRsa()
{
    const int keySize = g_crypt.rsaGetSize();
    // The block must lie inside the written part: [header position, header position + size).
    const uint64 end = uint64(m_headerPos) + m_messageSize;
    if (keySize < 0 || uint32(keySize) > m_messageSize || m_writePos < m_headerPos + uint32(keySize) ||
        m_writePos > end)
        stdext::throw_exception("insufficient bytes in buffer to encrypt");
    if (!g_crypt.rsaEncrypt(m_buffer + m_writePos - keySize, keySize)) stdext::throw_exception("rsa encryption failed");
}

void OutputMessage::checkPrepend(uint32 bytes) const
{
    // Only the header reserve can take prepended bytes; anything else would write before the buffer.
    if (m_headerPos < bytes) throwFull();
}

template<typename T> void OutputMessage::prepend(T value)
{
    checkPrepend(sizeof(T));
    m_headerPos -= sizeof(T);
    for (size_t i = 0; i < sizeof(T); ++i)
        m_buffer[m_headerPos + i] = static_cast<uint8>(value >> (8 * i));
    m_messageSize += sizeof(T);
}

void OutputMessage::writeChecksum()
{
    prepend(stdext::adler32(m_buffer + m_headerPos, m_messageSize));
}

void OutputMessage::writeSequence(uint32 sequence)
{
    prepend(sequence);
}

void OutputMessage::writeMessageSize(bool bigSize)
{
    const uint32 size = m_messageSize;
    if (bigSize)
        prepend(size);
    else
        prepend(static_cast<uint16>(size));
}

void OutputMessage::clearUnwritten()
{
    // Until a position or size is set by hand, the write position is the message end and everything
    // before it was written. Past it lies whatever an earlier object left in this memory; the two
    // setters below can bring those bytes into the message, so they are zeroed once first.
    if (m_unwrittenCleared) return;
    std::memset(m_buffer + m_writePos, 0, BufferMaxSize - m_writePos);
    m_unwrittenCleared = true;
}

void OutputMessage::setWritePos(uint32 writePos)
{
    if (writePos < m_headerPos || writePos > BufferMaxSize) throwFull();
    clearUnwritten();
    m_writePos = writePos;
}

void OutputMessage::setMessageSize(uint32 size)
{
    // The message must end inside the buffer, as every write keeps it.
    if (uint64(m_headerPos) + size > BufferMaxSize) throwFull();
    clearUnwritten();
    m_messageSize = size;
}
