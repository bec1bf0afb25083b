// Node-tree files as the loaders open them: a file stream over the bytes (inflated first when they are
// gzip), a 4-byte identifier, then the root node read as a tree of nodes with escaped content. Any
// bytes either read or fail with stdext::exception, never past the buffers; the walk is bounded by the
// input, so a crafted file cannot make it run long. The one-pass index (the map loader's) must read
// the same content, children and failure as BinaryTree.
//
// Input: the file's bytes; a gzip header makes the stream inflate them.
#include <cstdint>
#include <cstdlib>
#include <framework/resources/BinaryTree.h>
#include <framework/resources/FileStream.h>
#include <framework/stdext/exception.h>
#include <string>

namespace {

constexpr int kMaxDepth = 64;

void walk(const BinaryTreePtr& node, int depth)
{
    // The first bytes of each node as a loader reads them: a type, then attributes.
    if (node->canRead()) node->getU8();
    if (node->canRead()) node->getU16();
    if (node->canRead()) node->getString();
    node->seek(0);
    node->skip(node->size());
    if (depth > kMaxDepth) return;
    for (const BinaryTreePtr& child : node->getChildren())
        walk(child, depth + 1);
}

// Every node's content and child count, down to the depth limit.
void describe(const BinaryTreePtr& node, int depth, std::string& out)
{
    node->seek(0);
    out += std::to_string(node->size()) + ":";
    while (node->canRead())
        out.push_back(static_cast<char>(node->getU8()));
    out += "[";
    if (depth <= kMaxDepth)
        for (const BinaryTreePtr& child : node->getChildren())
            describe(child, depth + 1, out);
    out += "]";
}

void describe(const BinaryTreeIndex& index, uint32 id, int depth, std::string& out)
{
    BinaryTreeNode node(index, id);
    out += std::to_string(node.size()) + ":";
    while (node.canRead())
        out.push_back(static_cast<char>(node.getU8()));
    out += "[";
    if (depth <= kMaxDepth)
        for (uint32 child = index.firstChild(id); child != BinaryTreeIndex::kNone; child = index.nextSibling(child))
            describe(index, child, depth + 1, out);
    out += "]";
}

template<typename F> std::string textOrError(F&& fn)
{
    std::string out;
    try {
        fn(out);
    } catch (const stdext::exception& e) {
        return std::string("error: ") + e.what();
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const FileStreamPtr stream(new FileStream("fuzz.bin", bytes));
    try {
        stream->getU32();
        walk(stream->getBinaryTree(), 0);
    } catch (const stdext::exception&) {
    }

    const std::string tree = textOrError([&](std::string& out) {
        const FileStreamPtr fin(new FileStream("fuzz.bin", bytes));
        fin->getU32();
        describe(fin->getBinaryTree(), 0, out);
    });
    const std::string indexed = textOrError([&](std::string& out) {
        const FileStreamPtr fin(new FileStream("fuzz.bin", bytes));
        fin->getU32();
        const BinaryTreeIndex index(*fin);
        describe(index, index.root(), 0, out);
    });
    if (tree != indexed) std::abort();
    return 0;
}
