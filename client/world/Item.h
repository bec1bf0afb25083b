#pragma once

// Every thing that is not a creature, an effect, a missile or a text: its client id (the index of its
// item thing type in g_things), its server id, a count or sub-type, the attributes maps and scripts
// attach, and the items it holds when it came from a map file as a container. Logic thread only.
// Items are the most numerous objects of the world, so an item keeps its common fields inline and
// packed (one cache line: ids, count, the compact attribute list, draw stamp) and the rarely set ones
// (custom attributes, quick loot flags, rarity, tooltip, shader, colour, contained items) behind one
// pointer made on their first use.
#include <client/world/Thing.h>
#include <framework/graphics/declarations.h>
#include <framework/resources/declarations.h>
#include <framework/stdext/packed_storage.h>
#include <framework/stdext/rect.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

class BinaryTreeNode;
class DrawQueueItemTexturedRect;

// What Item::drawInRect recorded last for one caller, and what it was worked out from. The type and
// texture are held, so that a reloaded one is never mistaken for the one remembered.
struct ItemQuadMemo
{
    ItemPtr item;
    ThingTypePtr type;
    TexturePtr texture;
    uint32 stamp = 0; // the item's draw stamp
    Rect dest;
    int phase = -1;
    uint16 countOrSubType = 0;
    // The type's opacity and the sprite size in one word; whether fluid colours apply and whether the
    // type counts (stackable or chargeable) in flags (ItemDraw.cpp).
    uint64 look = 0;
    uint8 typeFlags = 0;
    // The quad recorded.
    Rect rect;
    Rect src;
    Color color;
};

class Item : public Thing
{
public:
    // Keys of the item's attribute list that the client itself reads or writes; maps store others.
    enum Attribute : uint8
    {
        ActionId = 4,            // uint16
        UniqueId = 5,            // uint16
        Text = 6,                // string
        Description = 7,         // string
        TeleportDestination = 8, // Position
        KeptU16 = 10,            // uint16, only kept and written back
        HouseDoorId = 14,        // uint8
        ContainerItems = 23,     // uint32: the node's child nodes are the items inside it
    };

    Item();
    Item(const Item& other);
    ~Item() override;
    // Items come from recycled blocks (RecycledBlocks.h): maps make and drop thousands at a time.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;

    // setId with the client id, then the count or sub-type as it is.
    static ItemPtr create(int id, int countOrSubType);
    // setServerId with the server id (map files).
    static ItemPtr createZub(int serverId);
    // What create(clientId, countOrSubType) makes, for a client id within the item thing types whose
    // server id the caller looked up once for all its items (map loaders: serverIdOf).
    static ItemPtr createResolved(uint16 clientId, uint16 serverId, int countOrSubType);
    // The server id setId gives an item of this client id.
    static uint16 serverIdOf(uint16 clientId);
    // An independent copy; the contained items are shared.
    ItemPtr clone() const;
    // Carries nothing that createResolved's item lacks but its ids, count and position: no attributes,
    // extras (so no rarity or quick loot flags), mark, hidden state or script fields.
    bool isRenewable() const
    {
        return !m_extras && m_attributes.empty() && !m_marked && !m_hidden && getFieldsTableRef() == -1;
    }
    // A renewable item that nothing else holds made over into what createResolved(clientId, serverId, 1)
    // makes: a square described again mostly reads its old items anew.
    void renew(uint16 clientId, uint16 serverId);
    // renew, setCount(countOrSubType) and setPosition(pos) in one: the draw stamp steps once, not three
    // times (nothing looks at the item in between).
    void renewAt(uint16 clientId, uint16 serverId, uint16 countOrSubType, const Position& pos)
    {
        m_clientId = clientId;
        m_serverId = serverId;
        m_countOrSubType = countOrSubType;
        m_position = pos;
        ++m_drawStamp;
    }
    // Whether nothing else holds it and renew(clientId, serverId) with a record's count or sub-type, quick
    // loot flags and rarity, put back on this square, would leave it as it is: a square described again
    // as it stands then keeps it.
    bool isRenewedAs(uint16 clientId, uint16 serverId, uint16 countOrSubType, uint32 quickLootFlags, uint32 rarityId,
                     const Position& pos) const
    {
        // Fields side by side go as one word: the compiler reads each pair with one load.
        return idsWord(m_clientId, m_serverId) == idsWord(clientId, serverId) && m_countOrSubType == countOrSubType &&
               quickLootFlags == 0 && rarityId == 0 && xyWord(m_position) == xyWord(pos) && m_position.z == pos.z &&
               ref_count() == 1 && isRenewable();
    }

