/*
 * Exercises binary streams in their two modes: held in memory, built straight from a string, and
 * backed by an open file, reached through g_resources. The memory tests need no file system; the
 * others use a fixture that sets up a private write directory, starts g_resources on it and takes
 * both down again. A typical test lays out known bytes, reads or writes through the stream, then
 * checks the value, the position or the exact error text. Error texts are compared literally, so
 * rewording a message in the stream code breaks tests here.
 */
#include <support/Files.h>
#include <support/PeakMemory.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <framework/resources/BinaryTree.h>
#include <framework/resources/FileStream.h>
#include <framework/resources/ResourceManager.h>
#include <framework/stdext/exception.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

// A gzip file ends with its uncompressed length in four little-endian bytes, which is what gets
// overwritten here. The value is copied in host byte order, so this relies on a little-endian
// machine, and `gz` must hold at least four bytes.
void setTrailerSize(std::string& gz, uint32 size)
{
    std::memcpy(gz.data() + gz.size() - 4, &size, 4);
}

// Expects `fn` to throw stdext::exception with exactly `text`.
template<typename F> void expectThrowText(F&& fn, const std::string& text)
{
    // The failure is recorded inside the try block, but it does not throw stdext::exception
    // itself, so it cannot be mistaken for the expected error. An exception of another type passes
    // through and fails the test.
    try {
        fn();
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const stdext::exception& e) {
        EXPECT_EQ(e.what(), text);
    }
}

// A real write directory under a temporary XDG data home.
class FileStreamFsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes running side by side out of each other's directory;
        // the removal below clears what an earlier process with the same id may have left.
        m_root = fs::temp_directory_path() / ("velorix-fs-" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "xdg");
        // Set before setupUserWriteDir, because the write directory is expected to land under this
        // data home.
        setenv("XDG_DATA_HOME", (m_root / "xdg").c_str(), 1);
        setenv("HOME", m_root.c_str(), 1);
        ASSERT_TRUE(g_resources.init(nullptr));
        ASSERT_TRUE(g_resources.setupUserWriteDir("Velorix", "velorix-fs-test"));
    }
    void TearDown() override
    {
        g_resources.terminate();
        fs::remove_all(m_root);
    }
    // The last component must match the second argument given to setupUserWriteDir.
    fs::path writeDir() const { return m_root / "xdg" / "velorix-fs-test"; }

    fs::path m_root;
};

} // namespace

TEST(FileStreamMemory, FailedReadKeepsPosition)
{
    FileStreamPtr fin(new FileStream("three.bin", std::string("\x01\x02\x03", 3)));
    EXPECT_EQ(fin->getU16(), 0x0201);
    // One byte is left where two are needed. The failed read must not consume it, so the position
    // stays 2 and the next getU8 still returns 3.
    expectThrowText([&] { fin->getU16(); }, "in file 'three.bin': read failed");
    EXPECT_EQ(fin->tell(), 2u);
    EXPECT_EQ(fin->getU8(), 3);
    EXPECT_TRUE(fin->eof());
}

TEST(FileStreamMemory, SeekUpToSizeOnly)
{
    FileStreamPtr fin(new FileStream("s", std::string("abcd")));
    // The size itself is a valid position, meaning the end; one past it is not.
    fin->seek(4);
    EXPECT_TRUE(fin->eof());
    expectThrowText([&] { fin->seek(5); }, "in file 's': seek failed");
    fin->seek(1);
    // From position 1 this would reach 5. The refusal leaves the position at 1, which is why
    // skipping 3 afterwards arrives at 4.
    expectThrowText([&] { fin->skip(4); }, "in file 's': seek failed");
    fin->skip(3);
    EXPECT_EQ(fin->tell(), 4u);
}

