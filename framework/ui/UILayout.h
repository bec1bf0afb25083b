#pragma once

// Base of the layouts that place a widget's children. Logic thread only. The layout and its parent
// widget hold each other; the widget breaks the pair when it changes layout or is destroyed.
// So far only the bookkeeping exists (parent widget, update-disabled counter, the virtual contract):
// update and updateLater place nothing yet, and the concrete box and grid layouts do not exist.
#include <framework/markup/declarations.h>
#include <framework/scripting/LuaObject.h>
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

    // Placing the children is not built yet: both do nothing.
    void update() {}
    void updateLater() {}

    void disableUpdates() { ++m_updateDisabled; }
    // Never below 0; requests no update by itself.
    void enableUpdates();
    bool isUpdateDisabled() const { return m_updateDisabled > 0; }
    bool isUpdating() const { return m_updating; }

    void setParent(UIWidgetPtr parentWidget);
    const UIWidgetPtr& getParentWidget() const { return m_parentWidget; }

protected:
    virtual bool internalUpdate() { return false; }

    int m_updateDisabled = 0;
    bool m_updating = false;
    UIWidgetPtr m_parentWidget;
};