    // --- Thing's virtual operations ---
    void draw(const Point& dest, bool animate, LightView* lightView) override;
    // An id beyond the item thing types becomes 0; the server id follows the item type of the client id.
    void setId(uint32 id) override;
    uint32 getId() const override { return m_clientId; }
    bool isItem() const override { return true; }
    const ThingTypePtr& getThingType() const override;
    ThingType* rawGetThingType() const override;
    // With the item's own patterns and its animated phase; the pattern and phase arguments are unused.
    int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0,
                     int animationPhase = 0) override;
    // The position picks the pattern of some types: it moves the draw stamp on.
    // Final: placeAt does the same without the dispatch.
    void onPositionChange(const Position& newPos, const Position& oldPos) final { ++m_drawStamp; }
    // What setPosition does for an item, inline: map loads and messages place items by the thousand.
    void placeAt(const Position& pos)
    {
        if (m_position == pos) return;
        m_position = pos;
        ++m_drawStamp;
    }

    // --- ids and counts ---
    // A server id of 0 or beyond the server item types becomes 0; the client id follows its item type.
    void setServerId(uint16 serverId);
    uint16 getServerId() const { return m_serverId; }
    // Client id non-zero and within the item thing types.
    bool isValid() const;
    bool isMoveable() const { return !isNotMoveable(); }
    // The item type's name by client id, empty without one.
    std::string getName() const;

    void setCount(int count) { m_countOrSubType = static_cast<uint16>(count), ++m_drawStamp; }
    int getCountOrSubType() const { return m_countOrSubType; }
    // The count of a stackable item, else 1.
    int getCount() const;
    // The sub-type of a splash or fluid container, else 1 below client version 860 and 0 from it.
    int getSubType() const;

    // --- attributes ---
    uint16 getActionId() const { return m_attributes.get<uint16>(ActionId); }
    void setActionId(uint16 id) { m_attributes.set(ActionId, id); }
    uint16 getUniqueId() const { return m_attributes.get<uint16>(UniqueId); }
    void setUniqueId(uint16 id) { m_attributes.set(UniqueId, id); }
    std::string getText() const { return m_attributes.get<std::string>(Text); }
    void setText(const std::string& text) { m_attributes.set(Text, text); }
    std::string getDescription() const { return m_attributes.get<std::string>(Description); }
    void setDescription(const std::string& text) { m_attributes.set(Description, text); }
    // The invalid position when absent.
    Position getTeleportDestination() const { return m_attributes.get<Position>(TeleportDestination); }
    void setTeleportDestination(const Position& pos) { m_attributes.set(TeleportDestination, pos); }
    // The door's number within its house; 0 when absent.
    uint8 getDoorId() const { return m_attributes.get<uint8>(HouseDoorId); }
    void setDoorId(uint8 id) { m_attributes.set(HouseDoorId, id); }
    bool hasAttribute(uint8 key) const { return m_attributes.has(key); }

    uint64 getCustomAttribute(uint16 key) const
    {
        return m_extras ? m_extras->customAttributes.get<uint64>(key) : uint64(0);
    }
    void setCustomAttribute(uint16 key, uint64 value) { extras().customAttributes.set(key, value); }

    // --- display and script values ---
    std::string getTooltip() const;
    void setTooltip(const std::string& tooltip);
    std::string getShader() const;
    void setShader(const std::string& shader);
    // Transparent (the default) draws untinted.
    Color getColor() const;
    // Set every frame by item widgets: inline for the usual case of the colour already kept.
    void setColor(const Color& color)
    {
        if (m_extras) {
            if (std::memcmp(&m_extras->color, &color, sizeof(Color)) != 0) m_extras->color = color, ++m_drawStamp;
        } else if (color != Color::alpha) {
            extras().color = color, ++m_drawStamp;
        }
    }
    // Moves on with every change through the setters of the id, server id, count, colour, shader and
    // position.
    uint32 getDrawStamp() const { return m_drawStamp; }
    uint32 getQuickLootFlags() const { return m_extras ? m_extras->quickLootFlags : 0; }
    void setQuickLootFlags(uint32 flags)
    {
        if (m_extras || flags != 0) extras().quickLootFlags = flags;
    }
    uint32 getRarityId() const { return m_extras ? m_extras->rarityId : 0; }
    void setRarityId(uint32 id)
    {
        if (m_extras || id != 0) extras().rarityId = id;
    }

    // --- items inside (from map files); entries may be null, indexes outside the list do nothing ---
    std::vector<ItemPtr> getContainerItems() const;
    ItemPtr getContainerItem(int index) const;
    void addContainerItem(const ItemPtr& item);
    void addContainerItemIndexed(const ItemPtr& item, int index);
    void removeContainerItem(int index);
    void clearContainerItems();

    // --- drawing (ItemDraw.cpp) ---
    // Pattern x, y and z of the frame to draw: stack-count bands, hooks, fluid colours or the position.
    void computeDrawPatterns(int& xPattern, int& yPattern, int& zPattern);
    int calculateAnimationPhase(bool animate);
    // Drawn in its type's own colours: no tint, shader or mark. Tiles replay only such items.
    bool drawsPlain() const
    {
        return !m_marked && (!m_extras || (m_extras->color == Color::alpha && m_extras->shader.empty()));
    }
    // The plain quad it recorded, null when it recorded none or went through a shader.
    DrawQueueItemTexturedRect* drawInRect(const Rect& dest, bool animate);
    // The same for a caller that records the item into the same rectangle frame after frame: while
    // what the frame is worked out from stays, the remembered quad is recorded again. Returns the
    // item's type (rawGetThingType), so that the caller need not look it up again.
    ThingType* drawInRect(const Rect& dest, bool animate, ItemQuadMemo& memo);
    // Whether the memo's quad is what drawInRect would record now into the memo's rectangle; false
    // for an empty memo. Asks the animation phase as a draw does.
    bool isQuadCurrent(const ItemQuadMemo& memo, bool animate);

    // --- map file records (ItemAttributes.cpp) ---
    // Items nest inside containers at most this deep in the map file: below an item at this depth (the
    // tile's items at 0) the reader refuses more, and the writer writes none.
    static constexpr int kMaxContainerDepth = 64;
    // One item node (type 6) with its attribute records and, after attribute 23, the items inside it as
    // child nodes. Throws stdext::exception when the stream cannot be written, an item is inside itself or
    // items nest deeper than kMaxContainerDepth.
    void serializeAttributes(const OutputBinaryTreePtr& out);
    // Reads attribute records until the node's data ends or attribute 0; an unknown attribute throws
    // "invalid item attribute %d", a record cut short the node reader's error.
    void unserializeAttributes(const BinaryTreePtr& node);
    // The same from a node of an indexed tree (the map loader's).
    void unserializeAttributes(BinaryTreeNode& node);

