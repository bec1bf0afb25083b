/*
 * Keeps a tree of nodes whose children are filed by tag, and settles what happens when a tag comes
 * twice. A new child passes through entryForNewChild, which weighs it against the nodes already
 * under its tag, then through fileChild, which numbers and locks it. Copying and merging add
 * children by the same path, so the same rules hold there. children() sorts by insertion number
 * and caches the result; touch() drops that cache when the node's own children change, a
 * process-wide epoch when an index or null flag does.
 */
#include <framework/markup/ZUMLException.h>
#include <framework/markup/ZUMLNode.h>
#include <framework/markup/ZUMLNodeChildren.h>
#include <framework/markup/ZUMLWriter.h>

#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_set>

namespace {

// Process-wide insertion counter; the first index handed out is 1.
std::atomic<uint64> g_insertionCounter{0};
// Bumped whenever a node's index or null flag changes, which invalidates every children() cache.
std::atomic<uint64> g_orderEpoch{1};

// Children do not know their parent, so a changed node cannot reach the cache that lists it; one
// counter for the process outdates them all.
void bumpEpoch() { g_orderEpoch.fetch_add(1, std::memory_order_relaxed); }
// Bumped whenever a filed node turns unique, which invalidates what every tag entry knows of its
// plain nodes.
std::atomic<uint64> g_uniqueEpoch{1};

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
    // A destroying delete runs no destructor by itself. This must come before release(), which may
    // free the very blocks the node lies in.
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
    if (m_children)
        Children::unmake(m_children, m_arena);
}

ZUMLNode::TagEntry* ZUMLNode::findEntry(const std::string& tag) const
{
    return m_children ? m_children->find(tag) : nullptr;
}

std::string ZUMLNode::source() const
{
    if (!m_sourceName)
        return {};
    if (m_sourceLine < 0)
        return *m_sourceName;
    return *m_sourceName + ':' + std::to_string(m_sourceLine);
}

const std::string* ZUMLNode::internedSource(std::string_view name)
{
    static std::mutex mutex;
    // Never destroyed: nodes in static objects may point here until the very end.
    static auto* names = new std::unordered_set<std::string>;
    const std::lock_guard<std::mutex> lock(mutex);
    // Elements of an unordered_set stay where they are when it rehashes, so the pointer holds as
    // the set grows.
    return &*names->emplace(name).first;
}

void ZUMLNode::setSource(const std::string& source)
{
    m_sourceName = source.empty() ? nullptr : internedSource(source);
    m_sourceLine = -1;
}

void ZUMLNode::setSource(const std::string& name, int line)
{
    m_sourceName = internedSource(name);
    m_sourceLine = line;
}

ZUMLNodePtr ZUMLNode::createParsed(ZUMLArena& arena, std::string_view tag, bool unique, const std::string* source,
                                   int line)
{
    ZUMLNode* node = new (arena) ZUMLNode;
    node->m_arena = &arena;
    arena.retain();
    // From here a throw in assign() destroys the node, which gives back the arena reference, so
    // m_arena and retain() have to come first.
    ZUMLNodePtr held(node);
    node->m_tag.assign(tag);
    node->m_unique = unique;
    node->m_sourceName = source;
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
    // The parent filed the node under its tag and is not told of a rename, so its entry would no
    // longer match.
    if (m_locked && tag != m_tag) {
        // The one rename allowed after filing: dropping the '!' of a style override.
        const bool unbang = m_tag.size() == tag.size() + 1 && m_tag[0] == '!' && m_tag.compare(1, std::string::npos, tag) == 0;
        if (!unbang)
            g_logger.fatal(stdext::format("Trying to setTag for locked XUMLNode %s to %s", m_tag, tag));
    }
    m_tag = tag;
}

void ZUMLNode::setUnique(bool unique)
{
    // Entries remember how many of their first nodes are plain, and this change can make such a
    // count wrong. A node never filed is in no count.
    if (unique && !m_unique && m_locked)
        g_uniqueEpoch.fetch_add(1, std::memory_order_relaxed);
    m_unique = unique;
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
    // Thrown, not fatal: scripts reach this with their own keys (settings), and a bad key is their error.
    if (!childTag.empty() && childTag[0] == '!')
        stdext::throw_exception(stdext::format("Invalid childTag %s", childTag));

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
    bool found = false;
    if (m_children) {
        m_children->forEach([&](const TagEntry& entry) {
            for (size_t i = 0; i < entry.size() && !found; ++i)
                found = !entry[i]->m_null;
        });
    }
    return found;
}

std::vector<ZUMLNodePtr> ZUMLNode::children() const
{
    if (!m_children)
        return {};
    // Style code asks for the children of the same nodes again and again: sort once per change.
    const uint64 epoch = g_orderEpoch.load(std::memory_order_relaxed);
    auto& cache = m_children->sorted;
    if (!cache)
        cache = std::make_unique<Children::Sorted>();
    if (cache->epoch != epoch) {
        std::vector<ZUMLNodePtr>& sorted = cache->nodes;
        sorted.clear();
        m_children->forEach([&](const TagEntry& entry) {
            for (size_t i = 0; i < entry.size(); ++i) {
                if (!entry[i]->m_null)
                    sorted.push_back(entry[i]);
            }
        });
        std::sort(sorted.begin(), sorted.end(),
                  [](const ZUMLNodePtr& a, const ZUMLNodePtr& b) { return a->m_index < b->m_index; });
        cache->epoch = epoch;
    }
    return cache->nodes;
}

