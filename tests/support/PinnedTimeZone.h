#pragma once

// Local time as a test fixes it: the TZ variable and the C locale's time names for the object's life,
// both restored afterwards. `zone` is a POSIX TZ value ("XYZ-3" is three hours east of UTC, no summer time).
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

class PinnedTimeZone
{
public:
    explicit PinnedTimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ")) m_oldZone = old;
        if (const char* old = std::setlocale(LC_TIME, nullptr)) m_oldLocale = old;
        setenv("TZ", zone, 1);
        tzset();
        std::setlocale(LC_TIME, "C");
    }
    ~PinnedTimeZone()
    {
        if (m_oldZone)
            setenv("TZ", m_oldZone->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        std::setlocale(LC_TIME, m_oldLocale.c_str());
    }
    PinnedTimeZone(const PinnedTimeZone&) = delete;
    PinnedTimeZone& operator=(const PinnedTimeZone&) = delete;

private:
    std::optional<std::string> m_oldZone;
    std::string m_oldLocale = "C";
};
