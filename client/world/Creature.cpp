#include <client/data/SpriteManager.h>
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <client/world/Creature.h>
#include <client/world/Map.h>
#include <client/world/StaticText.h>
#include <client/world/Tile.h>
#include <framework/core/ScheduledEvent.h>
#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/FontManager.h>
#include <framework/graphics/Texture.h>
#include <framework/graphics/TextureManager.h>
#include <framework/scripting/LuaFieldCalls.h>
#include <framework/stdext/Stats.h>
#include <framework/ui/UIWidget.h>

namespace {

constexpr int kItemCategory = 0;
constexpr int kCreatureCategory = 1;
constexpr int kEffectCategory = 2;
constexpr int kMissileCategory = 3;
// The auxiliary type of the effect outfit that makes a creature invisible.
constexpr int kInvisibleLook = 13;
// Where effect outfits are drawn from, at sprite size 32.
constexpr int kEffectDisplacement = 8;
// Facing south, the pattern every exact size is taken with.
constexpr int kSouthPattern = 2;

const std::string kNameFont = "verdana-11px-rounded";

constexpr Color rgb(int r, int g, int b)
{
    return Color(float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f);
}

// The information colour of each health band, in the order of Creature::kHealthBands.
constexpr Color kHealthBandColors[] = {rgb(0, 188, 0),   rgb(80, 161, 80), rgb(161, 161, 0),
                                       rgb(191, 10, 10), rgb(145, 15, 15), rgb(44, 15, 15)};

const ThingTypeList& typesOf(int category)
{
    return g_things.getThingTypes(static_cast<ThingCategory>(category));
}

// A look of the category that g_things holds: neither 0 nor beyond the list. Judged on the whole id,
// not on its low 16 bits only: a look past them names no thing type, and its creature would show nothing.
bool isKnownLook(int id, int category)
{
    return id > 0 && static_cast<size_t>(id) < typesOf(category).size();
}

// The creature type of a look type, null when there is none.
ThingType* creatureType(int id)
{
    const ThingTypeList& types = typesOf(kCreatureCategory);
    return id >= 0 && static_cast<size_t>(id) < types.size() ? types[id].get() : nullptr;
}

} // namespace

Creature::Creature()
    : m_bottomWidgets(m_drawStamp), m_directionalWidgets(m_drawStamp), m_topWidgets(m_drawStamp)
{
    g_stats.addCreature();
    m_nameText.setFont(g_fonts.getFont(kNameFont));
    m_nameText.setAlignment(Fw::AlignTopCenter);
}

Creature::~Creature()
{
    g_stats.removeCreature();
}

int Creature::squareSize()
{
    const int size = g_sprites.getSpriteSize();
    return size > 0 ? size : 32;
}

// --- Thing's virtual operations ---

const ThingTypePtr& Creature::getThingType() const
{
    const ThingTypePtr& null = g_things.getNullThingType();
    if (!null) return null;
    const ThingTypeList& types = typesOf(kCreatureCategory);
    const auto id = static_cast<size_t>(m_outfit->getId());
    return m_outfit->getId() >= 0 && id < types.size() ? types[id] : null;
}

ThingType* Creature::rawGetThingType() const
{
    const ThingTypePtr& type = getThingType();
    return type ? type.get() : Thing::rawGetThingType();
}

Point Creature::getDisplacement() const
{
    const float scale = static_cast<float>(squareSize()) / 32.0f;
    if (m_outfit->getCategory() == kEffectCategory) {
        const int d = static_cast<int>(kEffectDisplacement * scale);
        return Point(d, d);
    }
    if (m_outfit->getCategory() == kItemCategory) return Point(0, 0);
    const ThingType* mount = m_outfit->getMount() != 0 ? creatureType(m_outfit->getMount()) : nullptr;
    const Point d = mount ? mount->getDisplacement() : rawGetThingType()->getDisplacement();
    return Point(static_cast<int>(d.x * scale), static_cast<int>(d.y * scale));
}

int Creature::getExactSize(int, int, int, int, int)
{
    ThingType* type = rawGetThingType();
    const int zPattern = m_outfit->getMount() != 0 ? 1 : 0;
    int size = 0;
    for (int y = 0; y < type->getNumPatternY(); ++y) {
        // Row y > 0 is shown by addon bit y - 1; rows past the 32 bits are never worn.
        if (y > 0 && (y > 32 || !(uint32(m_outfit->getAddons()) & (1u << (y - 1))))) continue;
        for (int layer = 0; layer < type->getLayers(); ++layer)
            size = std::max(size, type->getExactSize(layer, kSouthPattern, y, zPattern, 0));
    }
    return size;
}

void Creature::onPositionChange(const Position& newPos, const Position& oldPos)
{
    // Raised on every step: the name, too long to be kept inline, is made once.
    static const std::string name = "onPositionChange";
    notifyField(name, newPos, oldPos);
}

// --- the creature's own virtual operations ---

void Creature::turn(Kav::Direction direction)
{
    m_direction = direction;
    notifyField("onTurn", direction);
}

void Creature::onDeath()
{
    notifyField("onDeath");
}

// --- identity and state ---

void Creature::setName(const std::string& name)
{
    m_name = name;
    m_nameText.setText(name);
}

