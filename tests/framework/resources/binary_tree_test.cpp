/*
 * Exercises the binary tree format from both ends. Trees written through OutputBinaryTree into a
 * memory stream are compared byte for byte and read back through BinaryTree; hand-made bytes also
 * go through BinaryTreeIndex and BinaryTreeNode. In those bytes FE opens a node, FF closes it and
 * FD marks the next byte as content. The text helpers render a tree, or the message of its
 * failure, as one string, so that both readers can be held to the same answer. Writing and reading
 * share one stream position, so a stream has to be rewound before it is parsed.
 */
#include <framework/resources/BinaryTree.h>
#include <framework/resources/FileStream.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <framework/stdext/point.h>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A memory stream takes writes, so a whole tree can be written and read back without a disk.
FileStreamPtr memoryStream(const std::string& bytes = {})
{
    return FileStreamPtr(new FileStream("tree.bin", bytes));
}

// Reads the whole stream from the start and leaves the position at its end, so a parser coming
// afterwards has to rewind, as rootOf does.
std::string bytesOf(const FileStreamPtr& fin)
{
    const uint32 size = fin->size();
    std::string out(size, '\0');
    fin->seek(0);
    fin->read(out.data(), 1, size);
    return out;
}

// Runs the callback on a fresh root and returns what it added. The bytes are taken while the root
// is still open, so a closing FF shows up only if the callback calls endNode itself.
std::string written(const std::function<void(OutputBinaryTree&)>& write)
{
    FileStreamPtr fin = memoryStream();
    OutputBinaryTree out(fin);
    write(out);
    return bytesOf(fin).substr(2); // without the root's FE 00
}

// Demands the exact message, not just a throw. A failure here does not end the test, and an
// exception of another type passes through to gtest.
template<typename F> void expectThrowText(F&& fn, const std::string& text)
{
    try {
        fn();
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const stdext::exception& e) {
        EXPECT_EQ(e.what(), text);
    }
}

// Writing leaves the position behind the last byte, while parsing has to begin at the root's FE.
BinaryTreePtr rootOf(const FileStreamPtr& fin)
{
    fin->seek(0);
    return fin->getBinaryTree();
}

} // namespace

