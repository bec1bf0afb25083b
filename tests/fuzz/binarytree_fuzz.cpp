// Node-tree files as the loaders open them: a file stream over the bytes (inflated first when they are
// gzip), a 4-byte identifier, then the root node read as a tree of nodes with escaped content. Any
// bytes either read or fail with stdext::exception, never past the buffers; the walk is bounded by the
// input, so a crafted file cannot make it run long.
//
// Input: the file's bytes; a gzip header makes the stream inflate them.
#include <cstdint>
#include <framework/resources/BinaryTree.h>
#include <framework/resources/FileStream.h>
#include <framework/stdext/exception.h>
#include <string>

namespace {

void walk(const BinaryTreePtr& node, int depth)
{
    // The first bytes of each node as a loader reads them: a type, then attributes.
    if (node->canRead()) node->getU8();
    if (node->canRead()) node->getU16();
    if (node->canRead()) node->getString();
    node->seek(0);
    node->skip(node->size());
    if (depth > 64) return;
    for (const BinaryTreePtr& child : node->getChildren())
        walk(child, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FileStreamPtr stream(new FileStream("fuzz.bin", std::string(reinterpret_cast<const char*>(data), size)));
    try {
        stream->getU32();
        walk(stream->getBinaryTree(), 0);
    } catch (const stdext::exception&) {
    }
    return 0;
}
