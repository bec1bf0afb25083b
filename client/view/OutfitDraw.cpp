// Recording an outfit for one frame: the parts (birds, aura, mount, wings, body and addons) in their
// fixed order and places, each with its animation phase, and the coloured body layers as outfit items.
// Offsets are "design pixels": one pixel of a 32-pixel sprite, scaled to the loaded sprite size.
#include <algorithm>
#include <client/data/SpriteManager.h>
#include <client/data/ThingTypeDraw.h>
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <client/view/Outfit.h>
#include <client/view/OutfitItems.h>
#include <client/world/Position.h>
#include <cstdlib>
#include <framework/core/Clock.h>
#include <framework/graphics/DrawQueue.h>

namespace {

// The wings' own lift and hover, in design pixels.
constexpr int kWingsLift = 6;
constexpr int kHoverStepMs = 125;
// How far the wings move back on a mount, per direction (north, east, south, west).
constexpr Point kMountedWings[4] = {{11, 9}, {18, 7}, {7, 17}, {9, 11}};
// Steps of the clock phases, milliseconds.
constexpr int kCreatureStepMs = 333;
constexpr int kEffectStepMs = 500, kTimedEffectStepMs = 100;
constexpr int kAuraStepMs = 75;

ThingType* lookType(int category, int id)
{
    if (category < 0 || category > 3 || id < 0) return nullptr;
    const ThingTypeList& types = g_things.getThingTypes(ThingCategory(category));
    if (size_t(id) >= types.size()) return nullptr;
    ThingType* type = types[size_t(id)].get();
    return type && !type->isNull() ? type : nullptr;
}

// An empty or damaged record may say 0 phases: it still has the one it is drawn with.
int phaseCount(const ThingType& type)
{
    return std::max(1, type.getAnimationPhases());
}

int movingPhaseCount(const ThingType& type)
{
    const AnimatorPtr& animator = type.getAnimator();
    return animator ? std::max(1, animator->getAnimationPhases()) : phaseCount(type);
}

int clockPhase(int phases, int64 millis)
{
    const int step = std::max(1, 1000 / phases);
    return int((millis % (int64(phases) * step)) / step);
}

// The idle animator's phase while standing, or the walk phase moved past the idle phases.
int idleOrWalkPhase(Animator& idle, int animationPhase)
{
    return animationPhase != 0 ? animationPhase + idle.getAnimationPhases() - 1 : idle.currentPhase();
}

bool feature(Kav::GameFeature which)
{
    return g_game.getFeature(which);
}

// One outfit's frame being recorded.
class OutfitFrame
{
public:
    OutfitFrame(const Outfit& outfit, ThingType& body, int direction, int animationPhase, bool animate,
                LightView* lightView, bool forWidget)
        : m_outfit(outfit), m_body(body), m_direction(direction), m_animationPhase(animationPhase), m_animate(animate),
          m_lightView(lightView), m_forWidget(forWidget), m_unit(float(g_sprites.getSpriteSize()) * 0.03125f),
          m_millis(g_clock.millis()), m_hovering(feature(Kav::GameWingOffset) && outfit.getWings() != 0)
    {
    }

    void draw(Point& dest);

private:
    int px(float designPixels) const { return int(designPixels * m_unit); }
    bool creature() const { return m_outfit.getCategory() == int(ThingCategory::Creature); }
    bool mounted() const { return m_outfit.getMount() > 0; }
    // Only a creature keeps a second layer apart, as the colour mask: any other type's layers are
    // drawn over each other into one picture.
    bool masked() const { return creature() && m_body.getLayers() >= 2; }
    // Mounted frames are z pattern 1 where a type has them.
    int mountedZ(const ThingType& type) const
    {
        if (!mounted()) return 0;
        return type.getNumPatternZ() >= 2 ? 1 : type.getNumPatternZ() - 1;
    }

    int bodyPhase() const;
    int creaturePhase() const;
    int birdsPhase(const ThingType& birds) const;
    int auraPhase(const ThingType& aura) const;
    int mountPhase(const ThingType& mount) const;
    int wingsPhase(const ThingType& wings) const;

    void hover(Point& dest);
    void drawAura(const Point& at, bool front);
    void drawMount(Point& dest);
    void drawWings(bool behind);
    void drawBody(const Point& dest);
    void drawLayer(const DrawOutfitParams& params, const Point& center);

    const Outfit& m_outfit;
    ThingType& m_body;
    const int m_direction;
    const int m_animationPhase;
    const bool m_animate;
    LightView* const m_lightView;
    const bool m_forWidget;
    const float m_unit;
    const int64 m_millis;
    const bool m_hovering;

