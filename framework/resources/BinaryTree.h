#pragma once

// The node-tree file format: 0xFE starts a node, 0xFF ends it, 0xFD escapes the next byte.
// BinaryTree reads one node lazily from a stream shared with every other reader of the file;
// OutputBinaryTree writes a tree. Used by one thread at a time (loaders and savers), no lock.
// Positions and sizes are bytes of the node's unescaped content.
#include <framework/resources/declarations.h>
#include <framework/stdext/types.h>
#include <string>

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
