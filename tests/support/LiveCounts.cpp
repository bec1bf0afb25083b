/*
 * Looks up the kind's line in the text of the statistics' report and parses the number behind its
 * label.
 */
#include <support/LiveCounts.h>

#include <cstdlib>
#include <framework/stdext/Stats.h>
#include <gtest/gtest.h>
#include <string>

int liveCount(std::string_view kind)
{
    // Each line of the report starts with its label.
    const std::string info = "\n" + g_stats.getWidgetsInfo(0, true, nullptr);
    // The leading newline keeps a kind from matching the tail of a longer label.
    const std::string label = "\n" + std::string(kind) + ": ";
    const size_t at = info.find(label);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no count of " << kind << " in" << info;
        return -1;
    }
    return std::atoi(info.c_str() + at + label.size());
}
