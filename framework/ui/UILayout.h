#pragma once

// Base of the layouts that place a widget's children. Logic thread only. The layout and its parent
// widget hold each other; the widget breaks the pair when it changes layout or is destroyed.
// `update` places the children at once; a request made while a pass runs, and every geometry change
// of a child, is folded into one "updateLater" event on g_dispatcher. While updates are disabled
// every request is dropped, not remembered.
#include <algorithm>
#include <cstdint>
#include <framework/markup/declarations.h>
#include <framework/scripting/LuaObject.h>
#include <framework/stdext/rect.h>
#include <framework/ui/declarations.h>

class UILayout : public LuaObject
{
public:
    explicit UILayout(UIWidgetPtr parentWidget);
    ~UILayout() override;

    virtual void applyStyle(const ZUMLNodePtr& styleNode) {}
    virtual void addWidget(const UIWidgetPtr& widget) {}
    virtual void removeWidget(const UIWidgetPtr& widget) {}
    virtual bool isUIAnchorLayout() { return false; }
    virtual bool isUIBoxLayout() { return false; }
    virtual bool isUIHorizontalLayout() { return false; }
    virtual bool isUIVerticalLayout() { return false; }
    virtual bool isUIGridLayout() { return false; }

    void update();
    void updateLater();
    // A child's geometry changed: one more pass later, unless the layout is placing that child inside
    // an anchor cycle, where the move would only start the cycle's next round.
    void childChanged(const UIWidget* child)
    {
        if (child != m_quietChild) updateLater();
    }

    void disableUpdates() { ++m_updateDisabled; }
    // Never below 0; requests no update by itself.
    void enableUpdates();
    bool isUpdateDisabled() const { return m_updateDisabled > 0; }
    // Updates held off for as long as it lives, also when a script's error unwinds through the scope.
    class DisabledUpdates
    {
    public:
        explicit DisabledUpdates(UILayoutPtr layout) : m_layout(std::move(layout))
        {
            if (m_layout) m_layout->disableUpdates();
        }
        ~DisabledUpdates()
        {
            if (m_layout) m_layout->enableUpdates();
        }
        DisabledUpdates(const DisabledUpdates&) = delete;
        DisabledUpdates& operator=(const DisabledUpdates&) = delete;

    private:
        UILayoutPtr m_layout;
    };
    bool isUpdating() const { return m_updating; }

    void setParent(UIWidgetPtr parentWidget);
    const UIWidgetPtr& getParentWidget() const { return m_parentWidget; }

    // Placements compute in 64 bits, since margins, spacings and cell sizes are any int a style or
    // script gives; a coordinate is then clamped into a range whose differences still fit an int.
    static constexpr int64_t kMaxCoord = 1'000'000'000;
    static int clampCoord(int64_t value) { return int(std::clamp(value, -kMaxCoord, kMaxCoord)); }
    static Rect clampRect(int64_t x1, int64_t y1, int64_t x2, int64_t y2)
    {
        return Rect::fromCorners(clampCoord(x1), clampCoord(y1), clampCoord(x2), clampCoord(y2));
    }

protected:
    // Places the children; true when any child's rectangle changed.
    virtual bool internalUpdate() { return false; }

    // Gives the parent a new size along one axis later, through an "internalUpdate" event: the
    // fit-children request, never applied inside a pass. Each call posts its own event. The parent is
    // the one the pass measured: a callback of the pass may have taken the layout from it meanwhile.
    void postParentSize(const UIWidgetPtr& parent, int64_t wanted, bool vertical);

    int m_updateDisabled = 0;
    const UIWidget* m_quietChild = nullptr;
    bool m_updating = false;
    bool m_updateScheduled = false;
    UIWidgetPtr m_parentWidget;
};
