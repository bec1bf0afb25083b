#include <framework/markup/ZUMLArena.h>
#include <framework/markup/ZUMLException.h>
#include <framework/markup/ZUMLNode.h>
#include <framework/markup/ZUMLWriter.h>

#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>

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

    size_t size() const { return first ? 1 + (rest ? rest->size() : 0) : 0; }
    const ZUMLNodePtr& operator[](size_t i) const { return i == 0 ? first : (*rest)[i - 1]; }
    void push_back(ZUMLNodePtr&& node)
    {
        if (!first) {
            first = std::move(node);
            return;
        }
        if (!rest)
            rest = std::make_unique<std::vector<ZUMLNodePtr>>();
        rest->push_back(std::move(node));
    }
    void erase(size_t i)
    {
        if (i == 0) {
            if (!rest || rest->empty()) {
                first.reset();
            } else {
                first = std::move(rest->front());
                rest->erase(rest->begin());
            }
        } else {
            rest->erase(rest->begin() + static_cast<std::ptrdiff_t>(i - 1));
        }
    }
    void clear()
    {
        first.reset();
        rest.reset();
    }

    std::string tag;
    ZUMLNodePtr first;
    std::unique_ptr<std::vector<ZUMLNodePtr>> rest;
};

// The places of the entries by the hash of their tags: open addressing, a power of two of slots at
// most half full, each the entry's position + 1 (0: free). Entries are never removed from a node but
// all at once.
struct ZUMLNode::TagIndex
{
    std::vector<uint32_t> slots;

    // FNV-1a: tags are short.
    static size_t hashOf(const std::string& tag)
    {
        uint64_t hash = 14695981039346656037ull;
        for (const char c : tag)
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        return static_cast<size_t>(hash ^ (hash >> 32));
    }

    template<class Entries>
    const TagEntry* find(const Entries& entries, const std::string& tag) const
    {
        const size_t mask = slots.size() - 1;
        for (size_t i = hashOf(tag) & mask; slots[i] != 0; i = (i + 1) & mask) {
            const TagEntry& entry = entries[slots[i] - 1];
            if (entry.tag == tag)
                return &entry;
        }
        return nullptr;
    }
    template<class Entries>
    void add(const Entries& entries, size_t position)
    {
        if (2 * entries.size() > slots.size()) {
            slots.assign(std::bit_ceil(std::max<size_t>(64, 4 * entries.size())), 0);
            for (size_t i = 0; i + 1 < entries.size(); ++i)
                place(entries, i);
        }
        place(entries, position);
    }

private:
    template<class Entries>
    void place(const Entries& entries, size_t position)
    {
        const size_t mask = slots.size() - 1;
        size_t i = hashOf(entries[position].tag) & mask;
        while (slots[i] != 0)
            i = (i + 1) & mask;
        slots[i] = static_cast<uint32_t>(position + 1);
    }
};

namespace {

// Memory in the node's arena (kept until the arena goes), or on the heap for a node on its own.
void* allocateFor(ZUMLArena* arena, std::size_t bytes)
{
    return arena ? arena->allocate(bytes) : ::operator new(bytes);
}
void releaseFor(ZUMLArena* arena, void* memory) noexcept
{
    if (!arena)
        ::operator delete(memory);
}

template<class T>
struct EntryAllocator
{
    using value_type = T;
    using propagate_on_container_copy_assignment = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;

    explicit EntryAllocator(ZUMLArena* a) : arena(a) {}
    template<class U>
    EntryAllocator(const EntryAllocator<U>& other) : arena(other.arena)
    {}
    T* allocate(std::size_t n) { return static_cast<T*>(allocateFor(arena, n * sizeof(T))); }
    void deallocate(T* p, std::size_t) noexcept { releaseFor(arena, p); }
    template<class U>
    bool operator==(const EntryAllocator<U>& other) const
    {
        return arena == other.arena;
    }