    ThingType* m_aura = nullptr;
    int m_auraPhase = 0;
    Point m_auraPoint;
    Point m_wingsPoint;
    int m_z = 0;
    int m_phase = 0;
};

// --- phases ---

int OutfitFrame::bodyPhase() const
{
    if (!m_animate) return m_animationPhase;
    const ThingCategory category = ThingCategory(m_outfit.getCategory());
    if (category == ThingCategory::Creature) return creaturePhase();
    const int phases = phaseCount(m_body);
    const int step = feature(Kav::GameAnimationTimings) ? kTimedEffectStepMs : kEffectStepMs;
    if (category == ThingCategory::Effect) {
        // The first and last phases are the effect's start and end: the loop runs over those between.
        const int limit = std::max(phases - 2, 1);
        int phase = m_animationPhase;
        if (phases > 3) phase = int((m_millis % (int64(step) * limit)) / step);
        // A single picture has no start or end to leave out: phase 1 would find no frame.
        return std::min(std::min(phase + 1, limit), phases - 1);
    }
    if (phases > 1) return int((m_millis % (int64(step) * phases)) / step);
    return m_animationPhase;
}

int OutfitFrame::creaturePhase() const
{
    const AnimatorPtr& idle = m_body.getIdleAnimator();
    if (idle && !m_forWidget) return idleOrWalkPhase(*idle, m_animationPhase);
    const bool always = m_body.isAnimateAlways();
    if (!always && !m_forWidget) return m_animationPhase;

    int phases = movingPhaseCount(m_body);
    if (m_forWidget && phases <= 3) phases = 2;
    const int step = feature(Kav::GameAnimationTimings) ? std::max(1, 1000 / phases) : kCreatureStepMs;
    int phase = int((m_millis % (int64(phases) * step)) / step);
    if (idle) phase += idle->getAnimationPhases() - 1;
    // Phase 0 is standing: a widget walks through the others.
    if (!always) phase += 1;
    // A look without walking phases (one phase, say) stands rather than vanishing.
    return phase < phaseCount(m_body) ? phase : m_animationPhase;
}

int OutfitFrame::birdsPhase(const ThingType& birds) const
{
    return m_animate && birds.isAnimateAlways() ? clockPhase(movingPhaseCount(birds), m_millis) : 0;
}

int OutfitFrame::auraPhase(const ThingType& aura) const
{
    if (!m_animate) return 0;
    if (aura.isAnimateAlways()) return clockPhase(movingPhaseCount(aura), m_millis);
    if (const AnimatorPtr& animator = aura.getAnimator()) return animator->currentPhase();
    return int((g_clock.realMillis() / kAuraStepMs) % phaseCount(aura));
}

int OutfitFrame::mountPhase(const ThingType& mount) const
{
    const AnimatorPtr& idle = mount.getIdleAnimator();
    if (m_hovering) return idle ? idle->currentPhase() : 0;
    if (idle) return m_animate ? idleOrWalkPhase(*idle, m_animationPhase) : m_animationPhase;
    if (m_forWidget && m_animate) {
        int phase = clockPhase(movingPhaseCount(mount), m_millis);
        if (!mount.isAnimateAlways()) phase += 1;
        return phase < phaseCount(mount) ? phase : m_animationPhase;
    }
    return m_animationPhase;
}

int OutfitFrame::wingsPhase(const ThingType& wings) const
{
    const AnimatorPtr& idle = wings.getIdleAnimator();
    if (idle && m_animate) return idleOrWalkPhase(*idle, m_animationPhase);
    if (!idle && m_animate && wings.isAnimateAlways()) return clockPhase(movingPhaseCount(wings), m_millis);
    return m_animationPhase;
}

// --- the parts ---

void OutfitFrame::draw(Point& dest)
{
    // The wings keep the point from before the lift, which their own offsets include.
    m_wingsPoint = dest;
    if (m_hovering) dest -= Point(px(kWingsLift), px(kWingsLift));

    if (creature() && m_outfit.getBirds() != 0)
        if (ThingType* birds = lookType(1, m_outfit.getBirds()))
            birds->draw(Point(dest.x - px(14), dest.y - px(18)), 0, m_direction, 0, 0, birdsPhase(*birds), Color::white,
                        m_lightView);

    if (feature(Kav::GameCenteredOutfits)) dest.x += (m_body.getWidth() - 1) * (g_sprites.getSpriteSize() / 2);

    m_phase = bodyPhase();
    if (creature() && m_animate && m_hovering) hover(dest);
    m_z = mountedZ(m_body);

    if (m_outfit.getAura() != 0) m_aura = lookType(1, m_outfit.getAura());
    m_auraPoint = dest;
    if (m_aura) {
        if (feature(Kav::GameAuraSizeOffset))
            m_auraPoint += Point(px(float(m_aura->getWidth() - 1) * 16.0f), px(float(m_aura->getHeight() - 1) * 16.0f));
        m_auraPhase = auraPhase(*m_aura);
        if (!feature(Kav::GameDrawAuraOnTop) || feature(Kav::GameAuraFrontAndBack)) drawAura(m_auraPoint, false);
    }

    // An item or effect look keeps the rider's mount for later: it rides only a body with mounted frames.
    if (mounted() && (creature() || m_z == 1)) drawMount(dest);
    if (m_direction == Kav::East || m_direction == Kav::South) drawWings(true);
    drawBody(dest);
    if (m_direction == Kav::North || m_direction == Kav::West) drawWings(false);

    if (m_aura) {
        if (feature(Kav::GameAuraFrontAndBack))
            drawAura(m_auraPoint, true);
        else if (feature(Kav::GameDrawAuraOnTop))
            drawAura(m_auraPoint, false);
    }
}

void OutfitFrame::hover(Point& dest)
{
    // Up and back down over a second: 0, 1, 2, 3, 4, 3, 2, 1.
    int step = int((m_millis % 1000) / kHoverStepMs);
    if (step > 4) step = 8 - step;
    const Point lift(px(float(step)), px(float(step)));
    dest -= lift;
    m_wingsPoint -= lift;
    // Hovering creatures do not walk with their legs.
    if (m_animationPhase != 0) {
        const AnimatorPtr& idle = m_body.getIdleAnimator();
        m_phase = idle ? idle->currentPhase() : 0;
    }
}

void OutfitFrame::drawAura(const Point& at, bool front)
{
    if (!front) {
        m_aura->draw(at, 0, m_direction, 0, mountedZ(*m_aura), m_auraPhase, Color::white, m_lightView);
        return;
    }
    Point point = at;
    if (m_z == 1) {
        if (m_direction == Kav::East)
            point -= Point(px(12), px(6));
        else if (m_direction == Kav::South)
            point -= Point(px(1), px(12));
        else
            point -= Point(px(4), px(6));
    }
    m_aura->draw(point, 1, m_direction, 0, 0, m_auraPhase, Color::white, m_lightView);
}

void OutfitFrame::drawMount(Point& dest)
{
    ThingType* mount = lookType(1, m_outfit.getMount());
    if (!mount) return;
    const int phase = mountPhase(*mount);
    dest -= Point(px(float(mount->getDisplacementX())), px(float(mount->getDisplacementY())));
    mount->draw(dest, 0, m_direction, 0, 0, phase, Color::white, m_lightView);
    dest += Point(px(float(m_body.getDisplacementX())), px(float(m_body.getDisplacementY())));
}

void OutfitFrame::drawWings(bool behind)
{
    if (m_outfit.getWings() == 0) return;
    ThingType* wings = lookType(1, m_outfit.getWings());
    if (!wings) return;

    // Design pixels from the wings point: the body's anchor for this direction less the wings' own.
    int x = 0, y = 0;
    const std::vector<Point>& bodyOffsets = m_body.getDirectionOffsets();
    const std::vector<Point>& wingsOffsets = wings->getDirectionOffsets();
    if (m_body.hasAttribute(ThingAttr::DirectionOffsets) && wings->hasAttribute(ThingAttr::DirectionOffsets) &&
        size_t(m_direction) < bodyOffsets.size() && size_t(m_direction) < wingsOffsets.size()) {
        const int wider = 32 * std::abs(wings->getWidth() - m_body.getWidth());
        x = bodyOffsets[m_direction].x + wider - wingsOffsets[m_direction].x;
        y = bodyOffsets[m_direction].y + wider - wingsOffsets[m_direction].y;
    }
    if (mounted() && m_direction >= 0 && m_direction < 4) {
        x -= kMountedWings[m_direction].x;
        y -= kMountedWings[m_direction].y;
    }
    if (feature(Kav::GameWingOffset)) {
        x -= kWingsLift;
        y -= kWingsLift;
    }
    Point at = m_wingsPoint + Point(px(float(x)), px(float(y)));
    if (feature(Kav::GameWingOffset) && m_z == 1) {
        if (!behind)
            at += Point(4, 6); // whole pixels
        else if (m_direction == Kav::East)
            at -= Point(px(6), px(2));
        else if (m_direction == Kav::South)
            at -= Point(0, px(6));
    }
    wings->draw(at, 0, m_direction, 0, mountedZ(*wings), wingsPhase(*wings), Color::white, m_lightView);
}

void OutfitFrame::drawBody(const Point& dest)
{
    const bool layered = masked();
    const bool shaded = !m_outfit.getShader().empty();
    Point center;
    bool haveCenter = false;
    for (int y = 0; y < m_body.getNumPatternY(); ++y) {
        // Pattern y > 0 is addon y, shown by bit y - 1.
        if (y > 0 && (y > 32 || !(uint32(m_outfit.getAddons()) & (1u << (y - 1))))) continue;
        if (!layered && !shaded) {
            m_body.draw(dest, 0, m_direction, y, m_z, m_phase, Color::white, m_lightView);
            continue;
        }
        // Layer 1 is the colour mask: the params hold the picture and the offset to the mask.
        const DrawOutfitParamsPtr params =
            m_body.makeDrawOutfitParams(dest, layered ? 1 : 0, m_direction, y, m_z, m_phase, Color::white, m_lightView);
        if (!params) continue;
        if (!haveCenter) {
            // The middle of the plain outfit, which the addons share.
            center = Point((params->dest.left() + params->dest.right()) / 2,
                           (params->dest.top() + params->dest.bottom()) / 2);
            haveCenter = true;
        }
        drawLayer(*params, center);
    }
}

void OutfitFrame::drawLayer(const DrawOutfitParams& params, const Point& center)
{
    const uint32 colors = masked() ? m_outfit.getColorWord() : 0;
    if (!m_outfit.getShader().empty())
        g_drawQueue->add(new DrawQueueItemOutfitShaded(params.dest, params.texture, params.src, params.offset, center,
                                                       colors, m_outfit.getShader(), m_outfit.getCenter()));
    else
        g_drawQueue->add(new DrawQueueItemOutfitLayers(params.dest, params.texture, params.src, params.color,
                                                       params.offset, colors, m_outfit.getCenter()));
}

// The look nearly every creature on a map wears: a body of one layer, standing or stepping, without
// birds, aura, mount, wings or shader. Its frame is the body alone at the walk phase, so it is
// recorded without setting up the parts' frame.
bool isPlainLook(const Outfit& outfit, const ThingType& body, bool animate, bool forWidget)
{
    if (outfit.getCategory() != int(ThingCategory::Creature) || outfit.getBirds() != 0 || outfit.getAura() != 0 ||
        outfit.getMount() > 0 || outfit.getWings() != 0 || body.getLayers() >= 2 || !outfit.getShader().empty())
        return false;
    // As creaturePhase: the walk phase unless an animator or the clock moves the body.
    return !animate || (!forWidget && !body.isAnimateAlways() && !body.getIdleAnimator());
}

void drawPlainLook(const Outfit& outfit, ThingType& body, Point& dest, int direction, int animationPhase,
                   LightView* lightView)
{
    if (feature(Kav::GameCenteredOutfits)) dest.x += (body.getWidth() - 1) * (g_sprites.getSpriteSize() / 2);
    const uint32 addons = uint32(outfit.getAddons());
    for (int y = 0; y < body.getNumPatternY(); ++y) {
        // Pattern y > 0 is addon y, shown by bit y - 1.
        if (y > 0 && (y > 32 || !(addons & (1u << (y - 1))))) continue;
        body.draw(dest, 0, direction, y, 0, animationPhase, Color::white, lightView);
    }
}

} // namespace

