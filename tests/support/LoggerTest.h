#pragma once

// A fixture base for tests of the logger: a logger of the test's own (g_logger stays untouched) and a
// scratch directory for its log files.
#include <framework/stdext/Logger.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

class LoggerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() /
              ("velorix-logger-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path dir;
    Logger logger;
};
