/*
 * Checks the container format of Encryption, first on buffers in memory and then on files in a
 * directory tree. A container is a 24-byte header, the magic ENC3 and five little-endian words,
 * followed by a zlib stream enciphered through g_crypt. The words are the checksum of the first
 * half, the checksum of the whole, the stream size, the plain size, and the whole checksum XORed
 * with a mask. The mask travels between calls: callers of decryptBuffer hold it in a variable,
 * while the resource hook keeps it in g_resources. EncryptionTool runs encryptFiles in a temporary
 * working directory and inspects the files and the log.
 */
#include <support/Files.h>
#include <support/PeakMemory.h>
#include <framework/resources/Encryption.h>

#include <framework/resources/Crypt.h>
#include <framework/resources/ResourceManager.h>
#include <framework/scripting/LuaInterface.h>

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Copies the bytes because the offset need not be aligned for a uint32. The value comes out in the
// host's byte order, and at + 4 must not exceed the size.
uint32 le32(const std::string& b, size_t at)
{
    uint32 v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Overwrites four bytes in place, so the buffer keeps its length and only the one field changes.
void setLe32(std::string& b, size_t at, uint32 v)
{
    std::memcpy(b.data() + at, &v, 4);
}

// Adler-32 starts from 1, so the checksum of an empty string is 1 and not 0.
uint32 adler(const std::string& s)
{
    return uint32(adler32_z(1, reinterpret_cast<const Bytef*>(s.data()), s.size()));
}

// The same size and seed give the same text on each run. It draws on 54 characters only, so zlib
// can shrink it.
std::string sample(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = "the quick brown fox jumps over the lazy dog 0123456789"[random() % 54];
    return s;
}

// A refused packing marks the test as failed but still returns, and the caller then gets the plain
// text back.
std::string packed(const std::string& plain, uint32 mask)
{
    std::string buffer = plain;
    EXPECT_TRUE(Encryption::encryptBuffer(buffer, mask));
    return buffer;
}

void writeAll(const fs::path& path, const std::string& data)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), std::streamsize(data.size()));
}

} // namespace

TEST(Encryption, PackedLayoutIsTheZlibStreamEncipheredUnderTheHeaderValue)
{
    for (size_t size : { size_t(40), size_t(333), size_t(10007) }) {
        const std::string plain = sample(size, unsigned(size));
        const std::string container = packed(plain, 0);

        ASSERT_GE(container.size(), Encryption::HeaderSize);
        EXPECT_EQ(container.substr(0, 4), "ENC3");
        // The half is rounded down: for 333 bytes this checksum covers the first 166.
        EXPECT_EQ(le32(container, 4), adler(plain.substr(0, size / 2)));
        EXPECT_EQ(le32(container, 8), adler(plain));
        EXPECT_EQ(le32(container, 12), container.size() - 24);
        EXPECT_EQ(le32(container, 16), size);
        EXPECT_EQ(le32(container, 20), adler(plain)); // mask 0: the plain checksum

        // zlib's own stream at the default level, enciphered with the u64 at offset 4.
        uLongf length = compressBound(uLong(size));
        std::string stream(length, '\0');
        ASSERT_EQ(compress(reinterpret_cast<Bytef*>(stream.data()), &length,
                           reinterpret_cast<const Bytef*>(plain.data()), uLong(size)), Z_OK);
        stream.resize(length);
        std::string deciphered = container.substr(24);
        uint64 value;
        // The eight bytes from offset 4 are the two plain checksums side by side, so the cipher
        // value depends on the content, and changing either field spoils the deciphering.
        std::memcpy(&value, container.data() + 4, 8);
        g_crypt.blockDecrypt(reinterpret_cast<uint8*>(deciphered.data()), int(deciphered.size()), value);
        EXPECT_EQ(deciphered, stream) << size;
        // Whole words only: the stream's last length % 4 bytes are zlib's own.
        const size_t tail = stream.size() % 4;
        EXPECT_EQ(container.substr(container.size() - tail), stream.substr(stream.size() - tail));

        std::string buffer = container;
        uint32 mask = 0;
        EXPECT_TRUE(Encryption::decryptBuffer(buffer, mask));
        EXPECT_EQ(buffer, plain);
        EXPECT_EQ(mask, 0u);
    }
}

