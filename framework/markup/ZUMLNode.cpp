#include <framework/markup/ZUMLException.h>
#include <framework/markup/ZUMLNode.h>
#include <framework/markup/ZUMLWriter.h>

#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>

#include <algorithm>
#include <atomic>
#include <unordered_map>

namespace {

// Process-wide insertion counter; the first index handed out is 1.
std::atomic<uint64> g_insertionCounter{0};
// Bumped whenever a node's index or null flag changes, which invalidates every children() cache.
std::atomic<uint64> g_orderEpoch{1};

void bumpEpoch() { g_orderEpoch.fetch_add(1, std::memory_order_relaxed); }

} // namespace

// Most tags hold one node: keep the first inline and only the rest on the heap.
struct ZUMLNode::TagEntry
{
    explicit TagEntry(const std::string& t) : tag(t) {}

    size_t size() const { return first ? 1 + rest.size() : 0; }
    const ZUMLNodePtr& operator[](size_t i) const { return i == 0 ? first : rest[i - 1]; }
    void push_back(const ZUMLNodePtr& node)
    {
        if (!first)
            first = node;
        else
            rest.push_back(node);
    }
    void erase(size_t i)
    {
        if (i == 0) {
            if (rest.empty())
                first.reset();
            else {
                first = std::move(rest.front());
                rest.erase(rest.begin());
            }
        } else
            rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i - 1));
    }
    void clear()
    {
        first.reset();
        rest.clear();
    }

    std::string tag;
    ZUMLNodePtr first;
    std::vector<ZUMLNodePtr> rest;
};

struct ZUMLNode::TagIndex
{
    std::unordered_map<std::string, size_t> positions;
};

namespace {
// Past this many tags a node keeps a hash index instead of scanning its entries.
constexpr size_t indexThreshold = 12;
} // namespace

ZUMLNode::ZUMLNode() = default;
ZUMLNode::~ZUMLNode() = default;

ZUMLNode::TagEntry* ZUMLNode::findEntry(const std::string& tag) const
{
    if (m_tagIndex) {
        const auto it = m_tagIndex->positions.find(tag);
        return it == m_tagIndex->positions.end() ? nullptr : const_cast<TagEntry*>(&m_entries[it->second]);
    }
    for (const TagEntry& entry : m_entries) {
        if (entry.tag == tag)
            return const_cast<TagEntry*>(&entry);
    }
    return nullptr;
}

ZUMLNode::TagEntry& ZUMLNode::entryFor(const std::string& tag)
{
    if (TagEntry* entry = findEntry(tag))
        return *entry;
    m_entries.emplace_back(tag);
    if (m_tagIndex)
        m_tagIndex->positions.emplace(tag, m_entries.size() - 1);
    else if (m_entries.size() > indexThreshold) {
        m_tagIndex = std::make_unique<TagIndex>();
        for (size_t i = 0; i < m_entries.size(); ++i)
            m_tagIndex->positions.emplace(m_entries[i].tag, i);
    }
    return m_entries.back();
}

std::string ZUMLNode::source() const
{
    if (!m_sourceName)
        return {};
    if (m_sourceLine < 0)
        return *m_sourceName;
    return *m_sourceName + ':' + std::to_string(m_sourceLine);
}

void ZUMLNode::setSource(const std::string& source)
{
    m_sourceName = source.empty() ? nullptr : std::make_shared<const std::string>(source);
    m_sourceLine = -1;
}

void ZUMLNode::setSource(const std::shared_ptr<const std::string>& name, int line)
{
    m_sourceName = name;
    m_sourceLine = line;
}

ZUMLNodePtr ZUMLNode::create(const std::string& tag, bool unique)
{
    ZUMLNodePtr node(new ZUMLNode);
    node->m_tag = tag;
    node->m_unique = unique;
    return node;
}

ZUMLNodePtr ZUMLNode::createWithValue(const std::string& tag, const std::string& value)
{
    ZUMLNodePtr node(new ZUMLNode);
    node->m_tag = tag;
    node->m_value = value;
    node->m_unique = true;
    return node;
}

void ZUMLNode::setTag(const std::string& tag)
{
    if (m_locked && tag != m_tag) {
        // The one rename allowed after filing: dropping the '!' of a style override.
        const bool unbang = m_tag.size() == tag.size() + 1 && m_tag[0] == '!' && m_tag.compare(1, std::string::npos, tag) == 0;
        if (!unbang)
            g_logger.fatal(stdext::format("Trying to setTag for locked XUMLNode %s to %s", m_tag, tag));
    }
    m_tag = tag;
}

void ZUMLNode::setNull(bool null)
{
    if (m_null != null) {
        m_null = null;
        bumpEpoch();
    }
}

ZUMLNodePtr ZUMLNode::get(const std::string& childTag) const
{
    if (!childTag.empty() && childTag[0] == '!')
        g_logger.fatal(stdext::format("Invalid childTag %s", childTag));

    if (const TagEntry* entry = findEntry(childTag)) {
        for (size_t i = 0; i < entry->size(); ++i) {
            if (!(*entry)[i]->m_null)
                return (*entry)[i];
        }
    }
    return nullptr;
}

ZUMLNodePtr ZUMLNode::at(const std::string& childTag) const
{
    ZUMLNodePtr child = get(childTag);
    if (!child)
        throw ZUMLException(this, stdext::format("child node with tag '%s' not found", childTag));
    return child;
}

