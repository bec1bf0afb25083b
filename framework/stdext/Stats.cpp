/*
 * Records timing samples per type and name and turns them into text reports, either in padded
 * columns or as fields separated by '|'. A sample with a valid type is added, under the lock, to
 * the calls and total of its name; one above SlowThreshold also enters its type's slow list.
 * Clearing a table advances the type's generation, which tells a kept EntryCache that its pointer
 * is stale. The widget report runs without that lock and depends on its order: reset the marks,
 * walk the tree to set them, then count by mark.
 */
#include <framework/stdext/Stats.h>

#include <framework/stdext/timing.h>

#include <algorithm>
#include <map>

// Constructed before any other static object so that their constructors may already record samples.
Stats g_stats __attribute__((init_priority(101)));

namespace {

void appendRight(std::string& out, std::string_view text, size_t width)
{
    // The test also guards the subtraction, which would wrap for text longer than the column. Such
    // text is appended whole and pushes the rest of the row to the right.
    if (text.size() < width)
        out.append(width - text.size(), ' ');
    out.append(text);
}

void appendRight(std::string& out, uint64 value, size_t width) { appendRight(out, std::to_string(value), width); }

// Pretty rows cut the name to 45 characters; the next column fills up to column 50.
constexpr size_t NameWidth = 45;
constexpr size_t FirstColumnEnd = 50;

// The result points into the given string, so it must not outlive it.
std::string_view shownName(const std::string& name) { return std::string_view(name).substr(0, NameWidth); }

} // namespace

// Needs m_lock held by the caller. The reference stays good until the type's table is cleared.
Stats::Entry& Stats::entry(TypeRecord& record, std::string_view name)
{
    // The table's transparent hash lets a string_view be looked up directly; a std::string is
    // built only for a name seen for the first time.
    auto it = record.table.find(name);
    if (it == record.table.end())
        it = record.table.emplace(std::string(name), Entry{}).first;
    return it->second;
}

void Stats::pushSlow(TypeRecord& record, StatsSample&& sample)
{
    // The check comes before the push, so a full list settles at SlowListLimit + 1 samples, 10001,
    // with the oldest one dropped for each new one.
    if (record.slow.size() > SlowListLimit)
        record.slow.pop_front();
    record.slow.push_back(std::move(sample));
}

void Stats::add(int type, StatsSample sample)
{
    if (!validType(type))
        return;
    std::lock_guard lock(m_lock);
    TypeRecord& record = m_types[type];
    // The name must be looked up before pushSlow below moves the sample away.
    Entry& e = entry(record, sample.name);
    e.calls += 1;
    e.total += sample.time;
    if (sample.time > SlowThreshold)
        pushSlow(record, std::move(sample));
}

void Stats::add(int type, uint64 micros, std::string_view name, std::string_view description)
{
    if (!validType(type))
        return;
    std::lock_guard lock(m_lock);
    TypeRecord& record = m_types[type];
    Entry& e = entry(record, name);
    e.calls += 1;
    e.total += micros;
    // The strings are built only for a slow sample. The comparison is strict: 1000 microseconds
    // stays out of the list, 1001 enters it.
    if (micros > SlowThreshold)
        pushSlow(record, StatsSample{micros, std::string(name), std::string(description)});
}

// A cache must be kept for one type and one name. The generation is compared with that of the
// given type alone, so a cache filled under another type or name could match and count into the
// wrong entry.
void Stats::add(int type, uint64 micros, std::string_view name, EntryCache& cache)
{
    if (!validType(type))
        return;
    std::lock_guard lock(m_lock);
    TypeRecord& record = m_types[type];
    // The usual sample, of a name looked up already, takes no register the rest needs.
    if (cache.generation != record.generation || micros > SlowThreshold) [[unlikely]] {
        addLocked(record, micros, name, cache);
        return;
    }
    cache.entry->calls += 1;
    cache.entry->total += micros;
}

