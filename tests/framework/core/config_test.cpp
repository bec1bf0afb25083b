#include <support/FileSizeLimit.h>
#include <support/Files.h>
#include <support/LogLines.h>
#include <framework/core/ConfigManager.h>
#include <framework/markup/ZUMLDocument.h>
#include <framework/markup/ZUMLNode.h>
#include <framework/resources/ResourceManager.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>

#include <gtest/gtest.h>
#include <physfs.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Texts = std::vector<std::string>;

// A temporary directory that is both the search path and the write directory, and a fresh g_configs.
class ConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("velorix-config-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        ASSERT_TRUE(g_resources.init(nullptr));
        ASSERT_TRUE(PHYSFS_mount(m_dir.c_str(), nullptr, 1));
        ASSERT_TRUE(PHYSFS_setWriteDir(m_dir.c_str()));
        g_configs.init();
        m_log = LogLines();
    }
    void TearDown() override
    {
        g_configs.terminate();
        g_resources.terminate();
        fs::remove_all(m_dir);
    }

    void write(const std::string& name, const std::string& text) { std::ofstream(m_dir / name, std::ios::binary) << text; }
    std::string read(const std::string& name) { return readFile(m_dir / name); }

    fs::path m_dir;
    LogLines m_log;
};

} // namespace

TEST_F(ConfigTest, ValuesAndListsAreKeyedChildrenOfTheRoot)
{
    const ConfigPtr config(new Config);
    config->setValue("volume", "5");
    config->setValue("volume", "7");
    EXPECT_EQ(config->getValue("volume"), "7");
    EXPECT_EQ(config->getNodeSize("volume"), 0);
    config->setValue("", "ignored");
    config->setValue("volume", "");
    EXPECT_FALSE(config->exists("volume"));
    EXPECT_EQ(config->getValue("volume"), "");

    config->setValue("motd", "\"quoted\"");
    EXPECT_EQ(config->getValue("motd"), "quoted");

    config->setList("hosts", {"a.example", "b.example"});
    EXPECT_EQ(config->getList("hosts"), (Texts{"a.example", "b.example"}));
    EXPECT_EQ(config->getNodeSize("hosts"), 1); // untagged items count as one tag
    config->setList("hosts", {});
    EXPECT_FALSE(config->exists("hosts"));
    EXPECT_TRUE(config->getList("hosts").empty());
}

TEST_F(ConfigTest, NodesAreReplacedOrMergedUnderTheirKey)
{
    const ConfigPtr config(new Config);
    const ZUMLDocumentPtr first = ZUMLDocument::parseString("a: 1\nb: 2\n- item\n");
    config->setNode("window", first);
    EXPECT_EQ(config->getNodeSize("window"), 3);

    config->mergeNode("window", ZUMLDocument::parseString("b: 3\nc: 4\n"));
    const ZUMLNodePtr merged = config->getNode("window");
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->tag(), "window");
    EXPECT_EQ(merged->valueAt("a"), "1");
    EXPECT_EQ(merged->valueAt("b"), "3");
    EXPECT_EQ(merged->valueAt("c"), "4");

    config->setNode("window", ZUMLDocument::parseString("d: 5\n"));
    EXPECT_FALSE(config->getNode("window")->get("a"));
    // The config holds copies: changing the source later does not reach it.
    first->writeAt("a", std::string("changed"));
    EXPECT_FALSE(config->getNode("window")->get("a"));

    // A tag emptied of its children still counts.
    const ZUMLNodePtr node = config->getNode("window");
    node->removeChild(node->get("d"));
    EXPECT_EQ(config->getNodeSize("window"), 1);
    EXPECT_EQ(config->getNodeSize("missing"), 0);
}

