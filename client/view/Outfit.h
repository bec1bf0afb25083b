#pragma once

// Creature look record: category, look type, auxiliary type, the four outfit colours (palette
// indexes), addons, mount, wings, aura, birds, health and mana bar numbers, a shader name and the
// centring flag for widgets. Plain value type, any thread. Scripts see a table whose optional keys
// follow the game's feature switches in g_game, asked at each conversion. The Lua conversions run
// only on the thread that owns the Lua state; drawing (OutfitDraw.cpp) records into g_drawQueue on
// the logic thread. Points are pixels; look types are ids of g_things' creature list.
#include <framework/stdext/color.h>
#include <framework/stdext/point.h>
#include <framework/stdext/rect.h>
#include <framework/stdext/types.h>
#include <string>

class LightView;

class Outfit
{
public:
    // The colour of an outfit palette index (OutfitPalette.cpp): 133 entries in 7 rows of 19; indexes
    // above 132 give opaque white.
    static Color paletteColor(int index);
    // head | body << 8 | legs << 16 | feet << 24, each index cut to its byte.
    static uint32 colorWord(int head, int body, int legs, int feet);

    // Records the outfit's items for one frame into g_drawQueue, its bottom-right cell's top left at
    // dest, which the wings' lift, the mount and the centring move on. Direction is a Kav::Direction
    // (creatures fold the diagonals; anything outside 0..7 faces south); animationPhase is the walk
    // phase, 0 standing. A look type that g_things does not have records nothing.
    void draw(Point& dest, int direction, int animationPhase, bool animate, LightView* lightView, bool forWidget) const;
    // Draws at (0, 0) and fits what was recorded into rect: around two sprites a side at the
    // outfit's middle, or with oldScaling around everything drawn.
    void drawInRect(const Rect& rect, int direction, int animationPhase, bool animate, bool forWidget,
                    bool oldScaling) const;
    // Clothes off: colours, mount, wings, aura and shader; the look type and the rest stay.
    void resetClothes();

    int getCategory() const { return m_category; }
    int getId() const { return m_id; }
    int getAuxId() const { return m_auxId; }
    int getHead() const { return m_head; }
    int getBody() const { return m_body; }
    int getLegs() const { return m_legs; }
    int getFeet() const { return m_feet; }
    int getAddons() const { return m_addons; }
    int getMount() const { return m_mount; }
    int getWings() const { return m_wings; }
    int getAura() const { return m_aura; }
    int getBirds() const { return m_birds; }
    int getHealthBar() const { return m_healthBar; }
    int getManaBar() const { return m_manaBar; }
    const std::string& getShader() const { return m_shader; }
    bool getCenter() const { return m_center; }
    uint32 getColorWord() const { return colorWord(m_head, m_body, m_legs, m_feet); }
    Color getHeadColor() const { return paletteColor(m_head); }
    Color getBodyColor() const { return paletteColor(m_body); }
    Color getLegsColor() const { return paletteColor(m_legs); }
    Color getFeetColor() const { return paletteColor(m_feet); }

    void setCategory(int category) { m_category = category; }
    void setId(int id) { m_id = id; }
    void setAuxId(int id) { m_auxId = id; }
    void setHead(int head) { m_head = head; }
    void setBody(int body) { m_body = body; }
    void setLegs(int legs) { m_legs = legs; }
    void setFeet(int feet) { m_feet = feet; }
    void setAddons(int addons) { m_addons = addons; }
    void setMount(int mount) { m_mount = mount; }
    void setWings(int wings) { m_wings = wings; }
    void setAura(int aura) { m_aura = aura; }
    void setBirds(int birds) { m_birds = birds; }
    void setHealthBar(int bar) { m_healthBar = bar; }
    void setManaBar(int bar) { m_manaBar = bar; }
    void setShader(const std::string& shader) { m_shader = shader; }
    void setCenter(bool center) { m_center = center; }

    bool operator==(const Outfit&) const = default;

private:
    int m_category = 1; // creature
    int m_id = 128;
    int m_auxId = 0;
    int m_head = 0;
    int m_body = 0;
    int m_legs = 0;
    int m_feet = 0;
    int m_addons = 0;
    int m_mount = 0;
    int m_wings = 0;
    int m_aura = 0;
    int m_birds = 0;
    int m_healthBar = 0;
    int m_manaBar = 0;
    std::string m_shader;
    bool m_center = false;
};

// A new table: "type", "auxType", "head", "body", "legs", "feet" always; "addons" (feature 44),
// "mount" (12), "wings", "aura" and "birds" (104), "shader" (106), "healthBar" and "manaBar" (113).
int luavalue_push(const Outfit& outfit);
// Tables only (nil refused). Reads the keys of the push, "shader" always; a missing key gives 0 or
// ""; a key whose feature is off keeps the outfit's value; the bars take the low 8 bits.
bool luavalue_cast(int index, Outfit& outfit);
