// A creature recorded into the current draw queue in its two passes: the creature itself (squares,
// widgets, outfit, marking, light) from its tile's pass, and its information (name, title, bars,
// speech text, icons) in the foreground pass. Pixel layout at the sprite size S of g_sprites;
// rectangles have inclusive right and bottom edges, and every truncation is toward zero.
#include <algorithm>
#include <client/data/HealthBars.h>
#include <client/data/ThingType.h>
#include <client/session/Game.h>
#include <client/view/LightView.h>
#include <client/world/Creature.h>
#include <client/world/LocalPlayer.h>
#include <client/world/StaticText.h>
#include <client/world/Tile.h>
#include <framework/core/Clock.h>
#include <framework/core/Extras.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/QuadBuffer.h>
#include <framework/graphics/Texture.h>
#include <framework/stdext/format.h>
#include <framework/stdext/timing.h>
#include <framework/ui/UIWidget.h>
#include <memory>
#include <optional>

namespace {

constexpr int kCreatureCategory = 1;
// The bar: 27 x 4 pixels, its fill at most 25 columns inside a one-pixel black edge.
constexpr int kBarWidth = 27;
constexpr int kBarHeight = 4;
constexpr int kBarFill = 25;
constexpr int kNameAbove = 12;
constexpr int kLocalPlayerNameGap = 24;
constexpr int kSpeechBelow = 15;
// Mana percents from here on are not shown (255: the server never sent one).
constexpr int kHiddenMana = 128;
// The local player's light is never weaker than this nor of a colour outside the cube.
constexpr uint8 kLocalPlayerMinLight = 2;
constexpr uint8 kLocalPlayerLightColor = 215;
// Dead creatures keep their information up to this version.
constexpr int kLastVersionShowingDead = 759;
// The information's anchor stays within this of the origin: an offset a script set anywhere is
// fitted into the parent from there, and the sizes laid out around it stay within the int range.
constexpr int64 kFarthestInformation = 1 << 30;

// Flags of the map view's information pass.
constexpr int kDrawBars = 0x1000;
constexpr int kDrawNames = 0x2000;
constexpr int kDrawManaBar = 0x8000;
constexpr int kDrawIcons = 0x20000;

const Color kGrey = Color::fromRGBA8(96, 96, 96, 255);
const Color kNpcBlue = Color::fromRGBA8(102, 204, 255);

void drawImage(const TexturePtr& texture, const Point& at)
{
    if (!g_drawQueue || !texture) return;
    const Size size = texture->getSize();
    g_drawQueue->emplace<DrawQueueItemTexturedRect>(Rect(at, size), texture, Rect(Point(0, 0), size), Color::white);
}

// A bar of `fraction` of its fill: the black bar, then the fill one pixel inside it. A server's mana
// percent may pass 100 (up to 127 is drawn): the fill stops at the bar's edge.
void drawBar(const Rect& bar, float fraction, const Color& color)
{
    DrawQueue* queue = g_drawQueue.get();
    if (!queue) return;
    if (bar.isValid()) queue->addFilledRect(bar, Color::black);
    const Rect fill =
        Rect::fromCorners(bar.left() + 1, bar.top() + 1,
                          bar.left() + static_cast<int>(std::min(fraction, 1.0f) * kBarFill), bar.bottom() - 1);
    if (fill.isValid()) queue->addFilledRect(fill, color);
}

// The outline comes from `kept` while the square is where it was; copies of a buffer share its
// vertices, and a shared buffer is never written again.
template<class Outline>
void outlineSquare(std::optional<Outline>& kept, const Rect& square, int border, const Color& color)
{
    if (!g_drawQueue || border == 0 || square.isEmpty()) return;
    if (!kept || kept->square != square || kept->border != border) {
        kept.emplace(Outline{}); // clang 14 takes the nested type for not default-constructible
        kept->square = square;
        kept->border = border;
        kept->coords.addBoxBorder(square, border);
    }
    g_drawQueue->emplace<DrawQueueItemFillCoords>(kept->coords, color);
}

// The local player's own mana from its statistics, beyond 127 when there is nothing to show.
int localManaPercent(const LocalPlayer& player)
{
    const double mana = player.getMana(), maxMana = player.getMaxMana();
    if (maxMana == 0) return 100;
    const double percent = mana * 100 / maxMana;
    if (!(percent < kHiddenMana)) return kHiddenMana;
    return percent > 0 ? static_cast<int>(percent) : 0;
}

// Kept inside the parent: left, then up, then right, then down; a null parent keeps it anywhere.
// Inline: every creature's bar and name go through it each frame.
[[gnu::always_inline]] inline void fitInto(Rect& rect, const Rect& parent)
{
    if (parent.isNull()) return;
    if (rect.right() > parent.right()) rect.moveRight(parent.right());
    if (rect.bottom() > parent.bottom()) rect.moveBottom(parent.bottom());
    if (rect.left() < parent.left()) rect.moveLeft(parent.left());
    if (rect.top() < parent.top()) rect.moveTop(parent.top());
}

// Each widget centred on the point at its own size. Placing a widget updates its layout, which tells
// scripts, and they may change the list: the widgets are drawn from a copy.
void drawEachWidget(const std::vector<UIWidgetPtr>& list, const Point& center)
{
    const std::vector<UIWidgetPtr> widgets = list;
    for (const UIWidgetPtr& widget : widgets) {
        const int w = widget->getWidth(), h = widget->getHeight();
        const Rect rect(center.x - w / 2, center.y - h / 2, w, h);
        widget->setRect(rect);
        // Pane 1, the foreground: the pane creature widgets are styled for.
        widget->draw(rect, Fw::ForegroundPane);
    }
}

// Most creatures carry no widgets: their lists cost no call.
inline void drawWidgets(const std::vector<UIWidgetPtr>& widgets, const Point& center)
{
    if (!widgets.empty()) drawEachWidget(widgets, center);
}

} // namespace

