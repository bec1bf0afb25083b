/*
 * Takes bytes into a received message, decodes its composite fields and runs the in-place checksum
 * and decryption steps. The message is the m_messageSize bytes from m_headerPos on, and m_readPos
 * advances through them. Reads past its end throw, while addZlibFooter silently does nothing when
 * space runs out.
 */
#include <cmath>
#include <cstring>
#include <framework/net/InputMessage.h>
#include <framework/resources/Crypt.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/numeric.h>

void InputMessage::throwFull()
{
    stdext::throw_exception("InputMessage max buffer size reached");
}

void InputMessage::throwEof()
{
    stdext::throw_exception("InputMessage eof reached");
}

InputMessage::InputMessage()
{
    reset();
}

InputMessage::InputMessage(const InputMessage& other)
    : LuaObject(other), m_headerPos(other.m_headerPos), m_readPos(other.m_readPos), m_messageSize(other.m_messageSize)
{
    // Both objects keep the bytes at the same offsets, so the copied positions stay valid.
    std::memcpy(m_buffer + m_headerPos, other.m_buffer + m_headerPos, m_messageSize);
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

void InputMessage::setMessageSize(uint32 size)
{
    // Summed in 64 bits: a size near 2^32 would otherwise wrap to a small end and pass.
    if (uint64(m_headerPos) + size > BufferMaxSize) throwFull();
    m_messageSize = size;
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
    // The unsigned subtraction wraps below the bias and the cast makes that negative: with
    // precision 2, 0x7FFFFFFF + 150 gives 1.5 and 0x7FFFFFFF - 150 gives -1.5.
    const int32 signedValue = static_cast<int32>(value - 0x7FFFFFFFu);
    return signedValue / std::pow(10.0, precision);
}

bool InputMessage::readChecksum()
{
    const uint32 received = getU32();
    // Must follow the read above, which moves past the checksum: from position 12 with size 10,
    // bytes 16 to 21 are summed.
    return received == stdext::adler32(m_buffer + m_readPos, m_headerPos + m_messageSize - m_readPos);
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
    // Consumes the first decrypted byte whatever its value, so a false from here has moved the
    // read position by one.
    return getU8() == 0;
}