TEST(FileStreamMemory, GzipInflatedOnlyWhenTrailerIsPlausible)
{
    const std::string plain(5000, 'z');
    const std::string gz = gzipOf(plain);

    FileStreamPtr ok(new FileStream("ok.gz", gz));
    EXPECT_EQ(ok->size(), plain.size());
    EXPECT_EQ(ok->getU8(), 'z');

    struct Case
    {
        const char* what;
        std::string content;
    };
    std::string huge = gz;
    // One byte more than 512 MiB, which is 0x20000000.
    setTrailerSize(huge, 0x20000001);
    std::string tiny = gz; // states less than half of the compressed length
    // For a compressed length of 40 this states 19, just under the half, 20.
    setTrailerSize(tiny, static_cast<uint32>(gz.size() / 2 - 1));
    std::string corrupt = gz; // right header and trailer, garbage body
    // Spares the ten-byte gzip header and the eight trailer bytes (checksum and length). A first
    // body byte of 0xFF selects the reserved deflate block type, so inflating fails at once.
    for (size_t i = 10; i < corrupt.size() - 8; ++i)
        corrupt[i] = static_cast<char>(0xFF);
    const Case cases[] = {
        {"size above 512 MiB", huge},
        {"size below half", tiny},
        {"body does not inflate", corrupt},
        {"nine bytes", gz.substr(0, 9)},
    };
    // Refused content is no error: the stream serves the compressed bytes unchanged, starting with
    // 0x1F, the first byte of the gzip signature.
    for (const auto& c : cases) {
        FileStreamPtr fin(new FileStream("raw.gz", c.content));
        EXPECT_EQ(fin->size(), c.content.size()) << c.what;
        EXPECT_EQ(fin->getU8(), 0x1F) << c.what;
    }
}

// A file of a few bytes whose trailer claims 512 MiB once cost 512 MiB before a byte was inflated.
TEST(FileStreamMemory, GzipBufferGrowsWithTheInflatedBytesOnly)
{
    std::string bomb = gzipOf("x");
    setTrailerSize(bomb, 0x20000000);
    ASSERT_LT(bomb.size(), 32u);
    const long growth = peakGrowthKiB([&] {
        FileStreamPtr fin(new FileStream("bomb.gz", bomb));
        if (fin->size() != bomb.size()) ::_exit(1); // served raw: it inflates to one byte
    });
    EXPECT_GE(growth, 0);
    // 16 MiB leaves room for ordinary allocations yet stays far below the 512 MiB a buffer of the
    // stated size would take.
    EXPECT_LT(growth, 16 * 1024) << "KiB";

    // Content spanning many steps of growth still inflates whole.
    std::string plain(1 << 20, '\0');
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<char>(i * 7 / 3);
    FileStreamPtr big(new FileStream("big.gz", gzipOf(plain)));
    ASSERT_EQ(big->size(), plain.size());
    big->seek(plain.size() - 1);
    EXPECT_EQ(big->getU8(), static_cast<uint8>(plain.back()));
}

TEST(FileStreamMemory, StringsAndWrites)
{
    // A string is a two-byte length followed by its bytes. Length zero consumes just the prefix,
    // leaving X unread.
    FileStreamPtr empty(new FileStream("e", std::string("\0\0X", 3)));
    EXPECT_EQ(empty->getString(), "");
    EXPECT_EQ(empty->tell(), 2u);

    // The prefix promises five bytes and three follow. The literal is split because a, b and c are
    // hex digits and would otherwise join the \x00 escape.
    FileStreamPtr shortStr(new FileStream("short", std::string("\x05\x00"
                                                               "abc",
                                                               5)));
    expectThrowText([&] { shortStr->getString(); }, "in file 'short': read failed");

    // A memory stream grows past its first 64 bytes and reads back what was written.
    FileStreamPtr mem(new FileStream("mem", std::string()));
    std::string big(70000, 'q');
    // The length does not fit its 16-bit prefix, which keeps 70000 - 65536 = 4464. The test
    // therefore steps over the bytes with skip instead of calling getString.
    mem->addString(big);
    mem->add64(-5);
    mem->addU32(0xA1B2C3D4);
    mem->seek(0);
    EXPECT_EQ(mem->getU16(), static_cast<uint16>(70000)); // truncated prefix, all bytes follow
    mem->skip(70000);
    EXPECT_EQ(mem->get64(), -5);
    EXPECT_EQ(mem->getU32(), 0xA1B2C3D4u);
    EXPECT_EQ(mem->size(), 2u + 70000 + 8 + 4);
    // Writes inside the content overwrite it; one across the end overwrites and appends the rest.
    mem->seek(0);
    mem->addU16(7);
    // Two of the four bytes replace the end of 0xA1B2C3D4 and two are appended, so the size grows
    // by 2. Stored as D4 C3 B2 A1, the old value keeps its first two bytes, read back below as
    // 0xC3D4.
    mem->seek(mem->size() - 2);
    mem->addU32(0x55667788);
    EXPECT_EQ(mem->size(), 2u + 70000 + 8 + 6);
    mem->seek(0);
    EXPECT_EQ(mem->getU16(), 7);
    mem->seek(2 + 70000 + 8);
    EXPECT_EQ(mem->getU16(), 0xC3D4);
    EXPECT_EQ(mem->getU32(), 0x55667788u);

    expectThrowText([&] { mem->flush(); }, "in file 'mem': filestream is not writeable");
}