private:
    struct Extras
    {
        Color color = Color::alpha;
        uint32 quickLootFlags = 0;
        uint32 rarityId = 0;
        stdext::packed_storage<uint16> customAttributes;
        std::string tooltip;
        std::string shader;
        std::vector<ItemPtr> containerItems;
    };
    Extras& extras();
    void serializeNode(const OutputBinaryTreePtr& out, std::vector<const Item*>& path);
    template<class Node> void readAttributes(Node& node);

    // The frame that draw and drawInRect queue: the type looked up once for all of it.
    struct Frame
    {
        ThingType* type;
        int phase;
        int xPattern = 0, yPattern = 0, zPattern = 0;
    };
    Frame frameToDraw(bool animate);
    void computeDrawPatterns(const ThingType* type, int& xPattern, int& yPattern, int& zPattern);
    int calculateAnimationPhase(const ThingType* type, bool animate) const;
    // drawInRect's recording of a new quad, the memo made anew (emptied when none or a shaded one).
    ThingType* recordInRect(const Rect& dest, bool animate, ItemQuadMemo& memo);
    // Two ids, and a position's x and y, as one word each: a kept square's items compare them at once.
    static uint32 idsWord(uint16 clientId, uint16 serverId) { return uint32(serverId) << 16 | clientId; }
    static uint64 xyWord(const Position& pos) { return uint64(uint32(pos.y)) << 32 | uint32(pos.x); }
    // The tint set by scripts (transparent black when none) and the shader's name (null when none).
    Color tint() const { return m_extras ? m_extras->color : Color::alpha; }
    const std::string* shaderName() const { return m_extras && !m_extras->shader.empty() ? &m_extras->shader : nullptr; }

    // 64 bytes in all: the ids follow Thing's fields in its tail padding.
    uint16 m_clientId = 0;
    uint16 m_serverId = 0;
    uint16 m_countOrSubType = 1;
    stdext::packed_storage<uint8> m_attributes;
    DrawStamp m_drawStamp;
    std::unique_ptr<Extras> m_extras;
};
