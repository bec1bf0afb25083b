/*
 * Checks the profiling statistics: samples summed per type and name, the list of slow samples,
 * object counters and the widget report. Samples enter through add, directly, through an entry
 * cache or from a ProfileScope, and come out as text, either split by bars or laid out in columns.
 * The tests compare that text, so they pin the report format as well as the sums. Times go in as
 * microseconds. FakeWidget supplies the tree that the widget report walks.
 */
#include <framework/stdext/ProfileScope.h>
#include <framework/stdext/Stats.h>
#include <framework/stdext/timing.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <sstream>
#include <thread>

using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Splits a report at its line ends. The last line end adds no empty element, and an empty report
// gives an empty list, so sizes count the header plus the rows.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

} // namespace

TEST(Stats, SlowListTakesSamplesAboveOneMillisecondAndDropsTheOldest)
{
    Stats stats;
    stats.add(1, 1000, "edge");
    // Exactly 1000 µs is not slow yet, 1001 is.
    stats.add(1, 1001, "slow");
    EXPECT_EQ(stats.slowCount(1), 1u);
    EXPECT_EQ(lines(stats.get(1, 10, false)).size(), 3u) << "both samples are counted in the table";

    // With the 1001 µs sample already listed, these fill the list to 10001 entries.
    for (int i = 0; i < 10000; ++i)
        stats.add(1, 2000, "slow", "sample " + std::to_string(i));
    EXPECT_EQ(stats.slowCount(1), 10001u);
    // The list is full, so this one pushes out the oldest and the count stays.
    stats.add(1, 2000, "slow", "newest");
    EXPECT_EQ(stats.slowCount(1), 10001u);

    // Newest first: the last row is now the first of the loop, the 1001 µs sample is gone.
    const auto rows = lines(stats.getSlow(1, 20000, 0, false));
    // One header and 10001 samples.
    ASSERT_EQ(rows.size(), 10002u);
    EXPECT_EQ(rows[1], "slow|2000|newest");
    EXPECT_EQ(rows.back(), "slow|2000|sample 0");
}

TEST(Stats, OutOfRangeTypesAreIgnored)
{
    Stats stats;
    // The types are 0 to 6, so 7 is the first one too high. Both forms of add, both clears and
    // both reports must take such a number without effect.
    for (int type : {-1, 7, 1000}) {
        stats.add(type, 5000, "x");
        stats.add(type, StatsSample{5000, "x", ""});
        stats.clear(type);
        stats.clearSlow(type);
        EXPECT_EQ(stats.get(type, 10, true), "");
        EXPECT_EQ(stats.getSlow(type, 10, 0, true), "");
    }
    EXPECT_EQ(stats.types(), 7);
}

TEST(Stats, SummaryRowsAndLimits)
{
    Stats stats;
    EXPECT_EQ(stats.get(3, 10, true), "") << "no entries";
    // A sample of 0 µs is recorded, as the row "free|1|0" below shows, but a report needs a sum
    // above zero.
    stats.add(3, 0, "free");
    EXPECT_EQ(stats.get(3, 10, true), "") << "sum 0";

    stats.add(3, 3000, "middle");
    stats.add(3, 9000, "largest");
    stats.add(3, 9000, "largest");
    stats.add(3, 500, "small");

    // The sum is 0 + 3000 + 2 * 9000 + 500 = 21500 and covers all entries, whatever the limit. The
    // other two numbers are matched only as digits.
    const std::regex header(R"(Stats\|3\|(-?\d+)\|(\d+)\|21500\|(\d+))");
    struct Case
    {
        int limit;
        std::vector<std::string> rows;
    };
    // A limit of n shows up to n + 1 rows, largest sum first, so 0 still gives one row and only a
    // negative limit gives none.
    const Case cases[] = {
        {-1, {}},
        {0, {"largest|2|18000"}},
        {1, {"largest|2|18000", "middle|1|3000"}},
        {10, {"largest|2|18000", "middle|1|3000", "small|1|500", "free|1|0"}},
    };
    for (const auto& c : cases) {
        const auto out = lines(stats.get(3, c.limit, false));
        ASSERT_FALSE(out.empty());
        std::smatch m;
        ASSERT_TRUE(std::regex_match(out[0], m, header)) << out[0];
        EXPECT_EQ(m[1], std::to_string(c.limit));
        EXPECT_EQ(std::vector<std::string>(out.begin() + 1, out.end()), c.rows) << "limit " << c.limit;
    }

    stats.clear(3);
    EXPECT_EQ(stats.get(3, 10, false), "") << "nothing recorded since the clear";
}