void Creature::draw(const Point& dest, bool animate, LightView* lightView)
{
    if (!canBeSeen()) return;
    const Point jump(static_cast<int>(m_jumpOffset->x), static_cast<int>(m_jumpOffset->y));
    const Kav::Direction direction = m_walking ? m_walkDirection : m_direction;
    const bool carriesWidgets = !m_bottomWidgets->empty() || !m_directionalWidgets->empty() || !m_topWidgets->empty();
    // Most creatures of a map carry no widget, square, mark or light: their outfit alone, placed
    // as below without the displacement.
    if (!carriesWidgets && !lightView && !m_marked && m_outfit->getCategory() == kCreatureCategory &&
        !(animate && (m_showTimedSquare || m_showStaticSquare))) {
        Point at = dest - jump + (animate ? m_walkOffset : Point());
        m_outfit->draw(at, direction, m_walkAnimationPhase, true, nullptr, false);
        return;
    }

    const int size = squareSize();
    // The displacement looks up the outfit's type: asked only when something below places by it.
    const bool needsDisplacement = carriesWidgets || lightView || m_outfit->getCategory() != kCreatureCategory ||
                                   (animate && (m_showTimedSquare || m_showStaticSquare));
    const Point disp = needsDisplacement ? getDisplacement() : Point();
    const Point origin = dest - jump;
    const Point center = origin + m_walkOffset - disp + Point(size / 2, size / 2);

    drawWidgets(m_bottomWidgets, center);
    if (direction == Kav::East || direction == Kav::South) drawWidgets(m_directionalWidgets, center);

    if (animate) {
        const int border = static_cast<int>(2 * size * 0.03125);
        const Point corner = origin + m_walkOffset - disp;
        if (m_showTimedSquare) {
            const int side = static_cast<int>(size - 4 * size * 0.03125);
            outlineSquare(m_timedSquareOutline, Rect(corner + Point(border, border), Size(side, side)), border,
                          m_timedSquareColor);
        }
        if (m_showStaticSquare)
            outlineSquare(m_staticSquareOutline, Rect(corner, Size(size, size)), border, m_staticSquareColor);
    }

    Point offset = animate ? m_walkOffset : Point();
    // Creature outfits place themselves by their displacement.
    if (m_outfit->getCategory() != kCreatureCategory) offset -= disp;
    const size_t first = m_marked && g_drawQueue ? g_drawQueue->size() : 0;
    Point at = origin + offset;
    m_outfit->draw(at, direction, m_walkAnimationPhase, true, lightView, false);
    if (m_marked && g_drawQueue && g_drawQueue->size() > first)
        g_drawQueue->addCondition(new DrawQueueConditionMark(first, g_drawQueue->size(), getMarkedColor()));

    if (direction == Kav::North || direction == Kav::West) drawWidgets(m_directionalWidgets, center);
    drawWidgets(m_topWidgets, center);

    if (!lightView) return;
    Light light = m_light;
    if (isLocalPlayer()) {
        light.intensity = std::max(light.intensity, kLocalPlayerMinLight);
        if (light.color == 0 || light.color > kLocalPlayerLightColor) light.color = kLocalPlayerLightColor;
    }
    lightView->addLightSource(center, light.color, light.intensity);
}