TEST(Encryption, PackingRefusesEmptyAndAlreadyPackedInput)
{
    std::string empty;
    EXPECT_FALSE(Encryption::encryptBuffer(empty, 0)); // logs "Error while compressing"
    EXPECT_TRUE(empty.empty());

    std::string tiny = "ab"; // zlib's stream cannot fit into twice two bytes
    EXPECT_FALSE(Encryption::encryptBuffer(tiny, 0));
    EXPECT_EQ(tiny, "ab");

    // Packing twice would bury one container in another, so a buffer that already is one must be
    // refused and left alone.
    std::string container = packed(sample(100, 1), 0);
    const std::string before = container;
    EXPECT_FALSE(Encryption::encryptBuffer(container, 0));
    EXPECT_EQ(container, before);
}

TEST(Encryption, BadContainersAreRefusedAndKeptExactlyAsRead)
{
    const std::string good = packed(sample(500, 2), 0);
    // Answers a copy of the good container with one header word replaced; everything behind the
    // header stays intact.
    auto withField = [&good](size_t at, uint32 value) {
        std::string b = good;
        setLe32(b, at, value);
        return b;
    };
    // One bit in the middle of the enciphered stream is enough to spoil the content, while every
    // header field still looks right.
    std::string flipped = good;
    flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x40);

    // An empty buffer and the bare magic count as success although nothing is unpacked. Plain text
    // without the magic is a refusal, not a pass. 23 bytes is one short of a header, and the size
    // fields are tried one off in both directions.
    const struct { const char* what; std::string buffer; bool answer; } cases[] = {
        { "empty", "", true },
        { "four bytes", "ENC3", true },
        { "plain text", "plain text file", false },
        { "magic and one byte", "ENC3x", false },
        { "short header", good.substr(0, 23), false },
        { "one byte appended", good + "x", false },
        { "one byte missing", good.substr(0, good.size() - 1), false },
        { "flipped stream byte", flipped, false },
        { "plain size too large", withField(16, le32(good, 16) + 1), false },
        { "plain size too small", withField(16, le32(good, 16) - 1), false },
        { "absurd plain size", withField(16, 0xFFFFFFFFu), false },
        { "half checksum changed", withField(4, le32(good, 4) ^ 1), false },
        { "whole checksum changed", withField(8, le32(good, 8) ^ 1), false },
    };
    for (const auto& c : cases) {
        std::string buffer = c.buffer;
        uint32 mask = 0;
        EXPECT_EQ(Encryption::decryptBuffer(buffer, mask), c.answer) << c.what;
        EXPECT_EQ(buffer, c.buffer) << c.what; // never anything half-deciphered
        EXPECT_EQ(mask, 0u) << c.what;
    }
}

// A damaged plain-size field of a large container once cost that many bytes before a byte was inflated.
TEST(Encryption, UnpackingGrowsWithTheInflatedBytesOnly)
{
    std::mt19937 random(11);
    std::string plain(1 << 20, '\0'); // incompressible: the stream is as large as the content
    for (char& c : plain)
        c = char(random());
    const std::string good = packed(plain, 0);
    std::string lying = good;
    // Deflate reaches about 1032 to 1, so 1 MiB of stream might really hold 1 GiB, and a
    // plausibility check on the ratio cannot catch this value.
    setLe32(lying, 16, 0x40000000); // 1 GiB, within what a stream of this size could inflate to
    const long growth = peakGrowthKiB([&] {
        std::string buffer = lying;
        uint32 mask = 0;
        // A wrong answer or a changed buffer ends the process with status 1.
        if (Encryption::decryptBuffer(buffer, mask) || buffer != lying) ::_exit(1);
    });
    EXPECT_GE(growth, 0);
    // The limit is 64 MiB, a sixteenth of the size the header claims, with ample room for the
    // stream and its copies.
    EXPECT_LT(growth, 64 * 1024) << "KiB";

    // Content spanning many steps of growth still unpacks whole.
    std::string buffer = good;
    uint32 mask = 0;
    EXPECT_TRUE(Encryption::decryptBuffer(buffer, mask));
    EXPECT_EQ(buffer, plain);
}