void Creature::setHealthPercent(uint8 percent)
{
    if (percent > 100) percent = 100;
    if (!m_useCustomInformationColor) {
        size_t band = 0;
        while (percent < kHealthBands[band])
            ++band;
        m_informationColor = kHealthBandColors[band];
    }
    const uint8 oldPercent = m_healthPercent;
    m_healthPercent = percent;
    if (percent == oldPercent) return;
    // A handler that ends the session takes the creature off the map: its death then belongs to no session.
    // One that gave it health again has it alive.
    const bool known = percent == 0 && g_map.getCreatureById(m_id).get() == this;
    notifyField("onHealthPercentChange", percent);
    if (percent == 0 && m_healthPercent == 0 && (!known || g_map.getCreatureById(m_id).get() == this)) onDeath();
}

void Creature::setSpeed(uint16 speed)
{
    const uint16 oldSpeed = m_speed;
    m_speed = speed;
    if (m_walking) nextWalkUpdate();
    notifyField("onSpeedChange", speed, oldSpeed);
}

void Creature::setBaseSpeed(double baseSpeed)
{
    if (baseSpeed == m_baseSpeed) return;
    const double oldBaseSpeed = m_baseSpeed;
    m_baseSpeed = baseSpeed;
    notifyField("onBaseSpeedChange", baseSpeed, oldBaseSpeed);
}

void Creature::setSkull(uint8 skull)
{
    m_skull = skull;
    notifyField("onSkullChange", skull);
}

void Creature::setShield(uint8 shield)
{
    m_shield = shield;
    notifyField("onShieldChange", shield);
}

void Creature::setEmblem(uint8 emblem)
{
    m_emblem = emblem;
    notifyField("onEmblemChange", emblem);
}

void Creature::setType(uint8 type)
{
    m_type = type;
    notifyField("onTypeChange", type);
}

void Creature::setIcon(uint8 icon)
{
    m_icon = icon;
    notifyField("onIconChange", icon);
}

void Creature::setOutfit(const Outfit& outfit)
{
    const int category = outfit.getCategory();
    // Another category would name a thing-type list that does not exist.
    if (category < kItemCategory || category > kMissileCategory) return;
    const Outfit oldOutfit = m_outfit;
    if (category == kCreatureCategory) {
        if (outfit.getId() > 0 && !isKnownLook(outfit.getId(), category)) return;
        m_outfit = outfit;
    } else {
        // The creature's own look and colours stay for when it takes a creature outfit again.
        if (!isKnownLook(outfit.getAuxId(), category)) return;
        Outfit& look = m_outfit.edit();
        look.setCategory(category);
        look.setAuxId(outfit.getAuxId());
        look.setWings(0);
        look.setAura(0);
    }
    m_walkAnimationPhase = 0;
    notifyField("onOutfitChange", m_outfit.get(), oldOutfit);
}

int Creature::getOutfitAnimationPhases() const
{
    const ThingType* type = rawGetThingType();
    if (const AnimatorPtr& animator = type->getAnimator())
        return animator->getAnimationPhases() + (g_game.getFeature(Kav::GameCreatureFrameGroups) ? 1 : 0);
    return type->getAnimationPhases();
}

bool Creature::isInvisible() const
{
    return m_outfit->getCategory() == kEffectCategory && m_outfit->getAuxId() == kInvisibleLook;
}

bool Creature::canShoot(int distance)
{
    const TilePtr tile = getTile();
    return tile && tile->canShoot(distance);
}

// --- images and squares ---

void Creature::setSkullTexture(const std::string& fileName)
{
    m_skullTexture = g_textures.getTexture(fileName);
}

void Creature::setEmblemTexture(const std::string& fileName)
{
    m_emblemTexture = g_textures.getTexture(fileName);
}

void Creature::setTypeTexture(const std::string& fileName)
{
    m_typeTexture = g_textures.getTexture(fileName);
}

void Creature::setIconTexture(const std::string& fileName)
{
    m_iconTexture = g_textures.getTexture(fileName);
}

void Creature::showStaticSquare(const Color& color)
{
    m_showStaticSquare = true;
    m_staticSquareColor = color;
}

// --- name, information and texts ---

void Creature::setInformationColor(const Color& color)
{
    m_useCustomInformationColor = true;
    m_informationColor = color;
}

void Creature::resetInformationColor()
{
    m_useCustomInformationColor = false;
    setHealthPercent(m_healthPercent);
}

void Creature::setText(const std::string& text, const Color& color)
{
    if (!m_text) m_text = StaticTextPtr(new StaticText);
    m_text->setText(text);
    m_text->setColor(color);
}

std::string Creature::getText() const
{
    return m_text ? m_text->getText() : std::string();
}

void Creature::clearText()
{
    setText("", Color::white);
}

void Creature::setTitle(const std::string& title, const std::string& fontName, const Color& color)
{
    m_titleText.setText(title);
    if (!fontName.empty()) m_titleText.setFont(g_fonts.getFont(fontName));
    m_titleColor = color;
}

void Creature::clearTitle()
{
    setTitle("", "", Color::white);
}

// --- where it is drawn ---

Point Creature::computeDrawShift() const
{
    const int size = g_sprites.getSpriteSize();
    const auto lift = [size](const TilePtr& tile) {
        return tile ? static_cast<int>(float(tile->getDrawElevation()) * float(size) / 32.0f) : 0;
    };
    if (m_walking) {
        const int e = lift(m_walkingTile);
        return m_walkOffset.get() - Point(e, e);
    }
    const int e = lift(getTile());
    return Point(-e, -e);
}

bool Creature::coversOffset(const Point& point) const
{
    const int size = g_sprites.getSpriteSize();
    const Point corner = computeDrawShift() - getDisplacement();
    return point.x >= corner.x && point.x < corner.x + size && point.y >= corner.y && point.y < corner.y + size;
}
