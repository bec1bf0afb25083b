#pragma once

// A locale named "comma" whose decimal point is ',' (as in de_DE), built with localedef into a
// scratch directory that LOCPATH points at; the machine may have no such locale installed. The
// process locale and LOCPATH are restored afterwards. available() is false when localedef failed.
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

class CommaLocale
{
public:
    static constexpr const char* kName = "comma";

    CommaLocale()
    {
        if (const char* old = std::getenv("LOCPATH")) m_oldPath = old;
        if (const char* old = std::setlocale(LC_ALL, nullptr)) m_oldLocale = old;
        m_dir = std::filesystem::temp_directory_path() / ("velorix-locale-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
        const auto source = m_dir / "comma.src";
        std::ofstream(source) << "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\n"
                                 "grouping 3;3\nEND LC_NUMERIC\n";
        const std::string command = "localedef -c -i '" + source.string() + "' -f ANSI_X3.4-1968 '" +
                                    (m_dir / kName).string() + "' >/dev/null 2>&1";
        std::system(command.c_str());
        setenv("LOCPATH", m_dir.c_str(), 1);
        m_available = std::setlocale(LC_NUMERIC, kName) != nullptr;
        std::setlocale(LC_NUMERIC, "C");
    }
    ~CommaLocale()
    {
        std::setlocale(LC_ALL, m_oldLocale.c_str());
        if (m_oldPath)
            setenv("LOCPATH", m_oldPath->c_str(), 1);
        else
            unsetenv("LOCPATH");
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool available() const { return m_available; }

private:
    std::filesystem::path m_dir;
    std::optional<std::string> m_oldPath;
    std::string m_oldLocale = "C";
    bool m_available = false;
};
