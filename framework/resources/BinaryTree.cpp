/*
 * Reads and writes trees of nodes whose content is mixed with marker bytes. BinaryTree goes back
 * to its own start in the shared stream for each pass, once to gather its content and again
 * whenever its children are asked for. OutputBinaryTree sends values through addU8, which escapes
 * them, while node markers go out raw. BinaryTreeIndex makes one pass with an explicit stack and
 * records byte ranges and sibling links, which BinaryTreeNode then reads without touching the
 * stream.
 */
#include <algorithm>
#include <cstring>
#include <framework/resources/BinaryTree.h>
#include <framework/resources/FileStream.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <framework/stdext/point.h>

namespace {

// The three markers are the highest byte values, so one comparison tells them from content: build
// tests byte < kEscape and addU8 tests v > 0xFC.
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
    // Starts at 1 for the child already open: the bytes 02 FE 03 FF FF take it through 2 and 1 to
    // 0, leaving the stream just past the child's own end.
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

// Gathers the node's own content, joining what lies before, between and after its children. The
// seek is needed because other nodes move the same stream, and the result is stored only once the
// end marker is met.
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
            // The new node records the current stream position as its start, so it must be built
            // before skipChild moves on.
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
    // Added in 64 bits, because at position 4 a len of 0xFFFFFFFF would wrap to 3 in 32 bits and
    // pass the check.
    if (static_cast<uint64>(m_pos) + len > m_buffer.size()) stdext::throw_exception("BinaryTree: seek failed");
    m_pos += len;
}

// Takes the bytes in the machine's own order, which agrees with addU16 and addU32 on a
// little-endian one. memcpy is used since the value may lie unaligned in the buffer, and a failed
// read leaves m_pos where it was.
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

// Content 0xFE goes out as FD FE while 0xFC goes out as it is; an unescaped marker value would be
// read as the start or end of a node, or as an escape.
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
    // Checked before anything is written, because the length must fit the u16 prefix, which counts
    // bytes before escaping.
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

BinaryTreeIndex::BinaryTreeIndex(FileStream& fin)
{
    const uint8 byte = fin.getU8();
    if (byte != kNodeStart)
        stdext::throw_exception(
            stdext::format("failed to read node start (getBinaryTree): %d", static_cast<int>(byte)));
    const uint32 start = fin.tell();
    if (fin.isMemory()) {
        const std::string& bytes = fin.memoryData();
        build(reinterpret_cast<const uint8*>(bytes.data()) + start, static_cast<uint32>(bytes.size()) - start, fin);
    } else {
        // The min keeps the unsigned subtraction from wrapping when start lies beyond the size;
        // the next resize trims the buffer to what read returned.
        m_owned.resize(fin.size() - std::min(fin.size(), start));
        m_owned.resize(fin.read(m_owned.data(), 1, static_cast<uint32>(m_owned.size())));
        build(reinterpret_cast<const uint8*>(m_owned.data()), static_cast<uint32>(m_owned.size()), fin);
    }
}

// With 00 41 FE 02 FF FF after the root's start, the root gets the range 0 to 2 and its child 3 to
// 4, ends exclusive, and nothing is copied.
void BinaryTreeIndex::build(const uint8* data, uint32 size, FileStream& fin)
{
    m_data = data;
    // The node being read and those it is inside; each takes the bytes up to its first child in
    // place, and is copied out only when an escape or content after a child turns up.
    struct Open
    {
        uint32 node = 0;
        uint32 lastChild = kNone;
        bool childSeen = false;
        bool copied = false;
        std::string content;
    };
    std::vector<Open> stack(1);
    size_t depth = 1;
    m_nodes.reserve(size / 16 + 1);
    m_nodes.emplace_back();

    const auto truncated = [&fin] {
        // The stream's own error for a read past its end, as BinaryTree gives it.
        fin.seek(fin.size());
        fin.getU8();
        stdext::throw_exception("BinaryTree: read failed");
    };
    const auto copyOut = [&](Open& open, uint32 upTo) {
        const Node& node = m_nodes[open.node];
        // Once a child has been seen the in-place run ends at node.end, so upTo counts only before
        // that.
        open.content.assign(reinterpret_cast<const char*>(data) + node.begin,
                            (open.childSeen ? node.end : upTo) - node.begin);
        open.copied = true;
    };

    uint32 pos = 0;
    for (;;) {
        if (pos >= size) truncated();
        Open& top = stack[depth - 1];
        const uint8 byte = data[pos++];
        if (byte < kEscape) {
            if (!top.copied && top.childSeen) copyOut(top, pos - 1);
            if (top.copied) top.content.push_back(static_cast<char>(byte));
        } else if (byte == kEscape) {
            if (pos >= size) truncated();
            if (!top.copied) copyOut(top, pos - 1);
            top.content.push_back(static_cast<char>(data[pos++]));
        } else if (byte == kNodeStart) {
            if (!top.childSeen) {
                top.childSeen = true;
                if (!top.copied) m_nodes[top.node].end = pos - 1;
            }
            const auto child = static_cast<uint32>(m_nodes.size());
            m_nodes.push_back(Node{pos, pos});
            if (top.lastChild == kNone)
                m_nodes[top.node].firstChild = child;
            else
                m_nodes[top.lastChild].nextSibling = child;
            top.lastChild = child;
            // Growing the stack can move its elements, so top must not be used after this.
            if (depth == stack.size()) stack.emplace_back();
            Open& next = stack[depth++];
            next.node = child;
            next.lastChild = kNone;
            next.childSeen = next.copied = false;
            next.content.clear();
        } else { // node end
            Node& node = m_nodes[top.node];
            if (top.copied) {
                node.copied = true;
                // Content is appended only when the node closes, so children that closed earlier
                // have their own runs and this one stays contiguous. Offsets are kept rather than
                // pointers because m_unescaped can move as it grows.
                node.begin = static_cast<uint32>(m_unescaped.size());
                m_unescaped += top.content;
                node.end = static_cast<uint32>(m_unescaped.size());
            } else if (!top.childSeen) {
                node.end = pos - 1;
            }
            // The root's end stops the pass, and bytes after it are ignored.
            if (--depth == 0) break;
        }
    }
}

// Points straight into the index's buffers, so the index must outlive this reader.
BinaryTreeNode::BinaryTreeNode(const BinaryTreeIndex& index, uint32 node)
{
    const BinaryTreeIndex::Node& n = index.m_nodes[node];
    const uint8* base =
        n.copied ? reinterpret_cast<const uint8*>(index.m_unescaped.data()) : index.m_data;
    m_begin = m_pos = base + n.begin;
    m_end = base + n.end;
}

void BinaryTreeNode::fail(const char* error)
{
    stdext::throw_exception(error);
}

void BinaryTreeNode::skip(uint32 len)
{
    // Compares with what is left before advancing, so m_pos is not moved beyond m_end.
    if (static_cast<size_t>(m_end - m_pos) < len) fail("BinaryTree: seek failed");
    m_pos += len;
}

std::string BinaryTreeNode::getString(uint16 len)
{
    if (len == 0) len = getU16();
    if (static_cast<size_t>(m_end - m_pos) < len)
        fail("BinaryTree: getString failed: string length exceeded buffer size.");
    std::string ret(reinterpret_cast<const char*>(m_pos), len);
    m_pos += len;
    return ret;
}
