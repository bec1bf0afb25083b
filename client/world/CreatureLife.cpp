// A creature coming onto and going off the map, and the widgets drawn with it. A move from one tile
// to another is a remove at once followed by an add: the disappearance waits for the next dispatcher
// poll, so such a pair becomes a step (or a jump) instead of a leaving and an arrival.
#include <algorithm>
#include <client/world/Creature.h>
#include <client/world/Tile.h>
#include <framework/core/EventDispatcher.h>
#include <framework/scripting/LuaFieldCalls.h>
#include <framework/stdext/scoped_flag.h>
#include <framework/ui/UIWidget.h>

namespace {

bool isNeighbour(const Position& a, const Position& b)
{
    return a.z == b.z && a != b && std::abs(int64(a.x) - b.x) <= 1 && std::abs(int64(a.y) - b.y) <= 1;
}

void addWidget(std::vector<UIWidgetPtr>& list, const UIWidgetPtr& widget)
{
    if (!widget || std::find(list.begin(), list.end(), widget) != list.end()) return;
    list.push_back(widget);
}

void removeWidget(std::vector<UIWidgetPtr>& list, const UIWidgetPtr& widget)
{
    const auto it = std::find(list.begin(), list.end(), widget);
    if (it == list.end()) return;
    // Out of the list first: destroying runs the widget's scripts, which may touch the list.
    const UIWidgetPtr held = *it;
    list.erase(it);
    held->destroy();
}

// The tile of its square holds it: it is on the map, whatever square let it go last.
bool standsOnItsSquare(Creature& creature)
{
    const TilePtr tile = creature.getTile();
    return tile && tile->hasThing(ThingPtr(&creature));
}

void clearList(std::vector<UIWidgetPtr>& list)
{
    std::vector<UIWidgetPtr> widgets;
    widgets.swap(list);
    for (const UIWidgetPtr& widget : widgets)
        widget->destroy();
}

} // namespace

// --- appearing and disappearing ---

void Creature::onDisappear()
{
    // Taken off again while its disappearance tells scripts (one of them ended the session, whose end
    // takes every creature off): it is disappearing already, and a second one would tell them again.
    if (m_disappearing && m_removed) return;
    if (m_disappearEvent) m_disappearEvent->cancel();
    m_oldPosition = m_position;
    // Every move takes the creature off its square and puts it back, cancelling this event at once:
    // it is queued on one reused object, which holds the creature, without a heap block for the callback.
    m_disappearEvent = g_dispatcher.addEventOnSpare(
        m_disappearSpare, "onDisappear", [this] { disappear(); }, *this);
}

void Creature::disappear()
{
    // Put on its new square before its old one let it go (a description that reaches the new one
    // first): it never left, and its arrival there stands.
    if (standsOnItsSquare(*this)) {
        m_disappearEvent = nullptr;
        return;
    }
    m_removed = true;
    {
        const stdext::scoped_flag disappearing(m_disappearing);
        stopWalk();
        notifyField("onDisappear");
    }
    // Put back on the map by the handler: it has appeared again since.
    if (!m_removed) return;
    // The local player keeps its position: the session needs it to go on.
    if (!isLocalPlayer()) setPosition(Position());
    m_oldPosition = Position();
    m_disappearEvent = nullptr;
    clearTopWidgets();
    clearBottomWidgets();
    clearDirectionalWidgets();
}

void Creature::onAppear()
{
    if (m_disappearEvent) {
        m_disappearEvent->cancel();
        m_disappearEvent = nullptr;
    }
    if (m_removed) {
        stopWalk();
        m_removed = false;
        notifyField("onAppear");
        return;
    }
    // It came back before its disappearance ran.
    if (m_position == m_oldPosition) return;
    if (isNeighbour(m_oldPosition, m_position) && m_allowAppearWalk) {
        m_allowAppearWalk = false;
        walk(m_oldPosition, m_position);
        static const std::string onWalk = "onWalk"; // raised on every step: made once
        notifyField(onWalk, m_oldPosition, m_position);
        return;
    }
    const bool placed = standsOnItsSquare(*this);
    stopWalk();
    notifyField("onDisappear");
    // A handler that took it off its square (one that ended the session, say) leaves it not appeared: the
    // disappearance its removal queued runs instead.
    if (placed && !standsOnItsSquare(*this)) return;
    notifyField("onAppear");
}

// --- widgets ---

void Creature::addTopWidget(const UIWidgetPtr& widget)
{
    addWidget(m_topWidgets.edit(), widget);
}

void Creature::addBottomWidget(const UIWidgetPtr& widget)
{
    addWidget(m_bottomWidgets.edit(), widget);
}

void Creature::addDirectionalWidget(const UIWidgetPtr& widget)
{
    addWidget(m_directionalWidgets.edit(), widget);
}

void Creature::removeTopWidget(const UIWidgetPtr& widget)
{
    removeWidget(m_topWidgets.edit(), widget);
}

void Creature::removeBottomWidget(const UIWidgetPtr& widget)
{
    removeWidget(m_bottomWidgets.edit(), widget);
}

void Creature::removeDirectionalWidget(const UIWidgetPtr& widget)
{
    removeWidget(m_directionalWidgets.edit(), widget);
}

std::vector<UIWidgetPtr> Creature::getTopWidgets() const
{
    return m_topWidgets;
}

std::vector<UIWidgetPtr> Creature::getBottomWidgets() const
{
    return m_bottomWidgets;
}

std::vector<UIWidgetPtr> Creature::getDirectionalWidgets() const
{
    return m_directionalWidgets;
}

void Creature::clearWidgets()
{
    clearTopWidgets();
    clearBottomWidgets();
    clearDirectionalWidgets();
}

void Creature::clearTopWidgets()
{
    clearList(m_topWidgets.edit());
}

void Creature::clearBottomWidgets()
{
    clearList(m_bottomWidgets.edit());
}

void Creature::clearDirectionalWidgets()
{
    clearList(m_directionalWidgets.edit());
}
