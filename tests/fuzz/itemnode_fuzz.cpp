// An item node of a map file as the map reader meets it: the bytes after the node's start are its type,
// server id and attribute records (and any child nodes). Whatever an item reads back from them it
// writes so that reading and writing that again gives the same bytes.
#include <client/world/Item.h>
#include <cstdint>
#include <cstdlib>
#include <framework/resources/BinaryTree.h>
#include <framework/resources/FileStream.h>
#include <framework/stdext/exception.h>
#include <string>

namespace {

std::string written(const ItemPtr& item)
{
    const FileStreamPtr out(new FileStream("out", std::string()));
    item->serializeAttributes(OutputBinaryTreePtr(new OutputBinaryTree(out)));
    std::string bytes(out->size(), '\0');
    out->seek(0);
    out->read(bytes.data(), 1, out->size());
    return bytes.substr(2); // past the root's start: the item node's own start comes next
}

// The item read from a node whose start byte the stream holds first; null when the node is refused.
ItemPtr read(const std::string& bytes)
{
    try {
        const FileStreamPtr in(new FileStream("in", bytes));
        const BinaryTreePtr node = in->getBinaryTree();
        node->getU8();
        node->getU16(); // the server id: no item types are loaded to look it up in
        const ItemPtr item(new Item);
        item->unserializeAttributes(node);
        return item;
    } catch (const stdext::exception&) {
        return nullptr;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ItemPtr item = read("\xFE" + std::string(reinterpret_cast<const char*>(data), size));
    if (!item) return 0;
    const std::string first = written(item);
    const ItemPtr again = read(first);
    if (!again || written(again) != first) std::abort();
    return 0;
}
