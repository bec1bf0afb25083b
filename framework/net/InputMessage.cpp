#include <algorithm>
#include <cmath>
#include <cstring>
#include <framework/net/InputMessage.h>
#include <framework/resources/Crypt.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/math.h>

namespace {

[[noreturn]] void throwEof()
{
    stdext::throw_exception("InputMessage eof reached");
}
[[noreturn]] void throwFull()
{
    stdext::throw_exception("InputMessage max buffer size reached");
}

} // namespace

InputMessage::InputMessage()
{
    reset();
}

void InputMessage::reset()
{
    m_headerPos = MaxHeaderSize;
    m_readPos = MaxHeaderSize;
    m_messageSize = 0;
}

void InputMessage::setBuffer(const std::string& buffer)
{
    if (buffer.size() > BufferMaxSize - MaxHeaderSize) throwFull();
    std::memcpy(m_buffer + MaxHeaderSize, buffer.data(), buffer.size());
    m_headerPos = MaxHeaderSize;
    m_readPos = MaxHeaderSize;
    m_messageSize = static_cast<uint32>(buffer.size());
}

std::string InputMessage::getBuffer() const
{
    return std::string(reinterpret_cast<const char*>(m_buffer + m_headerPos), m_messageSize);
}

void InputMessage::setHeaderSize(uint32 size)
{
    if (size > MaxHeaderSize) throwFull();
    m_headerPos = MaxHeaderSize - size;
    m_readPos = m_headerPos;
}

void InputMessage::fillBuffer(const uint8* bytes, uint32 size)
{
    // The message end must stay inside the buffer too: getBuffer copies the whole message.
    if (m_readPos > BufferMaxSize || size > BufferMaxSize - m_readPos ||
        uint64(m_headerPos) + m_messageSize + size > BufferMaxSize)
        throwFull();
    std::memcpy(m_buffer + m_readPos, bytes, size);
    m_messageSize += size;
}

void InputMessage::setMessageSize(uint32 size)
{
    if (uint64(m_headerPos) + size > BufferMaxSize) throwFull();
    m_messageSize = size;
}

bool InputMessage::canRead(uint32 bytes) const
{
    // Computed without wrapping: only bytes of the message, which never ends past the buffer. A
    // position moved before the message start (a negative skip from a script) reads nothing.
    const uint64 limit = std::min<uint64>(uint64(m_headerPos) + m_messageSize, BufferMaxSize);
    return m_readPos >= m_headerPos && m_readPos <= limit && bytes <= limit - m_readPos;
}

void InputMessage::checkRead(uint32 bytes) const
{
    if (!canRead(bytes)) throwEof();
}

template<typename T> T InputMessage::read()
{
    checkRead(sizeof(T));
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        value |= T(m_buffer[m_readPos + i]) << (8 * i);
    m_readPos += sizeof(T);
    return value;
}

template<typename T> T InputMessage::peek()
{
    const T value = read<T>();
    m_readPos -= sizeof(T);
    return value;
}

uint8 InputMessage::getU8()
{
    return read<uint8>();
}
uint16 InputMessage::getU16()
{
    return read<uint16>();
}
uint32 InputMessage::getU32()
{
    return read<uint32>();
}
uint64 InputMessage::getU64()
{
    return read<uint64>();
}
uint8 InputMessage::peekU8()
{
    return peek<uint8>();
}
uint16 InputMessage::peekU16()
{
    return peek<uint16>();
}
uint32 InputMessage::peekU32()
{
    return peek<uint32>();
}
uint64 InputMessage::peekU64()
{
    return peek<uint64>();
}

std::string InputMessage::getString()
{
    const uint16 length = getU16(); // stays consumed when the bytes are missing
    checkRead(length);
    std::string text(reinterpret_cast<const char*>(m_buffer + m_readPos), length);
    m_readPos += length;
    return text;
}

double InputMessage::getDouble()
{
    const uint8 precision = getU8();
    const uint32 value = getU32();
    const int32 signedValue = static_cast<int32>(value - 0x7FFFFFFFu);
    return signedValue / std::pow(10.0, precision);
}

bool InputMessage::readChecksum()
{
    const uint32 received = getU32();
    const uint64 end = std::min<uint64>(uint64(m_headerPos) + m_messageSize, BufferMaxSize);
    return received == stdext::adler32(m_buffer + m_readPos, size_t(end - m_readPos));
}

void InputMessage::addZlibFooter()
{
    if (uint64(m_headerPos) + m_messageSize + 4 > BufferMaxSize) return;
    static constexpr uint8 footer[4] = {0x00, 0x00, 0xFF, 0xFF};
    std::memcpy(m_buffer + m_headerPos + m_messageSize, footer, sizeof(footer));
    m_messageSize += 4;
}

bool InputMessage::decryptRsa(int size)
{
    if (size < 0) throwEof();
    checkRead(static_cast<uint32>(size));
    if (!g_crypt.rsaDecrypt(m_buffer + m_readPos, size)) return false;
    return getU8() == 0;
}