bool ZUMLNode::hasChildren() const
{
    for (const TagEntry& entry : m_entries) {
        for (size_t i = 0; i < entry.size(); ++i) {
            if (!entry[i]->m_null)
                return true;
        }
    }
    return false;
}

std::vector<ZUMLNodePtr> ZUMLNode::children() const
{
    // Style code asks for the children of the same nodes again and again: sort once per change.
    const uint64 epoch = g_orderEpoch.load(std::memory_order_relaxed);
    if (m_sortedEpoch != epoch) {
        m_sorted.clear();
        for (const TagEntry& entry : m_entries) {
            for (size_t i = 0; i < entry.size(); ++i) {
                if (!entry[i]->m_null)
                    m_sorted.push_back(entry[i]);
            }
        }
        std::sort(m_sorted.begin(), m_sorted.end(),
                  [](const ZUMLNodePtr& a, const ZUMLNodePtr& b) { return a->m_index < b->m_index; });
        m_sortedEpoch = epoch;
    }
    return m_sorted;
}

void ZUMLNode::addChild(const ZUMLNodePtr& newChild)
{
    if (!newChild || newChild.get() == this)
        return;

    if (!newChild->m_tag.empty()) {
        TagEntry* entry = findEntry(newChild->m_tag);
        if (entry && entry->size() > 0) {
            ZUMLNodePtr matched;
            if (newChild->m_unique)
                matched = (*entry)[0];
            else {
                for (size_t i = 0; i < entry->size(); ++i) {
                    if ((*entry)[i]->m_unique) {
                        matched = (*entry)[i];
                        break;
                    }
                }
            }

            if (matched) {
                newChild->m_unique = true;
                if (matched->hasChildren() && newChild->hasChildren()) {
                    // The new child takes the matched one's value, flags and place, with both child sets merged.
                    const ZUMLNodePtr tmp = matched->clone();
                    tmp->merge(newChild);
                    newChild->copy(tmp);
                }
                // Looked up again: the entry pointer is not kept across the merge.
                if (TagEntry* same = findEntry(newChild->m_tag))
                    same->clear();
            }
        }
    }

    fileChild(newChild);
}

void ZUMLNode::fileChild(const ZUMLNodePtr& child)
{
    if (child->m_index == 0)
        child->m_index = g_insertionCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    entryFor(child->m_tag).push_back(child);
    child->m_locked = true;
    touch();
}

bool ZUMLNode::removeChild(const ZUMLNodePtr& oldChild)
{
    if (!oldChild)
        return false;
    TagEntry* entry = findEntry(oldChild->m_tag);
    if (!entry)
        return false;
    for (size_t i = 0; i < entry->size(); ++i) {
        if ((*entry)[i] == oldChild) {
            entry->erase(i);
            touch();
            return true;
        }
    }
    return false;
}

void ZUMLNode::clear()
{
    m_entries.clear();
    m_tagIndex.reset();
    touch();
}

ZUMLNodePtr ZUMLNode::clone() const
{
    ZUMLNodePtr node(new ZUMLNode);
    node->m_tag = m_tag;
    node->m_value = m_value;
    node->m_unique = m_unique;
    node->m_null = m_null;
    node->m_sourceName = m_sourceName;
    node->m_sourceLine = m_sourceLine;
    node->m_index = m_index;
    for (const auto& child : allChildren())
        node->addChild(child->clone());
    return node;
}

void ZUMLNode::copy(const ZUMLNodePtr& other)
{
    if (!other || other.get() == this)
        return;
    setTag(other->m_tag);
    m_value = other->m_value;
    m_unique = other->m_unique;
    m_null = other->m_null;
    m_sourceName = other->m_sourceName;
    m_sourceLine = other->m_sourceLine;
    m_index = other->m_index;
    bumpEpoch();
    const std::vector<ZUMLNodePtr> sources = other->allChildren();
    clear();
    for (const ZUMLNodePtr& child : sources)
        addChild(child->clone());
}

void ZUMLNode::merge(const ZUMLNodePtr& other)
{
    if (!other || other.get() == this)
        return;
    for (const ZUMLNodePtr& child : other->allChildren())
        addChild(child->clone());
    setTag(other->m_tag);
    m_sourceName = other->m_sourceName;
    m_sourceLine = other->m_sourceLine;
}

std::vector<ZUMLNodePtr> ZUMLNode::allChildren() const
{
    // Null children included; each tag keeps its filing order, which decides what get() finds.
    std::vector<ZUMLNodePtr> all;
    for (const TagEntry& entry : m_entries) {
        for (size_t i = 0; i < entry.size(); ++i)
            all.push_back(entry[i]);
    }
    return all;
}

void ZUMLNode::writeAt(const std::string& childTag, const std::string& value)
{
    addChild(createWithValue(childTag, value));
}

void ZUMLNode::writeIn(const std::string& value)
{
    ZUMLNodePtr child(new ZUMLNode);
    child->m_value = value;
    addChild(child);
}

std::string ZUMLNode::emit()
{
    std::string out;
    zuml::emitNode(*this, 0, false, out);
    return out;
}

int ZUMLNode::tagCount() const
{
    return static_cast<int>(m_entries.size());
}
