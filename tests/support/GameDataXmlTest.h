#pragma once

// A fixture for the game data's XML files: the resource layer reads a write directory of the test's
// own while the working directory is a fresh folder holding "data", where the houses and spawns
// writers put their files; g_creatures starts and ends in its start state; the creatures' name font is
// in g_fonts, so that the creatures spawns make log nothing of their own.
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <support/Files.h>
#include <support/GameDataXml.h>
#include <support/NameFont.h>
#include <support/WriteDirSandbox.h>

class GameDataXmlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sandbox.ok());
        m_previousDir = std::filesystem::current_path();
        m_dir = m_sandbox.writeDir().parent_path().parent_path() / "cwd";
        std::filesystem::create_directories(m_dir / "data");
        std::filesystem::current_path(m_dir);
        gamexml::restartGameData();
        importNameFont(m_sandbox.writeDir());
    }
    void TearDown() override
    {
        gamexml::restartGameData();
        g_fonts.clearFonts();
        std::filesystem::current_path(m_previousDir);
    }

    // A file of the write directory, read by the resource path "/" + name.
    void put(const std::string& name, const std::string& text) { writeFile(m_sandbox.writeDir() / name, text); }
    // A file the data writers wrote: "data" + name under the working directory.
    std::string saved(const std::string& name) const { return readFile(m_dir / ("data" + name)); }

    WriteDirSandbox m_sandbox{"gamexml"};
    std::filesystem::path m_previousDir;
    std::filesystem::path m_dir;
};