TEST(Encryption, FirstMaskedContainerFixesTheMask)
{
    const std::string a = sample(300, 3), b = sample(301, 4), c = sample(302, 5), d = sample(303, 6);
    const std::string packedA = packed(a, 7), packedB = packed(b, 7), foreign = packed(c, 9), unmasked = packed(d, 0);
    // The last header word carries the mask: XORed with the checksum of the unpacked text it gives
    // 7 again, which is how a reader learns it.
    EXPECT_EQ(le32(packedA, 20), adler(a) ^ 7);

    // This variable runs through all the steps below, so their order matters: it is 0 until the
    // first masked container sets it to 7.
    uint32 mask = 0;
    std::string buffer = unmasked;
    EXPECT_TRUE(Encryption::decryptBuffer(buffer, mask));
    EXPECT_EQ(mask, 0u);

    buffer = packedA;
    EXPECT_TRUE(Encryption::decryptBuffer(buffer, mask));
    EXPECT_EQ(buffer, a);
    EXPECT_EQ(mask, 7u);

    buffer = packedB;
    EXPECT_TRUE(Encryption::decryptBuffer(buffer, mask));
    EXPECT_EQ(buffer, b);

    // Unpacked, this container shows mask 9 where 7 is already fixed. It must be refused with an
    // error text, with the buffer put back and the mask unchanged.
    buffer = foreign;
    std::string error;
    EXPECT_FALSE(Encryption::decryptBuffer(buffer, mask, &error));
    EXPECT_EQ(buffer, foreign);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(mask, 7u);

    // Containers without a mask remain readable after one has been fixed.
    buffer = unmasked;
    EXPECT_TRUE(Encryption::decryptBuffer(buffer, mask));
    EXPECT_EQ(buffer, d);
}

TEST(Encryption, ResourceHookUsesAndKeepsTheResourceManagersMask)
{
    // The mask lives in a global object that outlasts this test, so it is cleared before and
    // after. A leftover value would have the first container refused.
    g_resources.setChecksumMask(0);
    const std::string plain = sample(200, 8);
    std::string buffer = packed(plain, 0x1234);
    EXPECT_TRUE(Encryption::decryptResourceBuffer(buffer, "/a.lua"));
    EXPECT_EQ(buffer, plain);
    EXPECT_EQ(g_resources.getChecksumMask(), 0x1234u);

    const std::string foreign = packed(plain, 0x9999);
    // The stored mask is now 0x1234, so a container made with 0x9999 is foreign and the buffer
    // must stay packed.
    buffer = foreign;
    EXPECT_FALSE(Encryption::decryptResourceBuffer(buffer, "/b.lua"));
    EXPECT_EQ(buffer, foreign);
    g_resources.setChecksumMask(0);
}

TEST(Encryption, PasswordGivesTheMask)
{
    // An empty password means no mask, not the checksum of an empty string, which would be 1. The
    // lower-case prefix "raw:" demands a plain decimal number up to 4294967295; any other text,
    // "RAW:5" included, is turned into its checksum.
    const struct { std::string password; bool ok; uint32 mask; } cases[] = {
        { "", true, 0 },
        { "raw:0", true, 0 },
        { "raw:123", true, 123 },
        { "raw:4294967295", true, 4294967295u },
        { "secret", true, adler("secret") },
        { "android-key", true, adler("android-key") },
        { "RAW:5", true, adler("RAW:5") },
        { "raw:", false, 0 },
        { "raw:12x", false, 0 },
        { "raw:-1", false, 0 },
        { "raw: 5", false, 0 },
        { "raw:4294967296", false, 0 },
    };
    for (const auto& c : cases) {
        // Starting from a value no case expects shows that a mask of 0 was really written. After a
        // refusal the value is not looked at.
        uint32 mask = 0xDEADBEEF;
        EXPECT_EQ(Encryption::passwordMask(c.password, mask), c.ok) << c.password;
        if (c.ok) {
            EXPECT_EQ(mask, c.mask) << c.password;
        }
    }
}