TEST_F(ConfigTest, LoadSaveAndTheManagerRules)
{
    write("game.zuml", "volume: 3\nhosts:\n  - x\n");
    const ConfigPtr config = g_configs.load("/game.zuml");
    ASSERT_TRUE(config);
    EXPECT_TRUE(config->isLoaded());
    EXPECT_EQ(config->getValue("volume"), "3");
    EXPECT_EQ(config->getList("hosts"), Texts{"x"});

    // Loaded once: a second load hands out the same configuration without reading the file again.
    write("game.zuml", "volume: 9\n");
    EXPECT_EQ(g_configs.load("/game.zuml"), config);
    EXPECT_EQ(g_configs.get("/game.zuml"), config);
    EXPECT_EQ(config->getValue("volume"), "3");

    config->setValue("name", " padded ");
    ASSERT_TRUE(config->save());
    EXPECT_EQ(read("game.zuml"), "volume: 3\nhosts:\n  - x\nname: \" padded \"\n");

    EXPECT_TRUE(g_configs.unload("/game.zuml"));
    EXPECT_FALSE(g_configs.unload("/game.zuml"));
    EXPECT_FALSE(g_configs.get("/game.zuml"));
    EXPECT_FALSE(g_configs.load("/missing.zuml"));

    EXPECT_FALSE(g_configs.load(""));
    EXPECT_FALSE(g_configs.loadSettings(""));
    EXPECT_EQ(m_log.lines(), (Texts{"ERROR: Must provide a configuration file to load.",
                               "ERROR: Must provide a configuration file to load."}));
    EXPECT_FALSE(ConfigPtr(new Config)->save()); // never bound: nothing written
}

TEST_F(ConfigTest, MissingFilesStayBoundAndAreWrittenLater)
{
    EXPECT_FALSE(g_configs.loadSettings("/settings.zuml"));
    g_configs.getSettings()->setValue("lastLogin", "knight");
    EXPECT_FALSE(fs::exists(m_dir / "settings.zuml"));

    const ConfigPtr created = g_configs.create("/new.zuml");
    ASSERT_TRUE(created);
    EXPECT_TRUE(created->isLoaded());
    EXPECT_EQ(read("new.zuml"), "\n");
    EXPECT_EQ(g_configs.get("/new.zuml"), created);

    created->setValue("unsaved", "1");
    g_configs.terminate(); // saves the settings only
    EXPECT_EQ(read("settings.zuml"), "lastLogin: knight\n");
    // Saved settings can hold secrets: owner only.
    EXPECT_EQ(fs::status(m_dir / "settings.zuml").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read("new.zuml"), "\n");
    EXPECT_FALSE(created->isLoaded());
    g_configs.init();
}

TEST_F(ConfigTest, UnparsableFileIsCopiedAsideBeforeItCanBeReplaced)
{
    const std::string broken = "volume: 3\n   odd: 1\n";
    write("settings.zuml", broken);
    const ConfigPtr settings = g_configs.getSettings();
    settings->setValue("kept", "1");
    EXPECT_FALSE(g_configs.loadSettings("/settings.zuml"));
    EXPECT_EQ(settings->getValue("kept"), "1"); // the document held so far stays
    EXPECT_EQ(read("settings.zuml.bak"), broken);
    EXPECT_EQ(fs::status(m_dir / "settings.zuml.bak").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write); // it may hold secrets as the settings do
    EXPECT_EQ(m_log.lines(), (Texts{"ERROR: Unable to parse configuration file '/settings.zuml': ZUML error in "
                               "'/settings.zuml' at line 2: must indent every 2 spaces",
                               "WARNING: Configuration file '/settings.zuml' was copied to '/settings.zuml.bak'"}));

    // create() of a broken file rewrites it empty; the user's text survives beside it.
    write("other.zuml", "\tbad\n");
    ASSERT_TRUE(g_configs.create("/other.zuml"));
    EXPECT_EQ(read("other.zuml"), "\n");
    EXPECT_EQ(read("other.zuml.bak"), "\tbad\n");

    // A later failure keeps the earlier copies.
    write("other.zuml", "\tworse\n");
    EXPECT_FALSE(ConfigPtr(new Config)->load("/other.zuml"));
    EXPECT_EQ(read("other.zuml.bak"), "\tbad\n");
    EXPECT_EQ(read("other.zuml.bak.1"), "\tworse\n");
}