    ZUMLArena* arena;
};

} // namespace

// What only a node with children has: the children filed by tag (one entry per tag ever filed, an
// emptied tag keeps its entry, in the order the tags first appeared), a hash index of the entries
// when there are many, and the children() cache, valid while its epoch equals the global epoch
// (bumped by any change of a node's index or null flag, which can reorder or hide it in its parent's
// list).
struct ZUMLNode::Children
{
    explicit Children(ZUMLArena* arena) : entries(EntryAllocator<TagEntry>(arena)) {}

    std::vector<TagEntry, EntryAllocator<TagEntry>> entries;
    std::unique_ptr<TagIndex> index;
    std::vector<ZUMLNodePtr> sorted;
    uint64 sortedEpoch = 0;
};

namespace {
// Past this many tags a node keeps a hash index instead of scanning its entries.
constexpr size_t indexThreshold = 12;
} // namespace

void* ZUMLNode::operator new(std::size_t size)
{
    return ::operator new(size);
}

void* ZUMLNode::operator new(std::size_t size, ZUMLArena& arena)
{
    return arena.allocate(size);
}

// The arena is read before the node goes; a node lives in it from createParsed on.
void ZUMLNode::operator delete(ZUMLNode* node, std::destroying_delete_t) noexcept
{
    ZUMLArena* arena = node->m_arena;
    node->~ZUMLNode();
    if (arena)
        arena->release();
    else
        ::operator delete(node);
}

// A constructor that threw (these two, never a destroying delete).
void ZUMLNode::operator delete(void* memory) noexcept
{
    ::operator delete(memory);
}
void ZUMLNode::operator delete(void*, ZUMLArena&) noexcept {}

ZUMLNode::ZUMLNode() = default;

ZUMLNode::~ZUMLNode()
{
    if (!m_children)
        return;
    m_children->~Children();
    releaseFor(m_arena, m_children);
}

ZUMLNode::TagEntry* ZUMLNode::findEntry(const std::string& tag) const
{
    if (!m_children)
        return nullptr;
    auto& entries = m_children->entries;
    if (m_children->index)
        return const_cast<TagEntry*>(m_children->index->find(entries, tag));
    for (TagEntry& entry : entries) {
        if (entry.tag == tag)
            return &entry;
    }
    return nullptr;
}

ZUMLNode::TagEntry& ZUMLNode::newEntry(const std::string& tag)
{
    if (!m_children)
        m_children = new (allocateFor(m_arena, sizeof(Children))) Children(m_arena);
    auto& entries = m_children->entries;
    entries.emplace_back(tag);
    if (m_children->index) {
        m_children->index->add(entries, entries.size() - 1);
    } else if (entries.size() > indexThreshold) {
        m_children->index = std::make_unique<TagIndex>();
        m_children->index->add(entries, entries.size() - 1);
    }
    return entries.back();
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
    m_sourceOwner = source.empty() ? nullptr : std::make_shared<const std::string>(source);
    m_sourceName = m_sourceOwner.get();
    m_sourceLine = -1;
}

void ZUMLNode::setSource(const std::shared_ptr<const std::string>& name, int line)
{
    m_sourceOwner = name;
    m_sourceName = name.get();
    m_sourceLine = line;
}

std::shared_ptr<const std::string> ZUMLNode::sourceOwner() const
{
    if (m_sourceOwner || !m_sourceName)
        return m_sourceOwner;
    return m_arena->name();
}

ZUMLNodePtr ZUMLNode::createParsed(ZUMLArena& arena, std::string_view tag, bool unique, bool named, int line)
{
    ZUMLNode* node = new (arena) ZUMLNode;
    node->m_arena = &arena;
    arena.retain();
    ZUMLNodePtr held(node);
    node->m_tag.assign(tag);
    node->m_unique = unique;
    if (named)
        node->m_sourceName = arena.name().get();
    node->m_sourceLine = line;
    return held;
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
    if (!m_children)
        return false;
    for (const TagEntry& entry : m_children->entries) {
        for (size_t i = 0; i < entry.size(); ++i) {
            if (!entry[i]->m_null)
                return true;
        }
    }
    return false;
}

