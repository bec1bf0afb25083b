#pragma once

// One node of the markup tree: tag, raw value text and children filed by tag.
// Trees are built, changed and read by one thread at a time (no locks); a parent owns its
// children through ZUMLNodePtr and children do not know their parent.
// value<T>() reads the raw text as T and throws ZUMLException when it cannot.
#include <framework/markup/declarations.h>
#include <framework/stdext/types.h>

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

class Color;
template<class T> class TRect;
template<class T> class TSize;
template<class T> class TPoint;
class ZUMLArena;

class ZUMLNode : public stdext::shared_object
{
public:
    ~ZUMLNode() override;

    static ZUMLNodePtr create(const std::string& tag = std::string(), bool unique = false);
    static ZUMLNodePtr createWithValue(const std::string& tag, const std::string& value);

    const std::string& tag() const { return m_tag; }
    const std::string& rawValue() const { return m_value; }
    std::string source() const;
    uint64 index() const { return m_index; }
    bool hasTag() const { return !m_tag.empty(); }
    bool hasValue() const { return !m_value.empty(); }
    bool isUnique() const { return m_unique; }
    bool isNull() const { return m_null; }
    bool isLocked() const { return m_locked; }

    // Changing a locked node's tag is fatal, except "!x" -> "x".
    void setTag(const std::string& tag);
    void setValue(const std::string& value) { m_value = value; }
    void setSource(const std::string& source);
    // Source "<name>:<line>".
    void setSource(const std::string& name, int line);
    // The one copy of a source name, kept for the process (source names are file names and the
    // "<name>:<line>" texts of styles: few).
    static const std::string* internedSource(std::string_view name);
    void setUnique(bool unique);
    void setNull(bool null);

    // First non-null child under the tag, or null. A tag starting with '!' throws stdext::exception.
    ZUMLNodePtr get(const std::string& childTag) const;
    // As get(), but a missing child throws ZUMLException.
    ZUMLNodePtr at(const std::string& childTag) const;
    bool hasChildren() const;
    // Non-null children of every tag, by ascending insertion index.
    std::vector<ZUMLNodePtr> children() const;
    // Number of distinct tags with an entry (untagged items count as one; emptied tags still count).
    int tagCount() const;

    void addChild(const ZUMLNodePtr& newChild);
    bool removeChild(const ZUMLNodePtr& oldChild);
    void clear();

    ZUMLNodePtr clone() const;
    void copy(const ZUMLNodePtr& other);
    void merge(const ZUMLNodePtr& other);

    template<typename T = std::string> T value() const;
    template<typename T = std::string> T valueAt(const std::string& childTag) const { return at(childTag)->value<T>(); }
    template<typename T> T valueAtOr(const std::string& childTag, const T& def) const
    {
        if (const ZUMLNodePtr node = get(childTag))
            return node->value<T>();
        return def;
    }
    std::string valueAtOr(const std::string& childTag, const char* def) const
    {
        return valueAtOr<std::string>(childTag, def);
    }
    void writeAt(const std::string& childTag, const std::string& value);
    void writeAt(const std::string& childTag, const char* value) { writeAt(childTag, std::string(value)); }
    void writeAt(const std::string& childTag, bool value) { writeAt(childTag, std::string(value ? "true" : "false")); }
    void writeIn(const std::string& value);

    // Text rules of the typed reads, shared with the Lua conversion of nodes.
    // Integer: "-0123456789", '-' only first. Decimal: the same plus at most one '.', neither first nor last.
    static bool isIntegerText(const std::string& text);
    static bool isDecimalText(const std::string& text);
    // Conversions of such texts; out-of-range values saturate (empty text and a lone '-' give 0).
    static int textToInt(const std::string& text);
    static float textToFloat(const std::string& text);

    // Markup text of this node and its subtree at depth 0, without a final line feed.
    virtual std::string emit();

    // Nodes live in the memory of the parse that made them (ZUMLArena.h) or on their own.
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, ZUMLArena& arena);
    static void operator delete(ZUMLNode* node, std::destroying_delete_t) noexcept;
    static void operator delete(void* memory) noexcept;
    static void operator delete(void* memory, ZUMLArena& arena) noexcept;

protected:
    ZUMLNode();

private:
    friend class ZUMLReader;
    struct TagEntry;
    struct EntryChunk;
    struct Children;

    // The parser's nodes: made in its arena with the tag taken from the text.
    static ZUMLNodePtr createParsed(ZUMLArena& arena, std::string_view tag, bool unique, const std::string* source,
                                    int line);
    // addChild, taking the caller's reference.
    void adoptChild(ZUMLNodePtr&& newChild);
    // The steps of addChild before the filing: the entry of the child's tag (null: none yet).
    TagEntry* entryForNewChild(const ZUMLNodePtr& newChild);

    TagEntry* findEntry(const std::string& tag) const;
    // Files the child under its tag, in `entry` when it is the tag's (null: a new entry).
    void fileChild(ZUMLNodePtr child, TagEntry* entry);
    std::vector<ZUMLNodePtr> allChildren() const;
    // Forgets the children() cache (and the references it holds) after a change of the children.
    void touch();

    // Parsed nodes share their document's name and add their line; -1: the name is the whole source.
    int m_sourceLine = -1;
    bool m_unique = false;
    bool m_null = false;
    bool m_locked = false;
    uint64 m_index = 0;
    ZUMLArena* m_arena = nullptr; // the memory the node lives in; null: its own
    // Children filed by tag, with the children() cache; null until the first child. Most nodes
    // of a tree are leaves.
    Children* m_children = nullptr;
    std::string m_tag;
    std::string m_value;
    // One of the names kept for the process (internedSource): nodes share them by pointer.
    const std::string* m_sourceName = nullptr;
};

template<> std::string ZUMLNode::value<std::string>() const;
template<> bool ZUMLNode::value<bool>() const;
template<> int ZUMLNode::value<int>() const;
template<> float ZUMLNode::value<float>() const;
template<> unsigned int ZUMLNode::value<unsigned int>() const;
template<> Color ZUMLNode::value<Color>() const;
template<> TRect<int> ZUMLNode::value<TRect<int>>() const;
template<> TSize<int> ZUMLNode::value<TSize<int>>() const;
template<> TPoint<int> ZUMLNode::value<TPoint<int>>() const;