// Builds a small tree with one file for each way the tool can treat it and makes it the working
// directory, because encryptFiles takes no path. The working directory and the Lua state belong to
// the whole process, so TearDown restores what SetUp changed.
class EncryptionTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
        char pattern[] = "/tmp/velorix-encrypt-XXXXXX";
        m_dir = mkdtemp(pattern);
        m_previous = fs::current_path();
        fs::current_path(m_dir);
        // Lua is needed to turn scripts into bytecode. A state that is open already belongs to
        // someone else and must not be closed here.
        m_openedLua = !g_lua.isOpen();
        if (m_openedLua)
            g_lua.init();

        put("init.lua", "APP_NAME = \"velorix\"\nprint('start')\n");
        put("data/readme.txt", std::string(200, 'r'));
        put("data/empty.txt", "");
        // Already a container, so the tool has to leave it as it is.
        put("data/old.bin", packed(sample(100, 9), 0));
        put("modules/x/x.lua", "local t = {}\nfunction t.f(a) return a * 2 end\nreturn t\n");
        put("modules/x/init.lua", "return 'module init stays source'\n");
        // Does not compile, so there is no bytecode for it and the source itself has to be packed.
        put("modules/x/broken.lua", "this is not lua at all (((\n");
        put("modules/game_bot/default_config/cfg.lua", "return { keep = 'plain' }\n");
        put("modules/game_bot/bot.txt", std::string(100, 'b'));
        put("mods/m.txt", std::string(100, 'm'));
        put("layouts/big/style.txt", std::string(100, 's'));
        put("other/untouched.txt", std::string(100, 'o'));
    }

    void TearDown() override
    {
        // The state this fixture opened closes with it (the leak check counts it otherwise).
        if (m_openedLua)
            g_lua.closeState();
        // Leaves the directory before deleting it; otherwise the process would be standing in a
        // removed one.
        fs::current_path(m_previous);
        // With an error code, remove_all reports a failed cleanup here instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    void put(const std::string& path, const std::string& content)
    {
        writeAll(m_dir / path, content);
        // Remembers the content for later comparison; tests may add files of their own the same
        // way.
        m_original[path] = content;
    }

    // The file's content after the run, unpacked when it became a container.
    std::string unpackedOf(const std::string& path, bool& wasPacked)
    {
        std::string content = readFile(m_dir / path);
        wasPacked = Encryption::isContainer(content);
        // Each file starts with mask 0, so a container with any mask is accepted.
        uint32 mask = 0;
        // Files that are not containers skip the decryption, and their content is returned as
        // read.
        EXPECT_TRUE(!wasPacked || Encryption::decryptBuffer(content, mask)) << path;
        return content;
    }

    // Runs the tool in a child as an ordinary user (the superuser reads and writes whatever the modes
    // say), over the fixture handed to that user; answers the tool's answer.
    bool encryptAsOrdinaryUser(const std::string& password)
    {
        constexpr uid_t kNobody = 65534;
        // Only the superuser can give files away, and only then is it needed. The entries are
        // changed along with the top directory, so the other user can write into subdirectories
        // too.
        if (::geteuid() == 0) {
            EXPECT_EQ(::chown(m_dir.c_str(), kNobody, kNobody), 0);
            for (const auto& entry : fs::recursive_directory_iterator(m_dir))
                EXPECT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
        }
        // The child inherits the working directory and the open Lua state, while the change of
        // user stays confined to it.
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The group has to change first: once the user is no longer the superuser, setgid
            // would be refused.
            if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
                ::_exit(2);
            ::_exit(Encryption::encryptFiles(password) ? 0 : 1);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status));
        // Status 2 means the switch of user failed, which is kept apart from status 1, the tool's
        // own refusal.
        EXPECT_NE(WEXITSTATUS(status), 2) << "no ordinary user to run as";
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    fs::path m_dir;
    fs::path m_previous;
    bool m_openedLua = false;
    std::map<std::string, std::string> m_original;
};

TEST_F(EncryptionTool, PacksTheDataTreesInPlaceWithBytecode)
{
    ASSERT_TRUE(Encryption::encryptFiles(""));

    bool wasPacked = false;
    // These end up packed but keep their text: the two init.lua files stay source, and the broken
    // script cannot become bytecode.
    for (const char* path : { "init.lua", "data/readme.txt", "modules/x/init.lua", "modules/x/broken.lua",
                              "modules/game_bot/bot.txt", "mods/m.txt", "layouts/big/style.txt" }) {
        EXPECT_EQ(unpackedOf(path, wasPacked), m_original[path]) << path;
        EXPECT_TRUE(wasPacked) << path;
    }
    const std::string bytecode = unpackedOf("modules/x/x.lua", wasPacked);
    EXPECT_TRUE(wasPacked);
    // Compiled Lua chunks begin with the escape character followed by "Lua".
    EXPECT_EQ(bytecode.substr(0, 4), "\x1bLua");

    // Four reasons to stay untouched: nothing to compress, already packed, inside default_config,
    // and outside the trees that are packed.
    for (const char* path : { "data/empty.txt", "data/old.bin", "modules/game_bot/default_config/cfg.lua",
                              "other/untouched.txt" })
        EXPECT_EQ(readFile(m_dir / path), m_original[path]) << path;

    const std::string log = readFile(m_dir / "encryption.log");
    // A script turned into bytecode leaves two lines, one for the bytecode and one for the file.
    // The empty file leaves the compression error as well as the line calling it already
    // encrypted.
    for (const char* line : { "----------------------\n", "init.lua - encrypted\n",
                              "modules/x/x.lua - lua bytecode encrypted\n", "modules/x/x.lua - encrypted\n",
                              "modules/x/broken.lua - lua but not bytecode encrypted\n",
                              "data/empty.txt - already encrypted\n", "ERROR: Error while compressing\n" })
        EXPECT_NE(log.find(line), std::string::npos) << line;
    // Files passed over on purpose leave no line at all, unlike the empty one.
    EXPECT_EQ(log.find("data/old.bin"), std::string::npos);
    EXPECT_EQ(log.find("default_config"), std::string::npos);

    // A second run finds everything packed and passes it over.
    const std::string packedX = readFile(m_dir / "modules/x/x.lua");
    ASSERT_TRUE(Encryption::encryptFiles(""));
    EXPECT_EQ(readFile(m_dir / "modules/x/x.lua"), packedX);
}

