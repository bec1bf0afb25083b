// Zip archives in memory: what unpacks, which entries count, their checksums, and damaged archives.
#include <support/Errors.h>
#include <support/Zip.h>

#include <framework/resources/Crypt.h>
#include <framework/resources/ResourceManager.h>
#include <framework/resources/ZipArchive.h>
#include <framework/stdext/types.h>

#include <gtest/gtest.h>

#include <cstring>

using ZipArchive::FileMap;

// The round trip is not the identity. Names come back with a leading slash, so "dir/b.bin" returns
// as "/dir/b.bin", and the entry without content and the one without a name are missing from the
// result.
TEST(ZipArchiveTest, CreatedArchivesUnpackToTheSameFiles)
{
    const std::string big = noise(100000);
    const FileMap files = { { "/a.txt", "alpha" }, { "dir/b.bin", big }, { "/empty", "" }, { "", "nameless" } };
    const std::string archive = g_resources.createArchive(files);
    const FileMap back = ZipArchive::unpack(archive);
    EXPECT_EQ(back, (FileMap{ { "/a.txt", "alpha" }, { "/dir/b.bin", big } }));

    // No input at all gives an empty string, not an archive. Input whose entries are all skipped
    // still gives a zip end record.
    EXPECT_EQ(g_resources.createArchive({}), "");
    const std::string none = g_resources.createArchive({ { "/only", "" } });
    EXPECT_EQ(none.substr(0, 4), std::string("PK\x05\x06", 4)); // an archive, with no files in it
    EXPECT_TRUE(ZipArchive::unpack(none).empty());
}

// The archive takes a name only up to a zero byte: "a\0x" and "a\0y" were both stored as "a", the second
// over the first.
TEST(ZipArchiveTest, ANameHoldingAZeroByteIsRefused)
{
    // The explicit length of 3 keeps the zero byte. Built from plain literals, both keys would be
    // "a" and the map would hold a single entry.
    const FileMap files = { { std::string("a\0x", 3), "first" }, { std::string("a\0y", 3), "second" } };
    EXPECT_EQ(thrownMessage([&] { g_resources.createArchive(files); }),
              "can't add file a to zip archive: a zero byte in the name");
}

TEST(ZipArchiveTest, EntryNamesAreNormalisedAndDirectoriesAndEmptyFilesLeftOut)
{
    // Five entries go in and three come out: the backslash becomes a slash, a missing leading
    // slash is added, and "dir/" and "empty.txt" are dropped.
    const std::string archive = makeZip({ { "sub\\win.txt", "windows" }, { "dir/", "" }, { "empty.txt", "" },
                                          { "/abs.txt", "absolute" }, { "dir/x.txt", "x" } });
    const FileMap expected = { { "/sub/win.txt", "windows" }, { "/abs.txt", "absolute" }, { "/dir/x.txt", "x" } };
    EXPECT_EQ(ZipArchive::unpack(archive), expected);

    // The checksums use the same normalised names as unpack. The size is asserted first because
    // sums[name] below would insert a missing name with a zero sum.
    FileMap sums = ZipArchive::checksums(archive.data(), archive.size());
    ASSERT_EQ(sums.size(), expected.size());
    for (const auto& [name, content] : expected)
        EXPECT_EQ(sums[name], g_crypt.crc32(content, false)) << name;
}

TEST(ZipArchiveTest, DamagedArchivesAreRefusedWithTheirMessages)
{
    const std::string content = "stored content that will be damaged on disk";
    // Storing without compression keeps the content readable inside the archive, which is what
    // lets find(content) locate the byte to damage.
    const std::string stored = makeZip({ { "stored.txt", content } }, ZIP_CM_STORE);
    std::string badCrc = stored;
    // Turns the 'r' of "stored" into 'R' (0x72 to 0x52). The length is unchanged, so every offset
    // still holds and only the checksum disagrees.
    badCrc[badCrc.find(content) + 3] ^= 0x20;

    // A directory claiming far more bytes than the entry holds (a bomb would claim the opposite).
    std::string sizeLie = makeZip({ { "lie.txt", noise(4000) } });
    // Searching from the end finds the directory header and not a chance match in the noise before
    // it.
    const size_t central = sizeLie.rfind(std::string("PK\x01\x02", 4));
    const uint32 claimed = 0x3FFFFFF0;
    // The uncompressed size sits at offset 24 of the directory header and at offset 22 of the
    // local header, which starts at byte 0 for the first entry. Both are patched so that they
    // agree.
    std::memcpy(sizeLie.data() + central + 24, &claimed, 4);
    std::memcpy(sizeLie.data() + 22, &claimed, 4);

    // Each message is only a prefix, as the library's own wording follows it.
    const struct { const char* what; std::string bytes; std::string message; } cases[] = {
        { "not a zip", std::string(64, 'z'), "unpackArchive: can't open zip from source: " },
        { "bad crc", badCrc, "can't read file from zip archive: /stored.txt - " },
        { "size lie", sizeLie, "can't read file from zip archive: /lie.txt - " },
    };
    // rfind with position 0 can match only at the start, so a result of 0 means "starts with". The
    // second unpack runs only when the check fails, to show the actual message.
    for (const auto& c : cases)
        EXPECT_EQ(thrownMessage([&] { ZipArchive::unpack(c.bytes); }).rfind(c.message, 0), 0u)
            << c.what << ": " << thrownMessage([&] { ZipArchive::unpack(c.bytes); });
}
