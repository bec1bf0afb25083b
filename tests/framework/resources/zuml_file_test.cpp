/*
 * Runs ZUML documents through real files, from parsing by path to saving and reading back. The
 * fixture mounts one temporary directory as the root of the virtual file system and also makes it
 * the write directory, so "/x" for parseFile and save is the file "x" in m_dir. The tests prepare
 * and inspect files directly on disk, while the code under test reaches them by virtual path. That
 * keeps the bytes written by save checkable without the parser.
 */
#include <support/Files.h>
#include <framework/markup/ZUMLDocument.h>
#include <framework/markup/ZUMLException.h>
#include <framework/resources/ResourceManager.h>
#include <framework/stdext/size.h>

#include <gtest/gtest.h>
#include <physfs.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A temporary directory that is both the search path and the write directory.
class ZUMLFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test programs running side by side apart. Tests within one process
        // share the path, hence the removal of leftovers before it is created.
        m_dir = fs::temp_directory_path() / ("velorix-zuml-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "ui");
        // Must precede the PHYSFS calls, which fail while the library is not initialised.
        ASSERT_TRUE(g_resources.init(nullptr));
        ASSERT_TRUE(PHYSFS_mount(m_dir.c_str(), nullptr, 1));
        ASSERT_TRUE(PHYSFS_setWriteDir(m_dir.c_str()));
    }
    void TearDown() override
    {
        // Shut down first, so that the directory is no longer mounted when it is deleted.
        g_resources.terminate();
        fs::remove_all(m_dir);
    }

    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // parse. Directories are not created: only "ui" exists beforehand.
    void write(const std::string& name, const std::string& text) { std::ofstream(m_dir / name, std::ios::binary) << text; }
    std::string read(const std::string& name) { return readFile(m_dir / name); }

    fs::path m_dir;
};

} // namespace

TEST_F(ZUMLFileTest, ParseFileNamesTheResolvedPathInSources)
{
    write("ui/main.zuml", "Window\n  size: 10 20\n");
    const ZUMLDocumentPtr doc = ZUMLDocument::parseFile("/ui/main.zuml");
    EXPECT_EQ(doc->source(), "/ui/main.zuml");
    // A node's source adds its line to the path; "size" stands on the second line.
    EXPECT_EQ(doc->at("Window")->at("size")->source(), "/ui/main.zuml:2");
    EXPECT_EQ(doc->at("Window")->at("size")->value<TSize<int>>().width(), 10);
}

TEST_F(ZUMLFileTest, EmptyAndMissingFilesAreErrors)
{
    write("empty.zuml", "");
    // The catch allows the whole message to be compared, which EXPECT_THROW alone cannot do.
    try {
        ZUMLDocument::parseFile("/empty.zuml");
        FAIL() << "no exception";
    } catch (const ZUMLException& e) {
        EXPECT_STREQ(e.what(), "ZUML error in '/empty.zuml': cannot read from input stream");
    }
    EXPECT_THROW(ZUMLDocument::parseFile("/missing.zuml"), stdext::exception);
}

TEST_F(ZUMLFileTest, SaveWritesTheEmittedTextAndReadsBackEqual)
{
    const ZUMLDocumentPtr doc = ZUMLDocument::create();
    // Each value needs a different form in the output: outer spaces force quotes, line breaks a
    // "|" block, and the list dashes.
    doc->writeAt("name", std::string(" spaced "));
    doc->writeAt("motd", std::string("line one\nline two\n"));
    const ZUMLNodePtr hosts = ZUMLNode::create("hosts", true);
    hosts->writeIn("a.example");
    hosts->writeIn("b.example");
    doc->addChild(hosts);

    ASSERT_TRUE(doc->save("/saved.zuml"));
    // A successful save also makes the saved path the document's source.
    EXPECT_EQ(doc->source(), "/saved.zuml");
    EXPECT_EQ(read("saved.zuml"), "name: \" spaced \"\nmotd: |\n  line one\n  line two\nhosts:\n  - a.example\n  - b.example\n");

    const ZUMLDocumentPtr back = ZUMLDocument::parseFile("/saved.zuml");
    EXPECT_EQ(back->valueAt("name"), " spaced ");
    EXPECT_EQ(back->valueAt("motd"), "line one\nline two\n");
    EXPECT_EQ(back->at("hosts")->children().size(), 2u);
    EXPECT_EQ(back->emit(), doc->emit());

    // An unwritable path is reported by the return value, not by an exception.
    EXPECT_FALSE(doc->save("/no/such/dir/file.zuml"));
}
