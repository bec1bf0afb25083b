#include <cstring>
#include <framework/resources/BinaryTree.h>
#include <framework/resources/FileStream.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/point.h>

namespace {

enum : uint8
{
    kEscape = 0xFD,
    kNodeStart = 0xFE,
    kNodeEnd = 0xFF
};

// Passes over one child whose 0xFE was just read. Counting depth instead of recursing keeps a
// crafted, deeply nested file from exhausting the stack.
void skipChild(FileStream& fin)
{
    uint64 depth = 1;
    while (depth > 0) {
        switch (fin.getU8()) {
        case kNodeStart:
            ++depth;
            break;
        case kNodeEnd:
            --depth;
            break;
        case kEscape:
            fin.getU8();
            break;
        default:
            break;
        }
    }
}

} // namespace

BinaryTree::BinaryTree(const FileStreamPtr& fin) : m_fin(fin), m_startPos(fin->tell()) {}

BinaryTree::~BinaryTree() = default;

void BinaryTree::unserialize()
{
    if (m_pos != kUnread) return;

    std::string content;
    m_fin->seek(m_startPos);
    // A node cut short by the end of the file throws from the stream and stays unread, so a
    // later access tries again instead of serving half a node.
    for (;;) {
        const uint8 byte = m_fin->getU8();
        if (byte == kNodeStart)
            skipChild(*m_fin);
        else if (byte == kNodeEnd)
            break;
        else if (byte == kEscape)
            content.push_back(static_cast<char>(m_fin->getU8()));
        else
            content.push_back(static_cast<char>(byte));
    }
    m_buffer = std::move(content);
    m_pos = 0;
}

BinaryTreeVec BinaryTree::getChildren()
{
    BinaryTreeVec children;
    m_fin->seek(m_startPos);
    for (;;) {
        const uint8 byte = m_fin->getU8();
        if (byte == kNodeStart) {
            children.emplace_back(new BinaryTree(m_fin));
            skipChild(*m_fin);
        } else if (byte == kNodeEnd) {
            return children;
        } else if (byte == kEscape) {
            m_fin->getU8();
        }
    }
}

uint32 BinaryTree::size()
{
    unserialize();
    return static_cast<uint32>(m_buffer.size());
}

bool BinaryTree::canRead()
{
    unserialize();
    return m_pos < m_buffer.size();
}

void BinaryTree::seek(uint32 pos)
{
    unserialize();
    if (pos > m_buffer.size()) stdext::throw_exception("BinaryTree: seek failed");
    m_pos = pos;
}

void BinaryTree::skip(uint32 len)
{
    unserialize();
    if (static_cast<uint64>(m_pos) + len > m_buffer.size()) stdext::throw_exception("BinaryTree: seek failed");
    m_pos += len;
}

template<typename T> T BinaryTree::readValue(const char* error)
{
    unserialize();
    if (static_cast<uint64>(m_pos) + sizeof(T) > m_buffer.size()) stdext::throw_exception(error);
    T v;
    std::memcpy(&v, m_buffer.data() + m_pos, sizeof(T));
    m_pos += sizeof(T);
    return v;
}

uint8 BinaryTree::getU8()
{
    return readValue<uint8>("BinaryTree: getU8 failed");
}

uint16 BinaryTree::getU16()
{
    return readValue<uint16>("BinaryTree: getU16 failed");
}

uint32 BinaryTree::getU32()
{
    return readValue<uint32>("BinaryTree: getU32 failed");
}

uint64 BinaryTree::getU64()
{
    return readValue<uint64>("BinaryTree: getU64 failed");
}

std::string BinaryTree::getString(uint16 len)
{
    unserialize();
    if (len == 0) len = getU16();
    if (static_cast<uint64>(m_pos) + len > m_buffer.size())
        stdext::throw_exception("BinaryTree: getString failed: string length exceeded buffer size.");
    std::string ret(m_buffer, m_pos, len);
    m_pos += len;
    return ret;
}

TPoint<int> BinaryTree::getPoint()
{
    TPoint<int> ret;
    ret.x = getU8();
    ret.y = getU8();
    return ret;
}

OutputBinaryTree::OutputBinaryTree(const FileStreamPtr& fin) : m_fin(fin)
{
    m_fin->addU8(kNodeStart);
    m_fin->addU8(0);
}

OutputBinaryTree::~OutputBinaryTree() = default;

void OutputBinaryTree::startNode(uint8 node)
{
    m_fin->addU8(kNodeStart);
    addU8(node);
}

void OutputBinaryTree::endNode()
{
    m_fin->addU8(kNodeEnd);
}

void OutputBinaryTree::addU8(uint8 v)
{
    if (v > 0xFC) m_fin->addU8(kEscape);
    m_fin->addU8(v);
}

void OutputBinaryTree::addU16(uint16 v)
{
    addU8(static_cast<uint8>(v));
    addU8(static_cast<uint8>(v >> 8));
}

void OutputBinaryTree::addU32(uint32 v)
{
    addU16(static_cast<uint16>(v));
    addU16(static_cast<uint16>(v >> 16));
}

void OutputBinaryTree::addString(const std::string& v)
{
    if (v.size() > 0xFFFF) stdext::throw_exception("too long string");
    addU16(static_cast<uint16>(v.size()));
    addBytes(reinterpret_cast<const uint8*>(v.data()), v.size());
}

void OutputBinaryTree::addPos(uint16 x, uint16 y, uint8 z)
{
    addU16(x);
    addU16(y);
    addU8(z);
}

void OutputBinaryTree::addPoint(const TPoint<int>& point)
{
    addU8(static_cast<uint8>(point.x));
    addU8(static_cast<uint8>(point.y));
}

void OutputBinaryTree::addBytes(const uint8* data, size_t len)
{
    for (size_t i = 0; i < len; ++i)
        addU8(data[i]);
}