bool Creature::getDrawKey(bool animate, LightView* lightView, DrawKey& key) const
{
    // Not asked through the virtual table: no creature kind draws another type.
    const ThingType* body = Creature::rawGetThingType();
    // draw's own fast path, with a look that Outfit::draw records as its still body alone.
    // A creature look is never the invisible one (an effect look): such a creature can be seen.
    if (lightView || m_marked || m_outfit->getCategory() != kCreatureCategory ||
        !m_bottomWidgets->empty() || !m_directionalWidgets->empty() || !m_topWidgets->empty() ||
        (animate && (m_showTimedSquare || m_showStaticSquare)))
        return false;
    const Outfit& outfit = m_outfit;
    if (outfit.getBirds() != 0 || outfit.getAura() != 0 || outfit.getMount() > 0 || outfit.getWings() != 0 ||
        !outfit.getShader().empty())
        return false;
    if (body->isNull() || body->getLayers() >= 2) return false;
    key.body = body;
    key.shift = (animate ? m_walkOffset : Point()) -
                Point(static_cast<int>(m_jumpOffset->x), static_cast<int>(m_jumpOffset->y));
    key.addons = outfit.getAddons();
    key.direction = m_walking ? m_walkDirection : m_direction;
    key.phase = m_walkAnimationPhase;
    return true;
}

std::string Creature::walkDebugText()
{
    const TilePtr tile = getTile();
    const uint16 stepDuration = getStepDuration(true, Kav::InvalidDirection);
    return stdext::format("%i %i %i %i %i\n %i %i\n%i %i %i\n%i %i %i %i %i", int(m_serverStepDuration),
                          int(stepDuration), int(getStepDuration(false, Kav::InvalidDirection)), int(m_walkedPixels),
                          int(m_walkTimer.ticksElapsed()), m_walkOffset->x, m_walkOffset->y, int(m_speed),
                          tile ? int(tile->getGroundSpeed()) : 0, int(g_game.getWalkId()),
                          int(g_clock.millis() - m_footLastStep), stepDuration / 3, getOutfitAnimationPhases() - 1,
                          m_walkAnimationPhase.get(), int(stdext::millis()));
}