std::vector<ZUMLNodePtr> ZUMLNode::children() const
{
    if (!m_children)
        return {};
    // Style code asks for the children of the same nodes again and again: sort once per change.
    const uint64 epoch = g_orderEpoch.load(std::memory_order_relaxed);
    std::vector<ZUMLNodePtr>& sorted = m_children->sorted;
    if (m_children->sortedEpoch != epoch) {
        sorted.clear();
        for (const TagEntry& entry : m_children->entries) {
            for (size_t i = 0; i < entry.size(); ++i) {
                if (!entry[i]->m_null)
                    sorted.push_back(entry[i]);
            }
        }
        std::sort(sorted.begin(), sorted.end(),
                  [](const ZUMLNodePtr& a, const ZUMLNodePtr& b) { return a->m_index < b->m_index; });
        m_children->sortedEpoch = epoch;
    }
    return sorted;
}

void ZUMLNode::touch()
{
    if (m_children) {
        m_children->sorted.clear();
        m_children->sortedEpoch = 0;
    }
}

void ZUMLNode::addChild(const ZUMLNodePtr& newChild)
{
    if (!newChild || newChild.get() == this)
        return;
    TagEntry* entry = entryForNewChild(newChild);
    fileChild(newChild, entry);
}

void ZUMLNode::adoptChild(ZUMLNodePtr&& newChild)
{
    if (!newChild || newChild.get() == this)
        return;
    TagEntry* entry = entryForNewChild(newChild);
    fileChild(std::move(newChild), entry);
}

ZUMLNode::TagEntry* ZUMLNode::entryForNewChild(const ZUMLNodePtr& newChild)
{
    TagEntry* entry = findEntry(newChild->m_tag);
    if (newChild->m_tag.empty() || !entry || entry->size() == 0)
        return entry;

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
    if (!matched)
        return entry;

    newChild->m_unique = true;
    if (matched->hasChildren() && newChild->hasChildren()) {
        // The new child takes the matched one's value, flags and place, with both child sets merged.
        const ZUMLNodePtr tmp = matched->clone();
        tmp->merge(newChild);
        newChild->copy(tmp);
    }
    // Looked up again: the entry pointer is not kept across the merge.
    entry = findEntry(newChild->m_tag);
    if (entry)
        entry->clear();
    return entry;
}

void ZUMLNode::fileChild(ZUMLNodePtr child, TagEntry* entry)
{
    ZUMLNode& node = *child;
    if (node.m_index == 0)
        node.m_index = g_insertionCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    (entry ? *entry : newEntry(node.m_tag)).push_back(std::move(child));
    node.m_locked = true;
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
    if (!m_children)
        return;
    m_children->entries.clear();
    m_children->index.reset();
    touch();
}

ZUMLNodePtr ZUMLNode::clone() const
{
    ZUMLNodePtr node(new ZUMLNode);
    node->m_tag = m_tag;
    node->m_value = m_value;
    node->m_unique = m_unique;
    node->m_null = m_null;
    node->m_sourceOwner = sourceOwner();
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
    m_sourceOwner = other->sourceOwner();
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
    m_sourceOwner = other->sourceOwner();
    m_sourceName = other->m_sourceName;
    m_sourceLine = other->m_sourceLine;
}

std::vector<ZUMLNodePtr> ZUMLNode::allChildren() const
{
    // Null children included; each tag keeps its filing order, which decides what get() finds.
    std::vector<ZUMLNodePtr> all;
    if (!m_children)
        return all;
    for (const TagEntry& entry : m_children->entries) {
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
    return m_children ? static_cast<int>(m_children->entries.size()) : 0;
}