void Stats::addLocked(TypeRecord& record, uint64 micros, std::string_view name, EntryCache& cache)
{
    // A new cache holds generation 0 while a record starts at 1, so the first use looks the name
    // up. A slow sample with a current cache skips this step and keeps its entry.
    if (cache.generation != record.generation) {
        cache.entry = &entry(record, name);
        cache.generation = record.generation;
    }
    cache.entry->calls += 1;
    cache.entry->total += micros;
    if (micros > SlowThreshold)
        pushSlow(record, StatsSample{micros, std::string(name), {}});
}

// Restarts the period that get() measures its Cpu column against. The slow list is kept; clearSlow
// empties that.
void Stats::clear(int type)
{
    if (!validType(type))
        return;
    std::lock_guard lock(m_lock);
    m_types[type].start = stdext::micros();
    m_types[type].table.clear();
    // Has to change under the same lock as the clearing: cached adds compare it before they follow
    // a pointer into the table just emptied.
    ++m_types[type].generation;
}

void Stats::clearAll()
{
    std::lock_guard lock(m_lock);
    for (TypeRecord& record : m_types) {
        record.table.clear();
        ++record.generation;
        record.slow.clear();
    }
    m_sleepTime.store(0, std::memory_order_relaxed);
}

void Stats::clearSlow(int type)
{
    if (!validType(type))
        return;
    std::lock_guard lock(m_lock);
    m_types[type].slow.clear();
}

size_t Stats::slowCount(int type)
{
    if (!validType(type))
        return 0;
    std::lock_guard lock(m_lock);
    return m_types[type].slow.size();
}

// Rows are sorted by total time, largest first. The lock is held to the end because the rows point
// at names inside the table.
std::string Stats::get(int type, int limit, bool pretty)
{
    if (!validType(type))
        return {};
    std::lock_guard lock(m_lock);
    const TypeRecord& record = m_types[type];

    uint64 sum = 0;
    for (const auto& [name, e] : record.table)
        sum += e.total;
    const int64 now = stdext::micros();
    const int64 elapsed = now - record.start;
    // A clock stepping backwards must not turn into a huge unsigned divisor.
    if (record.table.empty() || sum == 0 || elapsed <= 0)
        return {};

    std::vector<std::pair<const std::string*, Entry>> rows;
    rows.reserve(record.table.size());
    for (const auto& [name, e] : record.table)
        rows.emplace_back(&name, e);
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second.total > b.second.total; });

    std::string out;
    if (pretty) {
        out += "Function";
        // "Function" has 8 characters, so a width of 42 ends this heading at column 50, where the
        // rows end their first number.
        appendRight(out, "Calls", 42);
        appendRight(out, "Time (ms)", 10);
        appendRight(out, "Time (%)", 10);
        appendRight(out, "Cpu (%)", 10);
        out += '\n';
    } else {
        out += "Stats|" + std::to_string(type) + '|' + std::to_string(limit) + '|' + std::to_string(now) + '|' +
               std::to_string(sum) + '|' + std::to_string(elapsed) + '\n';
    }
    if (limit < 0)
        return out;

    // One row more than the limit is written: 0 gives one row, 9 gives ten. A negative limit has
    // already returned with the header alone, so the cast cannot wrap.
    const size_t maxRows = static_cast<size_t>(limit) + 1;
    for (size_t i = 0; i < rows.size() && i < maxRows; ++i) {
        const std::string& name = *rows[i].first;
        const Entry& e = rows[i].second;
        if (pretty) {
            const std::string_view shown = shownName(name);
            out += shown;
            // The shown name has at most 45 characters, so the width left is at least 5 and the
            // subtraction cannot wrap.
            appendRight(out, static_cast<uint64>(e.calls), FirstColumnEnd - shown.size());
            appendRight(out, e.total / 1000, 10);
            // Whole percent, rounded down: a total of 1500 out of a sum of 4000 gives 37. The sum
            // is not zero here, as that case returned early.
            appendRight(out, e.total * 100 / sum, 10);
            appendRight(out, e.total * 100 / static_cast<uint64>(elapsed), 10);
        } else {
            out += name + '|' + std::to_string(e.calls) + '|' + std::to_string(e.total);
        }
        out += '\n';
    }
    return out;
}