void Creature::drawNameAndBars(const Point& point, bool useGrey, const Rect& parentRect, int flags)
{
    if (m_healthPercent == 0 && !g_game.getFeature(Kav::GameBarsAtZeroHealth) &&
        g_game.getClientVersion() > kLastVersionShowingDead)
        return;
    Color fill = useGrey ? kGrey : m_informationColor;
    const auto far = [](int64 v) { return int(std::clamp(v, -kFarthestInformation, kFarthestInformation)); };
    const Point base(far(int64(point.x) + m_informationOffset.x), far(int64(point.y) + m_informationOffset.y));
    Rect bar(static_cast<int>(base.x - 13.5), base.y, kBarWidth, kBarHeight);
    fitInto(bar, parentRect);

    // Made only under walk debugging: a text block is not cheap to make (nor to clear) every frame.
    std::unique_ptr<TextBlock> debugName;
    TextBlock* name = &m_nameText;
    if (g_extras.debugWalking) {
        debugName = std::make_unique<TextBlock>(m_nameText);
        debugName->setText(walkDebugText());
        name = debugName.get();
    }
    const Size nameSize = name->getTextSize();
    Rect nameRect(static_cast<int>(base.x - nameSize.width() * 0.5), base.y - kNameAbove, nameSize.width(),
                  nameSize.height());
    if (nameSize.width() != 0 || nameSize.height() != 0) fitInto(nameRect, parentRect);

    // A name pinned to the parent's top pushes the bars below it, and bars pinned to its bottom lift the name.
    const bool localPlayer = isLocalPlayer();
    const int gap = localPlayer ? kLocalPlayerNameGap : kNameAbove;
    if (nameRect.top() == parentRect.top()) bar.moveTop(nameRect.top() + gap);
    if (bar.bottom() == parentRect.bottom()) nameRect.moveTop(bar.top() - gap);

    HealthBarPtr healthImage, manaImage;
    if (g_game.getFeature(Kav::GameOutfitBars)) {
        // An id beyond the images reads as none (the lists answer null for it).
        if (m_outfit->getHealthBar() > 0) healthImage = g_healthBars.healthBackground(m_outfit->getHealthBar());
        if (m_outfit->getManaBar() > 0) manaImage = g_healthBars.manaBackground(m_outfit->getManaBar());
    }
    if (healthImage) {
        bar.translate(healthImage->getBarOffset());
        bar.setHeight(healthImage->getHeight());
    }

    if (g_game.getFeature(Kav::GameBlueNpcNameColor) && isNpc() && m_healthPercent == 100 && !useGrey) fill = kNpcBlue;

    if ((flags & kDrawBars) && !(g_game.getFeature(Kav::GameHideNpcNames) && isNpc())) {
        if (healthImage) drawImage(healthImage->getTexture(), bar.topLeft() + healthImage->getOffset());
        drawBar(bar, static_cast<float>(m_healthPercent) / 100.0f, fill);

        if (flags & kDrawManaBar) {
            const int percent =
                localPlayer ? localManaPercent(static_cast<const LocalPlayer&>(*this)) : m_manaPercent;
            if (percent < kHiddenMana) {
                bar.moveTop(bar.bottom());
                if (healthImage)
                    bar.translate(0, healthImage->getBarOffset().y + 1);
                else if (manaImage)
                    bar.translate(0, 1);
                if (manaImage) {
                    bar.translate(manaImage->getBarOffset());
                    bar.setHeight(manaImage->getHeight());
                    drawImage(manaImage->getTexture(), bar.topLeft() + manaImage->getOffset());
                }
                drawBar(bar, static_cast<float>(percent) / 100.0f, Color::blue);
            }
        }

        if (m_progressBarPercent != 0) {
            bar.moveTop(bar.bottom());
            drawBar(bar, static_cast<float>(m_progressBarPercent) / 100.0f, Color::white);
        }
    }

    if (flags & kDrawNames) {
        name->draw(nameRect, fill);
        if (!m_titleText.getText().empty()) {
            const Size titleSize = m_titleText.getTextSize();
            const int x1 = (nameRect.left() + nameRect.right()) / 2 - (titleSize.width() - 1) / 2;
            m_titleText.draw(Rect::fromCorners(x1, nameRect.top() - titleSize.height() + 1, x1 + titleSize.width() - 1,
                                               nameRect.top()),
                             m_titleColor);
        }
        if (m_text) {
            const Size textSize = m_text->getTextSize();
            const Rect textRect(static_cast<int>(base.x - textSize.width() * 0.5), base.y + kSpeechBelow,
                                textSize.width(), textSize.height());
            m_text->drawText(textRect.center(), textRect);
        }
    }

    if (flags & kDrawIcons) {
        const int left = bar.left(), top = bar.top();
        const auto column = [left](double shift) { return static_cast<int>(left + 13.5 + shift); };
        if (m_skull != 0 && m_skullTexture) drawImage(m_skullTexture, Point(column(12), top + 5));
        if (m_shield != 0 && m_shieldTexture && m_showShieldTexture)
            drawImage(m_shieldTexture, Point(column(0), top + 5));
        if (m_emblem != 0 && m_emblemTexture) drawImage(m_emblemTexture, Point(column(12), top + 16));
        if (m_type != kNoType && m_typeTexture) drawImage(m_typeTexture, Point(column(24), top + 16));
        if (m_icon != 0 && m_iconTexture) drawImage(m_iconTexture, Point(column(12), top + 5));
    }
}
