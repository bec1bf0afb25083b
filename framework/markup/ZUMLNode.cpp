#include <framework/markup/ZUMLNode.h>
#include <framework/markup/ZUMLException.h>
#include <framework/markup/ZUMLWriter.h>

#include <framework/core/Logger.h>
#include <framework/stdext/format.h>

#include <algorithm>
#include <atomic>

namespace {

// Process-wide insertion counter; the first index handed out is 1.
std::atomic<uint64> g_insertionCounter{0};
// Bumped whenever a node's index or null flag changes, which invalidates every children() cache.
std::atomic<uint64> g_orderEpoch{1};

void bumpEpoch() { g_orderEpoch.fetch_add(1, std::memory_order_relaxed); }

} // namespace

ZUMLNode::~ZUMLNode() = default;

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

    const auto it = m_children.find(childTag);
    if (it != m_children.end()) {
        for (const ZUMLNodePtr& child : it->second) {
            if (!child->m_null)
                return child;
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
    for (const auto& [tag, list] : m_children) {
        for (const ZUMLNodePtr& child : list) {
            if (!child->m_null)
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
        for (const auto& [tag, list] : m_children) {
            for (const ZUMLNodePtr& child : list) {
                if (!child->m_null)
                    m_sorted.push_back(child);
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
        const auto it = m_children.find(newChild->m_tag);
        if (it != m_children.end() && !it->second.empty()) {
            ChildList& list = it->second;
            ZUMLNodePtr matched;
            if (newChild->m_unique)
                matched = list.front();
            else {
                for (const ZUMLNodePtr& node : list) {
                    if (node->m_unique) {
                        matched = node;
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
                list.clear();
            }
        }
    }

    fileChild(newChild);
}

void ZUMLNode::fileChild(const ZUMLNodePtr& child)
{
    if (child->m_index == 0)
        child->m_index = g_insertionCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    m_children[child->m_tag].push_back(child);
    child->m_locked = true;
    touch();
}

bool ZUMLNode::removeChild(const ZUMLNodePtr& oldChild)
{
    if (!oldChild)
        return false;
    const auto it = m_children.find(oldChild->m_tag);
    if (it == m_children.end())
        return false;
    ChildList& list = it->second;
    const auto pos = std::find(list.begin(), list.end(), oldChild);
    if (pos == list.end())
        return false;
    list.erase(pos);
    touch();
    return true;
}

void ZUMLNode::clear()
{
    m_children.clear();
    touch();
}

ZUMLNodePtr ZUMLNode::clone() const
{
    ZUMLNodePtr node(new ZUMLNode);
    node->m_tag = m_tag;
    node->m_value = m_value;
    node->m_unique = m_unique;
    node->m_null = m_null;
    node->m_source = m_source;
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
    m_source = other->m_source;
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
    m_source = other->m_source;
}

std::vector<ZUMLNodePtr> ZUMLNode::allChildren() const
{
    // Null children included; each tag keeps its filing order, which decides what get() finds.
    std::vector<ZUMLNodePtr> all;
    for (const auto& [tag, list] : m_children)
        all.insert(all.end(), list.begin(), list.end());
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