TEST(Stats, PrettyRowsCutLongNames)
{
    Stats stats;
    const std::string longName(60, 'n');
    stats.add(2, 4000, longName);
    // Two calls of 4000 µs make 8 ms out of 10 ms in all, hence 80 percent; "short" has the other
    // 2 ms and 20 percent.
    stats.add(2, 4000, longName);
    stats.add(2, 2000, "short");

    const auto out = lines(stats.get(2, 5, true));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], "Function                                     Calls Time (ms)  Time (%)   Cpu (%)");
    // 45 characters of the name, the calls in the 5 left, then ms and share of the sum.
    EXPECT_THAT(out[1], StartsWith(std::string(45, 'n') + "    2         8        80"));
    // Name and calls share 50 columns: 5 letters, 44 blanks and the 1.
    EXPECT_THAT(out[2], StartsWith("short" + std::string(44, ' ') + "1         2        20"));
    // The Cpu column is checked by its width alone.
    EXPECT_EQ(out[1].size(), 80u);
    EXPECT_EQ(out[2].size(), 80u);
}

TEST(Stats, SlowReportFiltersByMinimumNewestFirst)
{
    Stats stats;
    EXPECT_EQ(stats.getSlow(4, 10, 0, true), "Function                                 Time (ms)   Extra description\n")
        << "the header comes without rows";

    // The minimum is given in milliseconds, so with 5 this sample falls short by a single
    // microsecond and the next one just passes.
    stats.add(4, 4999, "g_app:onRun", "a");
    stats.add(4, 5000, "g_app:onRun", "b");
    stats.add(4, 7000, "g_game:onTextMessage", "c");
    stats.add(4, 12000, std::string(50, 'w'), "d");

    auto plain = lines(stats.getSlow(4, 10, 5, false));
    ASSERT_EQ(plain.size(), 4u);
    EXPECT_TRUE(std::regex_match(plain[0], std::regex(R"(Slow\|4\|10\|5\|\d+)"))) << plain[0];
    EXPECT_EQ(plain[1], std::string(50, 'w') + "|12000|d");
    EXPECT_EQ(plain[2], "g_game:onTextMessage|7000|c");
    EXPECT_EQ(plain[3], "g_app:onRun|5000|b");

    EXPECT_EQ(lines(stats.getSlow(4, 0, 5, false)).size(), 2u) << "limit 0 gives one row";
    EXPECT_EQ(lines(stats.getSlow(4, -1, 0, false)).size(), 1u) << "negative limit gives the header only";

    // Limit 1 allows two rows. The minimum of 6 ms lets only "d" and "c" through.
    const auto pretty = lines(stats.getSlow(4, 1, 6, true));
    ASSERT_EQ(pretty.size(), 3u);
    // The name is cut to 45 characters and the time ends in column 50, as in the summary's
    // columns.
    EXPECT_EQ(pretty[1], std::string(45, 'w') + "   12" + std::string(19, ' ') + "d");
    EXPECT_EQ(pretty[2], "g_game:onTextMessage" + std::string(29, ' ') + "7" + std::string(19, ' ') + "c");
}

TEST(Stats, EntryCachesCountWithTheirNameAndFollowClearing)
{
    Stats stats;
    Stats::EntryCache cache;
    // The first add through the cache ties it to this type and name; adds with and without it must
    // end up in one entry, 10 + 20 + 1500 = 1530.
    stats.add(4, 10, "g_game:onPing", cache);
    stats.add(4, 20, "g_game:onPing");
    stats.add(4, 1500, "g_game:onPing", cache);
    EXPECT_THAT(stats.get(4, 10, false), HasSubstr("\ng_game:onPing|3|1530\n"));
    EXPECT_EQ(stats.slowCount(4), 1u) << "a slow sample through a cache is kept too";

    // The plus sign turns each lambda into a plain function pointer, because the list needs
    // elements of one type.
    for (const auto clear : {+[](Stats& s) { s.clear(4); }, +[](Stats& s) { s.clearAll(); }}) {
        clear(stats);
        // A report of the microsecond of the clear is empty.
        for (const ticks_t cleared = stdext::micros(); stdext::micros() == cleared;) {
        }
        // The cache was filled before the clear. It must lead to a fresh entry with one call of 7
        // µs, not to the old sums.
        stats.add(4, 7, "g_game:onPing", cache);
        EXPECT_THAT(stats.get(4, 10, false), HasSubstr("\ng_game:onPing|1|7\n"));
    }
}

