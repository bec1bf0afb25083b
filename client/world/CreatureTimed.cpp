// A creature's timed looks: the outfit colour fade, the blinking shield, the timed square and the
// progress bar, each a named event of g_dispatcher that holds the creature.
#include <client/world/Creature.h>
#include <cmath>
#include <framework/core/EventDispatcher.h>
#include <framework/graphics/Texture.h>
#include <framework/graphics/TextureManager.h>
#include <framework/scripting/LuaFieldCalls.h>

namespace {

constexpr int kOutfitColorStepMillis = 100;
constexpr int kShieldBlinkMillis = 500;
constexpr int kTimedSquareMillis = 1000;
constexpr int kProgressBarStepMillis = 50;

Color operator*(const Color& c, float f)
{
    return Color(c.rF() * f, c.gF() * f, c.bF() * f, c.aF() * f);
}

Color operator+(const Color& a, const Color& b)
{
    return Color(a.rF() + b.rF(), a.gF() + b.gF(), a.bF() + b.bF(), a.aF() + b.aF());
}

} // namespace

// --- outfit colour fade ---

void Creature::setOutfitColor(const Color& color, int duration)
{
    if (m_outfitColorUpdateEvent) {
        m_outfitColorUpdateEvent->cancel();
        m_outfitColorUpdateEvent = nullptr;
    }
    if (duration <= 0) {
        m_outfitColor = color;
        return;
    }
    const float d = static_cast<float>(duration);
    const Color step((color.rF() - m_outfitColor.rF()) / d, (color.gF() - m_outfitColor.gF()) / d,
                     (color.bF() - m_outfitColor.bF()) / d, (color.aF() - m_outfitColor.aF()) / d);
    m_outfitColorTimer.restart();
    updateOutfitColor(m_outfitColor, color, step, duration);
}

void Creature::updateOutfitColor(const Color& start, const Color& target, const Color& step, int duration)
{
    const ticks_t t = m_outfitColorTimer.ticksElapsed();
    if (t >= duration) {
        m_outfitColor = target;
        return;
    }
    m_outfitColor = start + step * static_cast<float>(t);
    const CreaturePtr self(this);
    m_outfitColorUpdateEvent = g_dispatcher.scheduleEvent(
        "updateOutfitColor",
        [self, start, target, step, duration] { self->updateOutfitColor(start, target, step, duration); },
        kOutfitColorStepMillis);
}

// --- the blinking shield ---

void Creature::setShieldTexture(const std::string& fileName, bool blink)
{
    m_shieldTexture = g_textures.getTexture(fileName);
    m_showShieldTexture = true;
    if (blink && !m_shieldBlink) {
        // Not kept: the blinking stops by itself once the shield goes or stops blinking. A blinking
        // stopped and started again before its next step ends at that step: two at once would toggle
        // the shield between each other's steps.
        const CreaturePtr self(this);
        const uint32 chain = ++m_shieldBlinkChain;
        g_dispatcher.scheduleEvent(
            "setShieldTexture", [self, chain] { self->updateShield(chain); }, kShieldBlinkMillis);
    }
    m_shieldBlink = blink;
}

void Creature::updateShield(uint32 chain)
{
    if (chain != m_shieldBlinkChain) return;
    m_showShieldTexture = !m_showShieldTexture;
    if (!m_shieldBlink) {
        m_showShieldTexture = true;
    } else if (m_shield != 0) {
        const CreaturePtr self(this);
        g_dispatcher.scheduleEvent(
            "updateShield", [self, chain] { self->updateShield(chain); }, kShieldBlinkMillis);
    } else {
        // Gone with its shield: the next blinking shield starts blinking afresh.
        m_shieldBlink = false;
    }
}

// --- squares ---

void Creature::addTimedSquare(uint8 colorIndex)
{
    m_showTimedSquare = true;
    m_timedSquareColor = Color::fromCubeIndex(colorIndex);
    // Not kept, so not cancelled by a later square: the first one's event hides both.
    const CreaturePtr self(this);
    g_dispatcher.scheduleEvent(
        "addTimedSquare", [self] { self->m_showTimedSquare = false; }, kTimedSquareMillis);
}

// --- progress bar ---

void Creature::setProgressBar(uint32 duration, bool ascending)
{
    if (m_progressBarUpdateEvent) {
        m_progressBarUpdateEvent->cancel();
        m_progressBarUpdateEvent = nullptr;
    }
    if (duration != 0) {
        m_progressBarTimer.restart();
        updateProgressBar(duration, ascending);
    } else {
        m_progressBarPercent = 0;
    }
    notifyField("onProgressBarStart", duration, ascending);
}

void Creature::updateProgressBar(uint32 duration, bool ascending)
{
    const ticks_t t = m_progressBarTimer.ticksElapsed();
    if (t < static_cast<ticks_t>(duration)) {
        const double percent = static_cast<double>(t) / static_cast<double>(duration) * 100.0;
        m_progressBarPercent = static_cast<uint8>(static_cast<int>(std::abs(ascending ? percent : percent - 100.0)));
        const CreaturePtr self(this);
        m_progressBarUpdateEvent = g_dispatcher.scheduleEvent(
            "updateProgressBar", [self, duration, ascending] { self->updateProgressBar(duration, ascending); },
            kProgressBarStepMillis);
    } else {
        m_progressBarPercent = 0;
    }
    notifyField("onProgressBarUpdate", m_progressBarPercent, duration, ascending);
}