std::string Stats::getSlow(int type, int limit, unsigned minMillis, bool pretty)
{
    if (!validType(type))
        return {};
    std::lock_guard lock(m_lock);
    const TypeRecord& record = m_types[type];

    std::string out;
    if (pretty) {
        out += "Function";
        appendRight(out, "Time (ms)", 42);
        appendRight(out, "Extra description", 20);
        out += '\n';
    } else {
        out += "Slow|" + std::to_string(type) + '|' + std::to_string(limit) + '|' + std::to_string(minMillis) + '|' +
               std::to_string(stdext::micros()) + '\n';
    }
    if (limit < 0)
        return out;

    // Widened before multiplying: 5000000 ms is 5000000000 microseconds, more than 32 bits hold.
    const uint64 minMicros = static_cast<uint64>(minMillis) * 1000;
    const size_t maxRows = static_cast<size_t>(limit) + 1;
    size_t written = 0;
    // Walks from the newest sample to the oldest. Samples under the minimum are skipped without
    // using up the limit, which again allows one row more than its value.
    for (auto it = record.slow.rbegin(); it != record.slow.rend() && written < maxRows; ++it) {
        const StatsSample& sample = *it;
        if (sample.time < minMicros)
            continue;
        if (pretty) {
            const std::string_view shown = shownName(sample.name);
            out += shown;
            appendRight(out, sample.time / 1000, FirstColumnEnd - shown.size());
            appendRight(out, sample.description, 20);
        } else {
            out += sample.name + '|' + std::to_string(sample.time) + '|' + sample.description;
        }
        out += '\n';
        ++written;
    }
    return out;
}

void Stats::addWidget(StatsWidget* widget)
{
    m_widgetsCreated.add();
    // Only the pointer is kept, and the report calls through it, so a widget has to be removed
    // before it is destroyed.
    m_widgets.insert(widget);
}

void Stats::removeWidget(StatsWidget* widget)
{
    m_widgetsDestroyed.add();
    m_widgets.erase(widget);
}

std::string Stats::getWidgetsInfo(int limit, bool pretty)
{
    // Without a provider the root is null: no tree is written and every live widget counts as
    // unused.
    return getWidgetsInfo(limit, pretty, m_rootProvider ? m_rootProvider() : nullptr);
}

namespace {

struct WidgetNode
{
    StatsWidget* widget = nullptr;
    // Counts all nodes below this one, not the node itself.
    int descendants = 0;
    std::vector<WidgetNode> children;
};

// Marks every widget it reaches; a widget met twice (a broken tree) is not walked again.
WidgetNode buildTree(StatsWidget* widget, std::set<StatsWidget*>& visited)
{
    WidgetNode node;
    node.widget = widget;
    widget->statsSeen = true;
    // Entered before the children are walked, so a child that leads back to this widget ends the
    // recursion instead of looping.
    visited.insert(widget);
    std::vector<StatsWidget*> children;
    widget->statsChildren(children);
    for (StatsWidget* child : children) {
        if (!child || visited.count(child))
            continue;
        node.children.push_back(buildTree(child, visited));
        // The child itself plus all below it: a child with 3 descendants adds 4.
        node.descendants += 1 + node.children.back().descendants;
    }
    return node;
}

void writeTree(std::string& out, const WidgetNode& node, int depth, int limit)
{
    // The limit is a depth here, not a number of rows. A node needs at least 50 descendants to be
    // shown; stopping at a smaller one loses nothing, since no child has more descendants than its
    // parent.
    if (depth >= limit || node.descendants <= 49)
        return;
    out.append(static_cast<size_t>(depth), '-');
    out += node.widget->statsId() + '|' + std::to_string(node.descendants) + '\n';
    for (const WidgetNode& child : node.children)
        writeTree(out, child, depth + 1, limit);
}

struct SourceCount
{
    int widgets = 0;
    int64 uses = 0;
};

void writeSourceTable(std::string& out, const std::map<std::string, SourceCount>& table, int minWidgets, int limit)
{
    std::vector<std::pair<const std::string*, SourceCount>> rows;
    for (const auto& [source, count] : table)
        if (count.widgets >= minWidgets)
            rows.emplace_back(&source, count);
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        if (a.second.widgets != b.second.widgets)
            return a.second.widgets > b.second.widgets;
        // Equal counts are ordered by source name, descending. Names are unique map keys, so the
        // order is fully determined.
        return *a.first > *b.first;
    });
    for (size_t i = 0; i < rows.size(); ++i) {
        // The first row is written whatever the limit: 0 gives one row, 5 gives five.
        if (i > 0 && static_cast<int64>(i) >= limit)
            break;
        out += *rows[i].first + '|' + std::to_string(rows[i].second.widgets) + '|' +
               std::to_string(rows[i].second.uses) + '\n';
    }
}