TEST(Stats, ClearingKeepsWhatThePartsAskFor)
{
    Stats stats;
    stats.add(1, 5000, "a");
    stats.add(2, 5000, "b");
    stats.addSleepTime(70);

    // Clears the table of type 1 only; its slow list, type 2 and the sleep time stay until they
    // are cleared below.
    stats.clear(1);
    EXPECT_EQ(stats.slowCount(1), 1u) << "clear keeps the slow list";
    stats.clearSlow(1);
    EXPECT_EQ(stats.slowCount(1), 0u);

    EXPECT_EQ(stats.getSleepTime(), 70);
    stats.clearAll();
    EXPECT_EQ(stats.get(2, 10, false), "");
    EXPECT_EQ(stats.slowCount(2), 0u);
    EXPECT_EQ(stats.getSleepTime(), 0);
}

TEST(Stats, ProfileScopeRecordsIntoTheGlobalStatsAlsoWhenUnwinding)
{
    // The global object is shared with all code in the process, so type 0 is emptied before the
    // test and again after it.
    g_stats.clear(0);
    {
        ProfileScope scope(0, "ScopeTest::normal");
    }
    try {
        // The exception leaves this block before its normal end, so only the destructor can record
        // the sample.
        ProfileScope scope(0, "ScopeTest::thrown", "while failing");
        throw std::runtime_error("fail");
    } catch (const std::runtime_error&) {
    }
    const std::string report = g_stats.get(0, 10, false);
    // The leading line end ties the match to the start of a row, and the time is left open because
    // it varies.
    EXPECT_THAT(report, HasSubstr("\nScopeTest::normal|1|"));
    EXPECT_THAT(report, HasSubstr("\nScopeTest::thrown|1|"));
    g_stats.clear(0);
}

