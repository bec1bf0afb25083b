#pragma once

// Base of everything the world model puts on a map square or shows over it: items, creatures,
// effects, missiles and texts. Logic thread only; shared with scripts through ThingPtr. A thing knows
// its position (x 65535 for an inventory or container slot), its mark and hidden state, and what it
// is made of: every attribute test asks rawGetThingType, which is never null. The virtual operations
// keep a fixed order (draw first, onDisappear last) that the subclasses extend.
#include <client/data/const.h>
#include <client/declarations.h>
#include <client/world/Position.h>
#include <framework/scripting/LuaObject.h>
#include <framework/stdext/color.h>
#include <framework/stdext/point.h>
#include <concepts>

class Thing : public LuaObject
{
public:
    // --- the draw epoch ---
    // Moves on with every change of any thing's mark or hidden state and of any item's or creature's
    // draw stamp: tiles replaying earlier frames compare their things one by one only after it moved.
    static uint32 drawEpoch() { return s_drawEpoch; }
    // A flag whose every change moves the epoch on (scripts may set it again and again).
    class DrawnFlag
    {
    public:
        DrawnFlag(bool value = false) : m_value(value) {}
        DrawnFlag(const DrawnFlag&) = default;
        DrawnFlag& operator=(bool value)
        {
            if (value != m_value) m_value = value, ++s_drawEpoch;
            return *this;
        }
        DrawnFlag& operator=(const DrawnFlag& other) { return *this = other.m_value; }
        operator bool() const { return m_value; }

    private:
        bool m_value;
    };
    // A counter whose every step moves the epoch on.
    class DrawStamp
    {
    public:
        DrawStamp& operator++() { return ++m_value, ++s_drawEpoch, *this; }
        operator uint32() const { return m_value; }

    private:
        uint32 m_value = 0;
    };
    // A value a thing is drawn by: every change steps the owner's stamp (and so the epoch). Read as the
    // value (members through ->); written whole, or in place through edit(). Not copied: it is bound
    // to its owner's stamp.
    template<class T> class Drawn
    {
    public:
        explicit Drawn(DrawStamp& stamp) noexcept : m_stamp(stamp), m_value() {}
        Drawn(DrawStamp& stamp, const T& value) : m_stamp(stamp), m_value(value) {}
        Drawn(const Drawn&) = delete;
        Drawn& operator=(const Drawn&) = delete;
        Drawn& operator=(const T& value)
        {
            // Steps only on a change: walking assigns the same offsets again and again.
            if constexpr (std::equality_comparable<T>)
                if (value == m_value) return *this;
            m_value = value;
            ++m_stamp;
            return *this;
        }
        operator const T&() const { return m_value; }
        const T& get() const { return m_value; }
        const T* operator->() const { return &m_value; }
        // For a change in place: the stamp steps now, before the change.
        T& edit() { return ++m_stamp, m_value; }

    private:
        DrawStamp& m_stamp;
        T m_value;
    };

    Thing();
    Thing(const Thing& other);
    Thing& operator=(const Thing&) = delete;
    ~Thing() override;

    // --- virtual operations, in their fixed order ---
    virtual void draw(const Point& dest, bool animate, LightView* lightView) {}
    virtual void setId(uint32 id) {}
    virtual uint32 getId() const { return 0; }
    virtual TilePtr getTile() const;
    virtual bool isItem() const { return false; }
    virtual bool isEffect() const { return false; }
    virtual bool isMissile() const { return false; }
    virtual bool isCreature() const { return false; }
    virtual bool isNpc() const { return false; }
    virtual bool isMonster() const { return false; }
    virtual bool isPlayer() const { return false; }
    virtual bool isLocalPlayer() const { return false; }
    virtual bool isAnimatedText() const { return false; }
    virtual bool isStaticText() const { return false; }
    virtual const ThingTypePtr& getThingType() const;
    virtual ThingType* rawGetThingType() const;
    virtual Point getDisplacement() const;
    virtual int getDisplacementX() const;
    virtual int getDisplacementY() const;
    virtual int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0,
                             int animationPhase = 0);
    virtual void onPositionChange(const Position& newPos, const Position& oldPos) {}
    virtual void onAppear() {}
    virtual void onDisappear() {}

    // --- position and state ---
    // Stores a different position and then tells onPositionChange; the same position does nothing.
    void setPosition(const Position& position);
    const Position& getPosition() const { return m_position; }

    // 0 ground, 1 border (and splashes up to client version 800), 2 bottom, 3 top, 4 creature, 5 the rest.
    int getStackPriority() const;
    // Whether splashes lie among the borders (client versions up to 800).
    static bool splashesLieWithBorders();
    // The slot for an item in a slot position, else the index on its tile; -1 and an error line when
    // the thing is on no tile.
    int getStackPos() const;
    int getAnimationPhases() const;
    // The container open under the slot position's container id, null outside containers.
    ContainerPtr getParentContainer() const;

    // An empty text clears the mark; any other is the mark's colour ("#rrggbb[aa]" or a name).
    void setMarked(const std::string& color);
    bool isMarked() const { return m_marked; }
    // The mark's colour with an alpha that blinks between 0.1 and 0.6 once a second (the alpha is kept);
    // white when unmarked.
    Color getMarkedColor();

    void hide() { m_hidden = true; }
    void show() { m_hidden = false; }
    void setHidden(bool hidden) { m_hidden = hidden; }
    bool isHidden() const { return m_hidden; }

    // --- what the thing type says ---
    MarketData getMarketData() const;
    bool isGround() const;
    bool isGroundBorder() const;
    bool isOnBottom() const;
    bool isOnTop() const;
    bool isContainer() const;
    bool isStackable() const;
    bool isForceUse() const;
    bool isMultiUse() const;
    bool isFluidContainer() const;
    bool isSplash() const;
    bool isNotMoveable() const;
    bool isPickupable() const;
    bool isHangable() const;
    bool isHookSouth() const;
    bool isHookEast() const;
    bool isRotateable() const;
    bool isTranslucent() const;
    bool isLyingCorpse() const;
    bool isFullGround() const;
    bool isIgnoreLook() const;
    bool isMarketable() const;
    bool isUsable() const;
    bool isWrapable() const;
    bool isUnwrapable() const;
    bool isTopEffect() const;
    // The Cloth value, 0 without one.
    int getClothSlot() const;

protected:
    // The pattern a coordinate picks among count: never negative, whatever a script put into the
    // position.
    static int patternOf(int64 coordinate, int count)
    {
        if (count <= 1) return 0; // nearly every type has one pattern: no divisions
        const int64 n = count;
        return static_cast<int>(((coordinate % n) + n) % n);
    }

    Position m_position;
    // A mark's colour lives in a table beside the few things marked (Thing.cpp): every item of a map
    // would otherwise carry sixteen bytes that almost none of them uses.
    DrawnFlag m_marked = false;
    DrawnFlag m_hidden = false;

private:
    static inline uint32 s_drawEpoch = 0;
};