TEST(FileStreamMemory, BinaryTreeNeedsNodeStart)
{
    FileStreamPtr fin(new FileStream("t", std::string("\xFF\x00", 2)));
    // The first byte, 0xFF, is not a node start; the message gives it in decimal.
    expectThrowText([&] { fin->getBinaryTree(); }, "failed to read node start (getBinaryTree): 255");
}

TEST_F(FileStreamFsTest, TypedValuesRoundTripInBothModes)
{
    {
        FileStreamPtr out = g_resources.createFile("/values.bin");
        out->addU8(0xAB);
        out->addU16(0x1234);
        out->addU32(0xDEADBEEF);
        out->addU64(0x0102030405060708ull);
        // Each negative value from here on, save the first, is too large for the next smaller
        // type, so a read that is too narrow would show.
        out->add8(-2);
        out->add16(-300);
        out->add32(-70000);
        out->add64(-5000000000ll);
        out->addString("hello");
        out->flush();
        out->close();
    }
    const std::string bytes = readFile(writeDir() / "values.bin");
    ASSERT_EQ(bytes.size(), 1u + 2 + 4 + 8 + 1 + 2 + 4 + 8 + 2 + 5);
    EXPECT_EQ(bytes.substr(1, 2), "\x34\x12"); // little-endian on disk

    // The same bytes must give the same values whether read from the open file or from a copy in
    // memory.
    for (bool streaming : {true, false}) {
        FileStreamPtr in = g_resources.openFile("/values.bin", streaming);
        EXPECT_EQ(in->isMemory(), !streaming);
        EXPECT_EQ(in->name(), "/values.bin");
        EXPECT_EQ(in->getU8(), 0xAB);
        EXPECT_EQ(in->getU16(), 0x1234);
        EXPECT_EQ(in->getU32(), 0xDEADBEEFu);
        EXPECT_EQ(in->getU64(), 0x0102030405060708ull);
        EXPECT_EQ(in->get8(), -2);
        EXPECT_EQ(in->get16(), -300);
        EXPECT_EQ(in->get32(), -70000);
        EXPECT_EQ(in->get64(), -5000000000ll);
        EXPECT_EQ(in->getString(), "hello");
        EXPECT_TRUE(in->eof());
        EXPECT_THROW(in->getU8(), stdext::exception);
    }
}

TEST_F(FileStreamFsTest, FileModeErrorsCarryTheFileSystemText)
{
    ASSERT_TRUE(g_resources.writeFileContents("/two.bin", std::string("\x01\x02", 2)));
    FileStreamPtr in = g_resources.openFile("/two.bin", true);
    ASSERT_FALSE(in->isMemory());
    try {
        in->getU32();
        FAIL();
    } catch (const stdext::exception& e) {
        // Finding the text at index 0 makes this a prefix check; the reason after it comes from
        // the file system and is left open.
        EXPECT_EQ(std::string(e.what()).rfind("in file '/two.bin': read failed: ", 0), 0u) << e.what();
    }
    expectThrowText([&] { in->flush(); }, "in file '/two.bin': filestream is not writeable");

    // A short string in file mode keeps zeros where the file ended.
    ASSERT_TRUE(g_resources.writeFileContents("/str.bin", std::string("\x04\x00"
                                                                      "ab",
                                                                      4)));
    FileStreamPtr str = g_resources.openFile("/str.bin", true);
    // Length four with two bytes present: the result keeps the stated length. The next getString
    // fails because not even a prefix is left.
    EXPECT_EQ(str->getString(), std::string("ab\0\0", 4));
    EXPECT_THROW(str->getString(), stdext::exception);

    in->close();
    EXPECT_THROW(in->getU8(), stdext::exception);
}

