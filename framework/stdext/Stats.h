#pragma once

// Built-in profiler (g_stats): per-type tables of calls and total microseconds per name, bounded
// lists of slow samples, object counters and the live-widget report. Any thread may add samples and
// read reports (one lock over the type records). The widget set is touched without the lock and only
// from the logic thread, where widgets are created and destroyed. Times are microseconds.
#include <framework/stdext/spin_lock.h>
#include <framework/stdext/types.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// One measurement. Built by the measuring code, owned by Stats once added.
struct StatsSample
{
    uint64 time = 0; // microseconds
    std::string name;
    std::string description;
};

// What the live-widget report needs of a widget. UIWidget derives from it; the report walks the
// tree from the root that the UI manager hands over (setRootWidgetProvider).
class StatsWidget
{
public:
    virtual const std::string& statsId() const = 0;
    // Where the widget was created (the Lua source location).
    virtual const std::string& statsSource() const = 0;
    virtual int statsRefCount() const = 0;
    // Appends the children in order.
    virtual void statsChildren(std::vector<StatsWidget*>& out) const = 0;

    // Written and read only by Stats::getWidgetsInfo.
    bool statsSeen = false;

protected:
    ~StatsWidget() = default;
};

class Stats
{
public:
    struct Entry
    {
        int32 calls = 0;
        uint64 total = 0; // microseconds
    };
    // The entry of a name that one caller records over and over, kept by that caller: add() then
    // finds it without hashing the name, and looks the name up again after the type was cleared.
    struct EntryCache
    {
        Entry* entry = nullptr;
        uint64 generation = 0; // the type's clearing generation the entry belongs to
    };

    // A count bumped wherever objects come and go, nearly always on one thread: the first thread to
    // count owns it and adds with a plain store (maps make and drop things by the thousand, and a locked
    // add in each would cost more than the rest of the bookkeeping); other threads add atomically to
    // a part of their own. Reads sum both. Wider than an int: a long run passes 2^31 things made (a walk
    // counts the things of every square it leaves and of every one it reaches).
    class Counter
    {
    public:
        void add(int64 n = 1) noexcept
        {
            const void* const me = &t_threadMark;
            const void* owner = m_owner.load(std::memory_order_relaxed);
            if (owner == me || (owner == nullptr && m_owner.compare_exchange_strong(owner, me)))
                m_owned.store(m_owned.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
            else
                m_shared.fetch_add(n, std::memory_order_relaxed);
        }
        int64 get() const noexcept
        {
            return m_owned.load(std::memory_order_relaxed) + m_shared.load(std::memory_order_relaxed);
        }

    private:
        // A thread is known by the address of its own mark: cheaper than asking for its id.
        static inline thread_local char t_threadMark;
        std::atomic<const void*> m_owner{nullptr};
        std::atomic<int64> m_owned{0};
        std::atomic<int64> m_shared{0};
    };

    static constexpr int TypeCount = 7;
    static constexpr uint64 SlowThreshold = 1000; // samples above it enter the slow list
    static constexpr size_t SlowListLimit = 10000; // dropped from the front once more are held

    // Out-of-range types are ignored by every operation (reports give the empty text).
    void add(int type, StatsSample sample);
    void add(int type, uint64 micros, std::string_view name, std::string_view description = {});
    // The same with an empty description, the name's entry found through the cache.
    void add(int type, uint64 micros, std::string_view name, EntryCache& cache);
    void add(int type, std::string_view name, std::string_view description, uint64 micros)
    {
        add(type, micros, name, description);
    }

    int types() const { return TypeCount; }
    void clear(int type);
    void clearAll();
    void clearSlow(int type);

    std::string get(int type, int limit, bool pretty);
    std::string getSlow(int type, int limit, unsigned minMillis, bool pretty);

    int64 getSleepTime() const { return static_cast<int64>(m_sleepTime.load(std::memory_order_relaxed)); }
    void addSleepTime(uint64 micros) { m_sleepTime.fetch_add(micros, std::memory_order_relaxed); }
    void resetSleepTime() { m_sleepTime.store(0, std::memory_order_relaxed); }

    // Live widgets (logic thread only).
    void addWidget(StatsWidget* widget);
    void removeWidget(StatsWidget* widget);
    void setRootWidgetProvider(std::function<StatsWidget*()> provider) { m_rootProvider = std::move(provider); }
    std::string getWidgetsInfo(int limit, bool pretty);
    std::string getWidgetsInfo(int limit, bool pretty, StatsWidget* root);

    // Object counters: created and destroyed on either thread.
    void addTexture() { m_texturesCreated.add(); }
    void removeTexture() { m_texturesDestroyed.add(); }
    void addThing() { m_thingsCreated.add(); }
    void removeThing() { m_thingsDestroyed.add(); }
    // Many at once: a map's clean keeps whole stacks of items out of the world and back.
    void addThings(size_t n) { m_thingsCreated.add(int64(n)); }
    void removeThings(size_t n) { m_thingsDestroyed.add(int64(n)); }
    void addCreature() { m_creaturesCreated.add(); }
    void removeCreature() { m_creaturesDestroyed.add(); }

    // Inspection for tests and tools.
    size_t slowCount(int type);
    size_t liveWidgetCount() const { return m_widgets.size(); }

private:
    struct StringHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    struct TypeRecord
    {
        // Node based: an entry stays where it is until the table is cleared.
        std::unordered_map<std::string, Entry, StringHash, std::equal_to<>> table;
        std::deque<StatsSample> slow; // oldest first
        int64 start = 0;              // microseconds, set by clear
        uint64 generation = 1;        // counts the clearings of the table, for EntryCache
    };

    static bool validType(int type) { return type >= 0 && type < TypeCount; }
    Entry& entry(TypeRecord& record, std::string_view name);
    void pushSlow(TypeRecord& record, StatsSample&& sample);
    // The cached add's other cases (a name to look up, a slow sample), with the lock held.
    [[gnu::noinline]] void addLocked(TypeRecord& record, uint64 micros, std::string_view name, EntryCache& cache);

    std::atomic<uint64> m_sleepTime{0};
    TypeRecord m_types[TypeCount];
    // The lock over the type records: samples are added from every script callback and every event, and
    // hold it for a few stores; a report being written holds it longest.
    stdext::spin_lock m_lock;

    std::set<StatsWidget*> m_widgets;
    std::function<StatsWidget*()> m_rootProvider;
    Counter m_widgetsCreated;
    Counter m_widgetsDestroyed;
    Counter m_texturesCreated;
    Counter m_texturesDestroyed;
    Counter m_thingsCreated;
    Counter m_thingsDestroyed;
    Counter m_creaturesCreated;
    Counter m_creaturesDestroyed;
};

extern Stats g_stats;