TEST_F(EncryptionTool, AndroidPasswordKeepsLuaSourceAndMasksTheChecksum)
{
    ASSERT_TRUE(Encryption::encryptFiles("android"));
    const std::string container = readFile(m_dir / "modules/x/x.lua");
    ASSERT_TRUE(Encryption::isContainer(container));
    // The checksum is that of the source text and not of bytecode, and the password's own checksum
    // is the mask.
    EXPECT_EQ(le32(container, 20), adler(m_original["modules/x/x.lua"]) ^ adler("android"));
    bool wasPacked = false;
    EXPECT_EQ(unpackedOf("modules/x/x.lua", wasPacked), m_original["modules/x/x.lua"]);
}

TEST_F(EncryptionTool, UnusablePasswordChangesNothing)
{
    EXPECT_FALSE(Encryption::encryptFiles("raw:12ab"));
    // The password is judged before any file is touched, so the whole tree must still match what
    // was put there.
    for (const auto& [path, content] : m_original)
        EXPECT_EQ(readFile(m_dir / path), content) << path;
    EXPECT_EQ(readFile(m_dir / "encryption.log").find("12ab"), std::string::npos); // never logged
}

// A directory the tool cannot read once ended the walk of its whole tree: every file listed after it
// stayed plain, and the run still ended as complete without a word about them.
TEST_F(EncryptionTool, AnUnreadableDirectoryIsReportedAndTheWalkGoesOn)
{
    std::vector<std::string> files;
    for (int i = 0; i < 40; ++i) { // some of them come after the locked directory, whatever the order
        files.push_back("data/f" + std::to_string(i) + ".txt");
        put(files.back(), std::string(100, 'f'));
    }
    put("data/locked/hidden.txt", std::string(100, 'h'));
    fs::permissions(m_dir / "data/locked", fs::perms::none);

    // The run counts as successful although one directory could not be entered; the log is where
    // the error shows.
    EXPECT_TRUE(encryptAsOrdinaryUser(""));
    // Access has to be restored here, since the hidden file is read below and TearDown must be
    // able to delete it.
    fs::permissions(m_dir / "data/locked", fs::perms::owner_all);

    for (const std::string& path : files)
        EXPECT_TRUE(Encryption::isContainer(readFile(m_dir / path))) << path;
    EXPECT_EQ(readFile(m_dir / "data/locked/hidden.txt"), m_original["data/locked/hidden.txt"]);
    EXPECT_NE(readFile(m_dir / "encryption.log").find("ERROR: data/locked - unable to read the directory"),
              std::string::npos);
}

// A file that does not open for writing is not written: the container once went into a sibling that
// was moved over it, so a file its owner had made read-only was replaced all the same.
TEST_F(EncryptionTool, AReadOnlyFileIsLeftAsItIs)
{
    put("data/readonly.txt", std::string(100, 'r'));
    fs::permissions(m_dir / "data/readonly.txt", fs::perms::owner_read);

    EXPECT_TRUE(encryptAsOrdinaryUser(""));

    EXPECT_EQ(readFile(m_dir / "data/readonly.txt"), m_original["data/readonly.txt"]);
    // The mode is compared as well, so making the file writable for a moment and leaving it so
    // would be noticed.
    EXPECT_EQ(fs::status(m_dir / "data/readonly.txt").permissions() & fs::perms::all, fs::perms::owner_read);
    EXPECT_TRUE(Encryption::isContainer(readFile(m_dir / "data/readme.txt"))); // the others are packed
    const std::string log = readFile(m_dir / "encryption.log");
    // The log has to name the error and must not also claim success for the same file.
    EXPECT_NE(log.find("ERROR: unable to write 'data/readonly.txt'"), std::string::npos);
    EXPECT_EQ(log.find("data/readonly.txt - encrypted"), std::string::npos);
    EXPECT_FALSE(fs::exists(m_dir / "data/readonly.txt.enc-tmp"));
}