TEST_F(FileStreamFsTest, FileModeReadsPastTheEndNameTheEnd)
{
    // Loaders look for a file before they open another ("not found" stays the file system's last
    // error); the failure of a file that is open and ends early is not that.
    ASSERT_TRUE(g_resources.writeFileContents("/short.bin", std::string("\x04\x00\x01", 3)));
    // The file has three bytes, and each skip leaves too few for the read: none for one-byte reads
    // and the string prefix, one for 16-bit reads, three for the wider ones.
    const struct
    {
        const char* name;
        uint32 skip;
        std::function<void(FileStream&)> read;
    } cases[] = {
        {"getU8", 3, [](FileStream& f) { f.getU8(); }},
        {"getU16", 2, [](FileStream& f) { f.getU16(); }},
        {"getU32", 0, [](FileStream& f) { f.getU32(); }},
        {"getU64", 0, [](FileStream& f) { f.getU64(); }},
        {"get8", 3, [](FileStream& f) { f.get8(); }},
        {"get16", 2, [](FileStream& f) { f.get16(); }},
        {"get32", 0, [](FileStream& f) { f.get32(); }},
        {"get64", 0, [](FileStream& f) { f.get64(); }},
        {"getString", 3, [](FileStream& f) { f.getString(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileStreamPtr in = g_resources.openFile("/short.bin", true);
        ASSERT_FALSE(in->isMemory());
        in->skip(c.skip);
        // Must come after the open and the skip and right before the read, so that "not found" is
        // the latest file system error when the read fails.
        EXPECT_FALSE(g_resources.fileExists("/missing.bin"));
        expectThrowText([&] { c.read(*in); }, "in file '/short.bin': read failed: end of file");
    }
    // A string whose bytes are missing: its length is read, then nothing.
    ASSERT_TRUE(g_resources.writeFileContents("/cut.bin", std::string("\x04\x00", 2)));
    FileStreamPtr cut = g_resources.openFile("/cut.bin", true);
    EXPECT_FALSE(g_resources.fileExists("/missing.bin"));
    // Unlike a string cut partway, which is padded with zeros, one with none of its bytes raises
    // an error.
    expectThrowText([&] { cut->getString(); }, "in file '/cut.bin': read failed: end of file");
}

TEST_F(FileStreamFsTest, AppendKeepsEarlierBytes)
{
    ASSERT_TRUE(g_resources.writeFileContents("/log.txt", "one"));
    FileStreamPtr out = g_resources.appendFile("/log.txt");
    out->write("two", 3);
    out->close();
    EXPECT_EQ(g_resources.readFileContents("/log.txt"), "onetwo");
}

TEST_F(FileStreamFsTest, StreamOutlivingTheFileSystemIsHarmless)
{
    ASSERT_TRUE(g_resources.writeFileContents("/keep.bin", "abc"));
    FileStreamPtr in = g_resources.openFile("/keep.bin", true);
    FileStreamPtr out = g_resources.createFile("/new.bin");
    g_resources.terminate();
    // With a file system running again, the throws below show that old handles are not revived by
    // a new start.
    ASSERT_TRUE(g_resources.init(nullptr));
    // The old handles died with the old file system: no read through them, no close of them.
    EXPECT_THROW(in->getU8(), stdext::exception);
    EXPECT_THROW(out->addU8(1), stdext::exception);
    // Destroys the streams inside the test body, before TearDown; the check is simply that this
    // does not crash.
    in.reset();
    out.reset();
}