// The widgets of each source, and those of them that the tree does not hold. Every widget in the tree is
// counted with the one reference the tree holds of it while the report is made.
struct SourceCounts
{
    std::map<std::string, SourceCount> all;
    std::map<std::string, SourceCount> unused;
    int unusedCount = 0;
};

// Reads the marks left by buildTree, so it must run after the walk.
SourceCounts countSources(const std::set<StatsWidget*>& widgets)
{
    SourceCounts counts;
    for (StatsWidget* widget : widgets) {
        // A widget in the tree with a reference count of 2 is reported with 3 uses.
        const int uses = widget->statsRefCount() + (widget->statsSeen ? 1 : 0);
        SourceCount& a = counts.all[widget->statsSource()];
        a.widgets += 1;
        a.uses += uses;
        if (!widget->statsSeen) {
            SourceCount& u = counts.unused[widget->statsSource()];
            u.widgets += 1;
            u.uses += uses;
            ++counts.unusedCount;
        }
    }
    return counts;
}

// "Label: alive (destroyed/created[/unused])" pretty, "alive|destroyed|created[|unused]" plain.
std::string counterLine(const char* label, const Stats::Counter& createdCount,
                        const Stats::Counter& destroyedCount, const int* unusedWidgets, bool pretty)
{
    const int64 created = createdCount.get();
    const int64 destroyed = destroyedCount.get();
    const std::string alive = std::to_string(created - destroyed);
    std::string text;
    if (pretty) {
        text = label + alive + " (" + std::to_string(destroyed) + '/' + std::to_string(created);
        if (unusedWidgets)
            text += '/' + std::to_string(*unusedWidgets);
        text += ')';
    } else {
        text = alive + '|' + std::to_string(destroyed) + '|' + std::to_string(created);
        if (unusedWidgets)
            text += '|' + std::to_string(*unusedWidgets);
    }
    return text + '\n';
}

} // namespace

std::string Stats::getWidgetsInfo(int limit, bool pretty, StatsWidget* root)
{
    // Marks from an earlier report would hide widgets that have left the tree since.
    for (StatsWidget* widget : m_widgets)
        widget->statsSeen = false;

    WidgetNode tree;
    if (root) {
        std::set<StatsWidget*> visited;
        tree = buildTree(root, visited);
    }
    const SourceCounts counts = countSources(m_widgets);

    std::string out;
    out += counterLine("Widgets: ", m_widgetsCreated, m_widgetsDestroyed, &counts.unusedCount, pretty);
    out += counterLine("Textures: ", m_texturesCreated, m_texturesDestroyed, nullptr, pretty);
    out += counterLine("Creatures: ", m_creaturesCreated, m_creaturesDestroyed, nullptr, pretty);
    out += counterLine("Things: ", m_thingsCreated, m_thingsDestroyed, nullptr, pretty);

    out += "Active widgets (Widget|Childerns)\n";
    if (root)
        writeTree(out, tree, 0, limit);

    out += pretty ? "\n\nAll Widgets (Source|Widgets|UseCount)\n\n" : "AllWidgets|Source|Widgets|UseCount\n";
    // Sources with fewer than 21 widgets are left out here, while the unused table below, with a
    // minimum of 0, takes every source.
    writeSourceTable(out, counts.all, 21, limit);
    out += pretty ? "\n\nUnused Widgets (Source|Widgets|UseCount)\n\n" : "UnusedWidgets|Source|Widgets|UseCount\n";
    writeSourceTable(out, counts.unused, 0, limit);
    return out;
}