TEST(OutputBinaryTree, EscapesEveryByteAboveFC)
{
    struct Case
    {
        const char* what;
        std::function<void(OutputBinaryTree&)> write;
        std::string bytes;
    };
    // Numbers are split into little-endian bytes first and each byte is escaped by itself:
    // 0xFF0100FE is FE 00 01 FF and becomes FD FE 00 01 FD FF. Expected bytes that contain a zero
    // need an explicit length, since a plain literal would end there. A string's length prefix
    // counts the unescaped bytes, so "a" and FF count as 2.
    const Case cases[] = {
        {"u8 FE", [](auto& o) { o.addU8(0xFE); }, "\xFD\xFE"},
        {"u8 FC", [](auto& o) { o.addU8(0xFC); }, "\xFC"},
        {"u16 FDFD", [](auto& o) { o.addU16(0xFDFD); }, "\xFD\xFD\xFD\xFD"},
        {"u16 00FF", [](auto& o) { o.addU16(0x00FF); }, std::string("\xFD\xFF\x00", 3)},
        {"u32", [](auto& o) { o.addU32(0xFF0100FE); }, std::string("\xFD\xFE\x00\x01\xFD\xFF", 6)},
        {"node type FF", [](auto& o) { o.startNode(0xFF); }, "\xFE\xFD\xFF"},
        {"end", [](auto& o) { o.endNode(); }, "\xFF"},
        {"pos", [](auto& o) { o.addPos(0x01FE, 2, 0xFD); }, std::string("\xFD\xFE\x01\x02\x00\xFD\xFD", 7)},
        {"point", [](auto& o) { o.addPoint(TPoint<int>(0x1FF, 3)); }, "\xFD\xFF\x03"},
        {"string", [](auto& o) { o.addString("a\xFF"); },
         std::string("\x02\x00"
                     "a\xFD\xFF",
                     5)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(written(c.write), c.bytes) << c.what;

    FileStreamPtr fin = memoryStream();
    OutputBinaryTree root(fin);
    EXPECT_EQ(bytesOf(fin), std::string("\xFE\x00", 2)); // the root's type is written unescaped
}

// The length prefix has 16 bits, which makes 65535 the longest string. One byte more must throw
// before the prefix goes out, leaving just the root's two bytes in the stream.
TEST(OutputBinaryTree, TooLongStringWritesNothing)
{
    EXPECT_EQ(written([](auto& o) { o.addString(std::string(65535, 'a')); }).size(), 4u + 65535); // FF FF escaped
    FileStreamPtr fin = memoryStream();
    OutputBinaryTree out(fin);
    expectThrowText([&] { out.addString(std::string(65536, 'a')); }, "too long string");
    EXPECT_EQ(fin->size(), 2u);
}

TEST(BinaryTree, ReadsBackContentAndChildrenInFileOrder)
{
    FileStreamPtr fin = memoryStream();
    {
        OutputBinaryTree out(fin);
        out.addU8(0xFE); // looks like a node start, is content
        for (uint8 type : {0xFF, 0x10, 0x20}) {
            out.startNode(type);
            // For type FF this is 765, or 0x02FD, so the low byte of an ordinary number needs an
            // escape as well.
            out.addU16(type * 3);
            if (type == 0x10) {
                out.startNode(0x11);
                out.addString("deep\xFD");
                out.endNode();
            }
            out.addU8(0xFD);
            out.endNode();
            out.addU16(0xFFFE); // root attributes between the children
        }
        out.endNode();
    }

    BinaryTreePtr root = rootOf(fin);
    EXPECT_EQ(root->getU8(), 0); // the root's type
    EXPECT_EQ(root->getU8(), 0xFE);
    // The three words were written between the children but are read back to back: a node's
    // content leaves out the bytes of its children.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(root->getU16(), 0xFFFE);
    EXPECT_FALSE(root->canRead());

    BinaryTreeVec children = root->getChildren();
    ASSERT_EQ(children.size(), 3u);
    const uint8 types[] = {0xFF, 0x10, 0x20};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(children[i]->getU8(), types[i]);
        EXPECT_EQ(children[i]->getU16(), types[i] * 3);
        EXPECT_EQ(children[i]->getU8(), 0xFD);
        EXPECT_FALSE(children[i]->canRead());
    }
    // Readers share the stream but each seeks to its own start, so any order works.
    BinaryTreeVec grandchildren = children[1]->getChildren();
    ASSERT_EQ(grandchildren.size(), 1u);
    EXPECT_TRUE(children[2]->getChildren().empty());
    EXPECT_EQ(grandchildren[0]->getU8(), 0x11);
    EXPECT_EQ(grandchildren[0]->getString(), "deep\xFD");
}

TEST(BinaryTree, ReadsPastTheEndFailWithoutMoving)
{
    // Node content: 01 02 03 04 05 06 07 (seven bytes, type 01).
    FileStreamPtr fin = memoryStream(std::string("\xFE\x01\x02\x03\x04\x05\x06\x07\xFF", 9));
    BinaryTreePtr node = rootOf(fin);
    EXPECT_EQ(node->size(), 7u);
    node->seek(4);
    // From offset 4 three bytes are left, too few for four. The position must stay at 4, or the
    // next read would not find 05 06, which is 0x0605.
    expectThrowText([&] { node->getU32(); }, "BinaryTree: getU32 failed");
    EXPECT_EQ(node->getU16(), 0x0605);
    expectThrowText([&] { node->getU16(); }, "BinaryTree: getU16 failed");
    expectThrowText([&] { node->getU64(); }, "BinaryTree: getU64 failed");
    EXPECT_EQ(node->getU8(), 7);
    expectThrowText([&] { node->getU8(); }, "BinaryTree: getU8 failed");

    node->seek(7); // exactly the end is allowed
    expectThrowText([&] { node->seek(8); }, "BinaryTree: seek failed");
    node->seek(5);
    // Skipping obeys the same limit as seeking: 5 + 3 = 8 is beyond 7. The position stays at 5, so
    // the skip by one below leaves a single byte for getPoint.
    expectThrowText([&] { node->skip(3); }, "BinaryTree: seek failed");
    node->skip(1);
    // getPoint keeps its first byte when the second is missing.
    EXPECT_THROW(node->getPoint(), stdext::exception);
    EXPECT_FALSE(node->canRead());

    node->seek(0);
    EXPECT_EQ(node->getString(2), "\x01\x02");
    node->seek(1); // length prefix 0x0302 is far beyond the content
    expectThrowText([&] { node->getString(); }, "BinaryTree: getString failed: string length exceeded buffer size.");
}

TEST(BinaryTree, TruncatedFileFailsWithTheStreamError)
{
    const std::string cases[] = {
        std::string("\xFE\x01\x02", 3),         // ends inside the node
        std::string("\xFE\x01\xFE\x02\xFF", 5), // ends after a child, before the parent's end
        std::string("\xFE\x01\xFD", 3),         // ends inside an escape
    };
    for (const auto& bytes : cases) {
        // Opening a damaged tree succeeds; the error is due at the first access to the node's
        // content.
        BinaryTreePtr node = rootOf(memoryStream(bytes));
        expectThrowText([&] { node->getU8(); }, "in file 'tree.bin': read failed");
        EXPECT_THROW(node->getChildren(), stdext::exception);
        // Still unread afterwards: a second attempt fails the same way instead of serving half a node.
        EXPECT_THROW(node->size(), stdext::exception);
    }
}

TEST(BinaryTree, DeepNestingDoesNotExhaustTheStack)
{
    const size_t depth = 2000000;
    std::string nested;
    // Two bytes open each nested node and one closes it, plus four bytes for the root: 6000004 in
    // all.
    nested.reserve(depth * 3 + 4);
    nested += "\xFE\x01";
    for (size_t i = 0; i < depth; ++i)
        nested += "\xFE\x02";
    nested.append(depth, '\xFF');
    nested += "\x09\xFF";
    BinaryTreePtr root = rootOf(memoryStream(nested));
    // The root's content is 01 and 09, with all the nested nodes between them. Getting past those
    // with one call per level would take two million stack frames.
    EXPECT_EQ(root->size(), 2u);
    EXPECT_EQ(root->getU8(), 1);
    EXPECT_EQ(root->getU8(), 9);
    EXPECT_EQ(root->getChildren().size(), 1u);
}

namespace {

// A tree as text, read through BinaryTree: each node's content bytes in hex, then its children in
// brackets; a failure as its message.
std::string describeTree(const BinaryTreePtr& node)
{
    // Content is drained before the children are visited, and each level costs one recursive call,
    // so this suits shallow trees only.
    std::string out;
    while (node->canRead())
        out += stdext::format("%02x", int(node->getU8()));
    out += "[";
    for (const BinaryTreePtr& child : node->getChildren())
        out += describeTree(child);
    return out + "]";
}

// Must produce the same notation as describeTree: FE 01 FE 02 FF FF gives 01[02[]] in both.
// Children are found by following ids from firstChild through nextSibling until kNone.
std::string describeIndexed(const BinaryTreeIndex& index, uint32 id)
{
    std::string out;
    BinaryTreeNode node(index, id);
    while (node.canRead())
        out += stdext::format("%02x", int(node.getU8()));
    out += "[";
    for (uint32 child = index.firstChild(id); child != BinaryTreeIndex::kNone; child = index.nextSibling(child))
        out += describeIndexed(index, child);
    return out + "]";
}

// Turns a failure into an ordinary string, so one comparison covers trees that parse and trees
// that do not.
template<typename F> std::string textOrError(F&& fn)
{
    try {
        return fn();
    } catch (const stdext::exception& e) {
        return e.what();
    }
}

} // namespace

TEST(BinaryTreeIndex, ReadsTheSameTreesAndFailuresAsBinaryTree)
{
    // The second case reads as 010305[02[]04fe[]]: the root's content is joined across its
    // children, and the escaped FE counts as content of the second child.
    const std::string cases[] = {
        std::string("\xFE\x01\x02\x03\xFF", 5),
        std::string("\xFE\x01\xFE\x02\xFF\x03\xFE\x04\xFD\xFE\xFF\x05\xFF", 13), // content between and after children
        std::string("\xFE\x01\xFD\xFF\x02\xFE\x03\x04\xFF\xFF", 10),             // an escape before a child
        std::string("\xFE\xFE\xFE\xFF\xFF\xFF", 6),                               // empty nodes
        std::string("\xFE\x01\xFE\x02\xFD\xFD\xFE\x03\xFF\x09\xFF\xFF", 12),     // a copied node with a child
        std::string("\xFE\x01\xFF trailing", 12),
        std::string("\x01\x02", 2), // no node start
        std::string("", 0),
        std::string("\xFE\x01\x02", 3),
        std::string("\xFE\x01\xFE\x02\xFF", 5),
        std::string("\xFE\x01\xFD", 3),
    };
    for (const std::string& bytes : cases) {
        const std::string expected = textOrError([&] { return describeTree(rootOf(memoryStream(bytes))); });
        const FileStreamPtr fin = memoryStream(bytes);
        const std::string indexed = textOrError([&] {
            // The index is built inside the lambda, so an error raised while building it is
            // compared too.
            const BinaryTreeIndex index(*fin);
            return describeIndexed(index, index.root());
        });
        EXPECT_EQ(indexed, expected) << testing::PrintToString(bytes);
    }
}

TEST(BinaryTreeIndex, NodeReadsFailAsBinaryTreeDoes)
{
    const FileStreamPtr fin = memoryStream(std::string("\xFE\x01\x02\x03\x04\x05\x06\x07\xFF", 9));
    const BinaryTreeIndex index(*fin);
    BinaryTreeNode node(index, index.root());
    EXPECT_EQ(node.size(), 7u);
    node.skip(4);
    expectThrowText([&] { node.getU32(); }, "BinaryTree: getU32 failed");
    EXPECT_EQ(node.getU16(), 0x0605);
    expectThrowText([&] { node.getU16(); }, "BinaryTree: getU16 failed");
    expectThrowText([&] { node.skip(2); }, "BinaryTree: seek failed");
    EXPECT_EQ(node.getU8(), 7);
    expectThrowText([&] { node.getU8(); }, "BinaryTree: getU8 failed");

    // A second reader of the same node starts at the node's beginning, although the first one has
    // used up all seven bytes.
    BinaryTreeNode again(index, index.root());
    EXPECT_EQ(again.getString(2), "\x01\x02");
    // Length prefix 0x0403 is far beyond the content.
    expectThrowText([&] { again.getString(); }, "BinaryTree: getString failed: string length exceeded buffer size.");
}

TEST(BinaryTreeIndex, DeepNestingDoesNotExhaustTheStack)
{
    const size_t depth = 2000000;
    std::string nested = "\xFE\x01";
    for (size_t i = 0; i < depth; ++i)
        nested += "\xFE\x02";
    nested.append(depth, '\xFF');
    nested += "\x09\xFF";
    const FileStreamPtr fin = memoryStream(nested);
    const BinaryTreeIndex index(*fin);
    BinaryTreeNode root(index, index.root());
    EXPECT_EQ(root.getU8(), 1);
    EXPECT_EQ(root.getU8(), 9);
    EXPECT_FALSE(root.canRead());
    // The two million nodes hang below one another, so the root has exactly one child and that
    // child has no sibling.
    const uint32 child = index.firstChild(index.root());
    ASSERT_NE(child, BinaryTreeIndex::kNone);
    EXPECT_EQ(index.nextSibling(child), BinaryTreeIndex::kNone);
}
