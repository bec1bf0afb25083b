#pragma once

// The node-tree file format: 0xFE starts a node, 0xFF ends it, 0xFD escapes the next byte.
// BinaryTree reads one node lazily from a stream shared with every other reader of the file;
// OutputBinaryTree writes a tree. Used by one thread at a time (loaders and savers), no lock.
// Positions and sizes are bytes of the node's unescaped content.
#include <framework/resources/declarations.h>
#include <framework/stdext/bytes.h>
#include <framework/stdext/types.h>
#include <string>
#include <vector>

template<class T> class TPoint;

class BinaryTree : public stdext::shared_object
{
public:
    // The stream's position must be just past the node's 0xFE.
    explicit BinaryTree(const FileStreamPtr& fin);
    ~BinaryTree() override;

    void seek(uint32 pos);
    void skip(uint32 len);
    uint32 tell() const { return m_pos == kUnread ? 0 : m_pos; }
    uint32 size();
    // Whether content bytes are left to read.
    bool canRead();

    uint8 getU8();
    uint16 getU16();
    uint32 getU32();
    uint64 getU64();
    // A length of 0 reads a u16 length first.
    std::string getString(uint16 len = 0);
    TPoint<int> getPoint();

    BinaryTreeVec getChildren();

private:
    static constexpr uint32 kUnread = 0xFFFFFFFF;

    void unserialize();
    template<typename T> T readValue(const char* error);

    FileStreamPtr m_fin;
    std::string m_buffer;
    uint32 m_pos = kUnread;
    uint32 m_startPos = 0;
};

class OutputBinaryTree : public stdext::shared_object
{
public:
    // Writes the root node start (0xFE, type 0); the caller ends it with endNode().
    explicit OutputBinaryTree(const FileStreamPtr& fin);
    ~OutputBinaryTree() override;

    void startNode(uint8 node);
    void endNode();

    void addU8(uint8 v);
    void addU16(uint16 v);
    void addU32(uint32 v);
    void addString(const std::string& v);
    void addPos(uint16 x, uint16 y, uint8 z);
    void addPoint(const TPoint<int>& point);
    void addBytes(const uint8* data, size_t len);

private:
    FileStreamPtr m_fin;
};

// The whole node tree of a stream indexed in one pass, for loaders that walk every node of a large
// file: BinaryTree reads each node's bytes again for every level above it and allocates per node,
// this reads each byte once and keeps the content in place (unescaped copies only for nodes that
// need them). Reading gives the same content, children and failures as BinaryTree.
class BinaryTreeIndex
{
public:
    static constexpr uint32 kNone = 0xFFFFFFFF;

    // The stream's position must be just before the root's 0xFE; the stream is read to the root's
    // end. A missing node start or a tree cut short fails as getBinaryTree and BinaryTree do. A
    // memory stream's bytes are read in place: it must outlive the index.
    explicit BinaryTreeIndex(FileStream& fin);

    uint32 root() const { return 0; }
    uint32 firstChild(uint32 node) const { return m_nodes[node].firstChild; }
    uint32 nextSibling(uint32 node) const { return m_nodes[node].nextSibling; }

private:
    friend class BinaryTreeNode;
    struct Node
    {
        uint32 begin = 0, end = 0;
        uint32 firstChild = kNone, nextSibling = kNone;
        // Content in m_unescaped rather than in place.
        bool copied = false;
    };
    void build(const uint8* data, uint32 size, FileStream& fin);

    std::string m_owned; // the bytes of a stream that does not hold them in memory
    const uint8* m_data = nullptr;
    std::vector<Node> m_nodes;
    std::string m_unescaped;
};

// The content of one node of an index, read from the start: the same reads and failures as BinaryTree.
class BinaryTreeNode
{
public:
    BinaryTreeNode(const BinaryTreeIndex& index, uint32 node);

    bool canRead() const { return m_pos < m_end; }
    uint32 size() const { return m_end - m_begin; }
    void skip(uint32 len);
    uint8 getU8() { return read<uint8>("BinaryTree: getU8 failed"); }
    uint16 getU16() { return read<uint16>("BinaryTree: getU16 failed"); }
    uint32 getU32() { return read<uint32>("BinaryTree: getU32 failed"); }
    std::string getString(uint16 len = 0);

private:
    [[noreturn]] static void fail(const char* error);
    template<typename T> T read(const char* error)
    {
        T v{};
        if (!stdext::take_bytes(m_pos, m_end, v)) fail(error);
        return v;
    }

    const uint8* m_begin;
    const uint8* m_pos;
    const uint8* m_end;
};