TEST_F(ConfigTest, EveryKeyAndValueReadsBackAfterASave)
{
    const std::pair<std::string, std::string> entries[] = {
        {"127.0.0.1:7171", "last server"},
        {"-dash", "1"},
        {"//slashes", "2"},
        {" leading", "3"},
        {"trailing ", "4"},
        {"\"quoted\"", "5"},
        {"\"half", "6"},
        {"a\nb", "7"},
        {"tab\there", "8"},
        {"back\\slash\\n", "9"},
        {"escapes", "a\\tb\\n"},
        {"blank", " C:\\new\\tab "},
        {"tabbed", "\tindented\t"},
        {"quotes", "\"x"},
        {"marker", "|"},
        {"list", "[a, b]"},
        {"null", "~"},
        {"lines", "one\n\ttwo\\n"},
        {"ending", "x\n\n"},
    };
    const ConfigPtr config = g_configs.create("/keys.zuml");
    ASSERT_TRUE(config);
    config->setList("items", {" a", "b, c", "\\t", "-"});
    for (const auto& [key, value] : entries) // the last one ends the file
        config->setValue(key, value);
    ASSERT_TRUE(config->save());

    const ConfigPtr reread(new Config);
    ASSERT_TRUE(reread->load("/keys.zuml")) << read("keys.zuml");
    for (const auto& [key, value] : entries)
        EXPECT_EQ(reread->getValue(key), value) << key;
    EXPECT_EQ(reread->getList("items"), (Texts{" a", "b, c", "\\t", "-"}));
    EXPECT_EQ(m_log.lines(), Texts{});
    // Replaced in one step; the new file is the user's alone.
    EXPECT_FALSE(fs::exists(m_dir / "keys.zuml.tmp"));
    EXPECT_EQ(fs::status(m_dir / "keys.zuml").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ConfigTest, ASaveThatWouldNotReadBackLeavesTheFileAsItWas)
{
    write("kept.zuml", "volume: 3\n");
    const ConfigPtr config = g_configs.load("/kept.zuml");
    ASSERT_TRUE(config);
    // A value with children cannot be a block, and no quoted form keeps a blank and a literal "\t".
    const ZUMLNodePtr node = ZUMLNode::createWithValue("odd", " \\t");
    node->addChild(ZUMLNode::createWithValue("inner", "1"));
    config->setNode("odd", node);
    EXPECT_FALSE(config->save());
    EXPECT_EQ(read("kept.zuml"), "volume: 3\n");
    EXPECT_EQ(m_log.lines(),
              Texts{"ERROR: Unable to save configuration file '/kept.zuml': the key 'odd' would not read back"});
    EXPECT_FALSE(fs::exists(m_dir / "kept.zuml.tmp"));
}

// Settings can hold secrets: a save failing on a full disk kept the old file, but left half of the new
// text in "<name>.tmp" for good, readable by anyone.
TEST_F(ConfigTest, ASaveFailingOnAFullDiskLeavesNoHalfWrittenTemporary)
{
    write("keys.zuml", "volume: 3\n");
    const ConfigPtr config = g_configs.load("/keys.zuml");
    ASSERT_TRUE(config);
    config->setValue("token", std::string(1000, 's'));
    {
        const FileSizeLimit fullDisk(100);
        EXPECT_FALSE(config->save());
    }
    EXPECT_EQ(read("keys.zuml"), "volume: 3\n");
    EXPECT_FALSE(fs::exists(m_dir / "keys.zuml.tmp"));
}

// Settings a user locked against the client (made read-only) are not replaced by a save: it fails as
// a write of the file itself would. Run as an ordinary user, since the superuser writes any file.
TEST_F(ConfigTest, AReadOnlyFileIsNotReplaced)
{
    constexpr uid_t kNobody = 65534;
    write("locked.zuml", "volume: 3\n");
    fs::permissions(m_dir / "locked.zuml", fs::perms::owner_read);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(m_dir.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown((m_dir / "locked.zuml").c_str(), kNobody, kNobody), 0);
    }
    const ConfigPtr config = g_configs.load("/locked.zuml");
    ASSERT_TRUE(config);
    config->setValue("volume", "9");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(2);
        ::_exit(config->save() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read("locked.zuml"), "volume: 3\n");
    EXPECT_FALSE(fs::exists(m_dir / "locked.zuml.tmp"));
}