TEST(Stats, ConcurrentSamplesAndCountersLoseNothing)
{
    Stats stats;
    constexpr int PerThread = 100000;
    // Each thread adds a texture before it removes one, and removes one in every second round.
    auto work = [&] {
        for (int i = 0; i < PerThread; ++i) {
            stats.add(3, 1, "event");
            stats.addTexture();
            if (i % 2)
                stats.removeTexture();
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();

    // Two threads with 100000 samples of 1 µs each.
    EXPECT_EQ(lines(stats.get(3, 0, false))[1], "event|200000|200000");
    // The texture line reads active, removed, added: 200000 added less 100000 removed.
    EXPECT_THAT(stats.getWidgetsInfo(0, false, nullptr), HasSubstr("0|0|0|0\n100000|100000|200000\n"));
}

TEST(Stats, ObjectCountersGoPastTheIntRange)
{
    // A walk counts every thing of the squares it leaves and of those it reaches: a long run's counts
    // pass 2^31.
    Stats stats;
    // One more than INT32_MAX makes 2147483648 added, which a 32-bit int cannot hold; after the
    // removal one thing is active.
    stats.addThings(INT32_MAX);
    stats.addThing();
    stats.removeThings(INT32_MAX);
    EXPECT_THAT(stats.getWidgetsInfo(0, false, nullptr), HasSubstr("\n1|2147483647|2147483648\nActive"));
}

TEST(Stats, ReportsWrittenWhileSamplesArriveLoseNothing)
{
    // A report holds the records' lock for a while: samples added meanwhile wait for it and count.
    Stats stats;
    constexpr int Samples = 20000;
    for (int i = 0; i < 200; ++i)
        stats.add(3, 2000, "row " + std::to_string(i)); // rows to sort, slow samples to list
    std::atomic<bool> done{false};
    std::thread adder([&] {
        for (int i = 0; i < Samples; ++i)
            stats.add(3, i % 4 ? 1 : 1500, "event");
        done = true;
    });
    int reports = 0;
    // At least one report is written even if the adder finishes first. The 200 rows added
    // beforehand keep every report from being empty, and the table alternates between both
    // formats.
    while (!done || reports == 0) {
        EXPECT_FALSE(stats.get(3, 1000, reports % 2 == 0).empty());
        EXPECT_FALSE(stats.getSlow(3, 1000, 0, false).empty());
        ++reports;
    }
    adder.join();
    // Every fourth sample takes 1500 µs and the others 1, so 5000 * 1500 + 15000 = 7515000.
    const int total = Samples / 4 * 1500 + Samples / 4 * 3;
    EXPECT_THAT(stats.get(3, 1000, false),
                HasSubstr("\nevent|" + std::to_string(Samples) + '|' + std::to_string(total) + '\n'));
    // The 200 rows of 2000 µs and the 5000 samples of 1500 µs are slow, 5200 together.
    EXPECT_EQ(stats.slowCount(3), 200u + Samples / 4);
}

namespace {

// Stand-in for the UI toolkit's widget: registers with a Stats object as the widget does.
class FakeWidget final : public StatsWidget
{
public:
    FakeWidget(Stats& stats, std::string id, std::string source, int refs = 1)
        : m_stats(stats), m_id(std::move(id)), m_source(std::move(source)), m_refs(refs)
    {
        // Registers last, when all members are set, since the report later calls back through this
        // pointer.
        m_stats.addWidget(this);
    }
    // Must unregister, or the Stats object would keep a pointer to a dead widget. The Stats object
    // therefore has to outlive its widgets.
    ~FakeWidget() { m_stats.removeWidget(this); }

    const std::string& statsId() const override { return m_id; }
    const std::string& statsSource() const override { return m_source; }
    int statsRefCount() const override { return m_refs; }
    void statsChildren(std::vector<StatsWidget*>& out) const override
    {
        // Hands out plain pointers without ownership; an emptied slot would be passed on as null.
        for (const auto& child : children)
            out.push_back(child.get());
    }

    // Owns the subtree: destroying a widget destroys its children, and each of them unregisters
    // itself.
    std::vector<std::unique_ptr<FakeWidget>> children;

private:
    Stats& m_stats;
    std::string m_id, m_source;
    int m_refs;
};

} // namespace

TEST(Stats, WidgetReportWalksTheTreeAndListsUnusedWidgets)
{
    Stats stats;
    FakeWidget root(stats, "root", "root.lua:1");
    auto* panel = root.children.emplace_back(std::make_unique<FakeWidget>(stats, "panel", "panel.lua:1")).get();
    for (int i = 0; i < 60; ++i)
        panel->children.push_back(std::make_unique<FakeWidget>(stats, "item", "items.lua:7"));
    // Created but never attached under the root; exactly 20 from one source stays out of "all".
    std::vector<std::unique_ptr<FakeWidget>> loose;
    for (int i = 0; i < 20; ++i)
        loose.push_back(std::make_unique<FakeWidget>(stats, "loose", "loose.lua:2", 3));
    loose.push_back(std::make_unique<FakeWidget>(stats, "lost", "lost.lua:9"));
    { FakeWidget gone(stats, "gone", "gone.lua:1"); }
    stats.addThing();
    stats.addCreature();
    stats.addCreature();
    stats.removeCreature();

    // 84 widgets were created: root, panel, 60 items, 20 "loose", "lost" and "gone". One is
    // destroyed, 83 are left, and 21 of those are not under the root. The next lines count
    // textures, creatures and things as active, removed, added.
    const std::string counters = "83|1|84|21\n0|0|0\n1|1|2\n1|0|1\nActive widgets (Widget|Childerns)\n";
    struct Case
    {
        int limit;
        std::string tree, all, unused;
    };
    // The number in the tree counts all descendants, so root has 61: the panel and its 60 items.
    // In the unused list the last number sums the reference counts, 20 * 3 = 60 for "loose".
    const Case cases[] = {
        {0, "", "items.lua:7|60|120\n", "loose.lua:2|20|60\n"},
        {1, "root|61\n", "items.lua:7|60|120\n", "loose.lua:2|20|60\n"},
        {2, "root|61\n-panel|60\n", "items.lua:7|60|120\n", "loose.lua:2|20|60\nlost.lua:9|1|1\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stats.getWidgetsInfo(c.limit, false, &root),
                  counters + c.tree + "AllWidgets|Source|Widgets|UseCount\n" + c.all +
                      "UnusedWidgets|Source|Widgets|UseCount\n" + c.unused)
            << "limit " << c.limit;
    }

    // The same figures in the readable layout, with the active count in front and the others in
    // brackets.
    EXPECT_EQ(stats.getWidgetsInfo(2, true, &root),
              "Widgets: 83 (1/84/21)\nTextures: 0 (0/0)\nCreatures: 1 (1/2)\nThings: 1 (0/1)\n"
              "Active widgets (Widget|Childerns)\nroot|61\n-panel|60\n"
              "\n\nAll Widgets (Source|Widgets|UseCount)\n\nitems.lua:7|60|120\n"
              "\n\nUnused Widgets (Source|Widgets|UseCount)\n\nloose.lua:2|20|60\nlost.lua:9|1|1\n");

    // Detaching the panel turns its whole subtree into unused widgets; the tree is too small to show.
    auto detached = std::move(root.children.front());
    // The move left a null pointer in the list, which the report would otherwise receive as a
    // child.
    root.children.clear();
    const auto out = stats.getWidgetsInfo(5, false, &root);
    // The detached widgets are still alive, so the total stays 83, and all but the root are
    // unused.
    EXPECT_THAT(out, StartsWith("83|1|84|82\n"));
    EXPECT_THAT(out, HasSubstr("Childerns)\nAllWidgets"));
    EXPECT_THAT(out, HasSubstr("UnusedWidgets|Source|Widgets|UseCount\nitems.lua:7|60|60\nloose.lua:2|20|60\n"));
}