uint32 Outfit::colorWord(int head, int body, int legs, int feet)
{
    return uint32(head & 0xFF) | uint32(body & 0xFF) << 8 | uint32(legs & 0xFF) << 16 | uint32(feet & 0xFF) << 24;
}

void Outfit::resetClothes()
{
    m_head = m_body = m_legs = m_feet = 0;
    m_mount = m_wings = m_aura = 0;
    m_shader.clear();
}

void Outfit::draw(Point& dest, int direction, int animationPhase, bool animate, LightView* lightView,
                  bool forWidget) const
{
    if (!g_drawQueue) return;
    ThingType* body = lookType(m_category, m_category == int(ThingCategory::Creature) ? m_id : m_auxId);
    if (!body) return;

    if (m_category != int(ThingCategory::Creature))
        direction = Kav::North;
    else if (direction == Kav::NorthEast || direction == Kav::SouthEast)
        direction = Kav::East;
    else if (direction == Kav::SouthWest || direction == Kav::NorthWest)
        direction = Kav::West;
    else if (direction < Kav::North || direction > Kav::NorthWest)
        direction = Kav::South; // not a direction: facing the viewer
    if (isPlainLook(*this, *body, animate, forWidget)) {
        drawPlainLook(*this, *body, dest, direction, animationPhase, lightView);
        return;
    }
    OutfitFrame(*this, *body, direction, animationPhase, animate, lightView, forWidget).draw(dest);
}

void Outfit::drawInRect(const Rect& rect, int direction, int animationPhase, bool animate, bool forWidget,
                        bool oldScaling) const
{
    const DrawQueuePtr queue = g_drawQueue;
    if (!queue) return;
    const size_t first = queue->size();
    Point dest(0, 0);
    draw(dest, direction, animationPhase, animate, nullptr, forWidget);
    queue->fitInRect(rect, first, oldScaling);
}