// The file system reads a name only up to a zero byte: "kept.zuml\0" and its temporary would both be
// "kept.zuml", and a save failing on a full disk would leave it half written. Such a name reads no
// file either, so it loads nothing and a configuration created under it starts empty.
TEST_F(ConfigTest, ANameHoldingAZeroByteIsNeverWrittenOver)
{
    write("kept.zuml", "volume: 3\n");
    const std::string name("/kept.zuml\0", 11);
    EXPECT_FALSE(g_configs.load(name));
    const ConfigPtr config = g_configs.create(name);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->getValue("volume"), "");
    config->setValue("notes", std::string(1000, 'n'));
    {
        const FileSizeLimit fullDisk(100);
        EXPECT_FALSE(config->save());
    }
    EXPECT_EQ(read("kept.zuml"), "volume: 3\n");
}

// A name ending in "/" names a directory: the save's temporary would be ".tmp" inside it, another file,
// which must be neither replaced by the settings nor deleted when the move over the directory fails.
TEST_F(ConfigTest, ANameOfADirectoryIsNeverSaved)
{
    fs::create_directories(m_dir / "sub");
    write("sub/.tmp", "kept");
    for (const char* name : {"sub/", "/sub/"}) {
        SCOPED_TRACE(name);
        const ConfigPtr config = g_configs.create(name);
        ASSERT_TRUE(config);
        config->setValue("volume", "3");
        EXPECT_FALSE(config->save());
        EXPECT_EQ(read("sub/.tmp"), "kept");
    }
    EXPECT_TRUE(fs::is_directory(m_dir / "sub"));
}

TEST_F(ConfigTest, UnloadedConfigAnswersEmptyAndKeepsQuiet)
{
    write("game.zuml", "volume: 3\nlist:\n  - a\n");
    const ConfigPtr config = g_configs.load("/game.zuml");
    ASSERT_TRUE(config);
    ASSERT_TRUE(g_configs.unload("/game.zuml"));
    EXPECT_FALSE(config->unload());

    config->setValue("volume", "4");
    config->setList("list", {"b"});
    config->setNode("node", ZUMLNode::create());
    config->mergeNode("node", ZUMLNode::create());
    config->remove("volume");
    config->clear();
    EXPECT_EQ(config->getValue("volume"), "");
    EXPECT_FALSE(config->exists("volume"));
    EXPECT_TRUE(config->getList("list").empty());
    EXPECT_FALSE(config->getNode("list"));
    EXPECT_EQ(config->getNodeSize("list"), 0);
    EXPECT_FALSE(config->save());
    EXPECT_EQ(config->getFileName(), "");
    EXPECT_EQ(read("game.zuml"), "volume: 3\nlist:\n  - a\n");

    // Bound again it works like a new configuration.
    EXPECT_TRUE(config->load("/game.zuml"));
    EXPECT_EQ(config->getValue("volume"), "3");
}

// A '!' key is refused by every operation that looks it up, and the configuration keeps what it had:
// scripts choose the keys, and such a key once ended the program.
TEST_F(ConfigTest, BangKeysAreRefusedInLookups)
{
    write("game.zuml", "volume: 3\n");
    const ConfigPtr config = g_configs.load("/game.zuml");
    ASSERT_TRUE(config);
    const std::pair<const char*, std::function<void()>> lookups[] = {
        {"getValue", [&] { config->getValue("!volume"); }},
        {"exists", [&] { config->exists("!volume"); }},
        {"remove", [&] { config->remove("!volume"); }},
        {"getNode", [&] { config->getNode("!volume"); }},
        {"getNodeSize", [&] { config->getNodeSize("!volume"); }},
        {"getList", [&] { config->getList("!volume"); }},
        {"setValue empty", [&] { config->setValue("!volume", ""); }},
        {"setList", [&] { config->setList("!volume", {"a"}); }},
        {"setNode", [&] { config->setNode("!volume", ZUMLNode::create()); }},
    };
    for (const auto& [name, lookup] : lookups) {
        SCOPED_TRACE(name);
        try {
            lookup();
            ADD_FAILURE() << "no exception";
        } catch (const stdext::exception& e) {
            EXPECT_STREQ(e.what(), "Invalid childTag !volume");
        }
    }
    EXPECT_EQ(config->getValue("volume"), "3");
    EXPECT_TRUE(config->save());
    EXPECT_EQ(read("game.zuml"), "volume: 3\n");
}