void ZUMLNode::touch()
{
    if (m_children && m_children->sorted) {
        m_children->sorted->nodes.clear();
        // The epoch counter starts at 1 and only grows, so 0 never matches and the next children()
        // sorts anew.
        m_children->sorted->epoch = 0;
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

// A unique child takes the place of all nodes filed under its tag; a plain one does so only if one
// of them is unique. With plain a=1 and a=2 filed, a unique a=3 leaves just a=3, while a plain a=3
// joins them. Untagged children never match.
ZUMLNode::TagEntry* ZUMLNode::entryForNewChild(const ZUMLNodePtr& newChild)
{
    TagEntry* entry = findEntry(newChild->m_tag);
    if (newChild->m_tag.empty() || !entry || entry->size() == 0)
        return entry;

    ZUMLNodePtr matched;
    if (newChild->m_unique)
        matched = (*entry)[0];
    else {
        // Only the nodes not yet seen plain are looked at: thousands of plain siblings stay linear.
        const uint64 epoch = g_uniqueEpoch.load(std::memory_order_relaxed);
        // The nodes already seen plain need no second look while the epoch stands: with 1000 filed
        // and plain at 999, only position 999 is read.
        size_t i = entry->plainEpoch == epoch ? entry->plain : 0;
        for (; i < entry->size(); ++i) {
            if ((*entry)[i]->m_unique) {
                matched = (*entry)[i];
                break;
            }
        }
        if (!matched) {
            entry->plain = static_cast<uint32_t>(entry->size());
            entry->plainEpoch = epoch;
        }
    }
    if (!matched)
        return entry;

    newChild->setUnique(true);
    // When either has no children, the new child replaces the matched one with its own value and
    // index. Otherwise the merge goes into a clone, so the matched node stays unchanged for others
    // who hold it.
    if (matched->hasChildren() && newChild->hasChildren()) {
        // The new child takes the matched one's value, flags and place, with both child sets merged.
        const ZUMLNodePtr tmp = matched->clone();
        tmp->merge(newChild);
        newChild->copy(tmp);
    }
    // Looked up again: the entry pointer is not kept across the merge.
    entry = findEntry(newChild->m_tag);
    if (entry)
        entry->clear(m_arena);
    return entry;
}

void ZUMLNode::fileChild(ZUMLNodePtr child, TagEntry* entry)
{
    // The entry takes over child below and keeps the node alive, so this reference stays good
    // after the move.
    ZUMLNode& node = *child;
    // 0 means never numbered. A clone or a node added again keeps its number, and so its place in
    // children().
    if (node.m_index == 0)
        node.m_index = g_insertionCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    if (!entry) {
        if (!m_children)
            m_children = Children::make(m_arena);
        entry = &m_children->add(node.m_tag, m_arena);
    }
    entry->push_back(std::move(child), m_arena);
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
    m_children->clear(m_arena);
    touch();
}

// Copies the whole subtree into nodes with memory of their own, so the copy does not hold the
// arena. It stays unlocked until it is filed, and can be renamed until then.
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

// Turns this node into a deep copy of the other. If this node is locked, the other's tag must be
// one that setTag accepts.
void ZUMLNode::copy(const ZUMLNodePtr& other)
{
    if (!other || other.get() == this)
        return;
    setTag(other->m_tag);
    m_value = other->m_value;
    setUnique(other->m_unique);
    m_null = other->m_null;
    m_sourceName = other->m_sourceName;
    m_sourceLine = other->m_sourceLine;
    m_index = other->m_index;
    // The index and null flag were written directly, without setNull, so the caches are outdated
    // here.
    bumpEpoch();
    // Held before clear(), since the other node may lie below this one and lose its owner there.
    const std::vector<ZUMLNodePtr> sources = other->allChildren();
    clear();
    for (const ZUMLNodePtr& child : sources)
        addChild(child->clone());
}

// Adds clones of the other's children by the rules of addChild, then takes its tag and source; the
// value, flags and index of this node stay. A unique leaf a=1 here gives way to a leaf a=2 there.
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
    if (m_children) {
        m_children->forEach([&](const TagEntry& entry) {
            for (size_t i = 0; i < entry.size(); ++i)
                all.push_back(entry[i]);
        });
    }
    return all;
}

void ZUMLNode::writeAt(const std::string& childTag, const std::string& value)
{
    addChild(createWithValue(childTag, value));
}

void ZUMLNode::writeIn(const std::string& value)
{
    // Without a tag the child matches no other, so repeated calls add up like list items.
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
    return m_children ? static_cast<int>(m_children->count) : 0;
}
