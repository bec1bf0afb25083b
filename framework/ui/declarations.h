#pragma once

// Forward declarations and shared pointer aliases of the UI toolkit.
#include <deque>
#include <framework/stdext/shared_object.h>

class UIWidget;
class UILayout;
class UIBoxLayout;
class UIHorizontalLayout;
class UIVerticalLayout;
class UIGridLayout;
class UIAnchor;
class UIAnchorGroup;
class UIAnchorLayout;
class UIManager;

using UIWidgetPtr = stdext::shared_object_ptr<UIWidget>;
using UILayoutPtr = stdext::shared_object_ptr<UILayout>;
using UIBoxLayoutPtr = stdext::shared_object_ptr<UIBoxLayout>;
using UIHorizontalLayoutPtr = stdext::shared_object_ptr<UIHorizontalLayout>;
using UIVerticalLayoutPtr = stdext::shared_object_ptr<UIVerticalLayout>;
using UIGridLayoutPtr = stdext::shared_object_ptr<UIGridLayout>;
using UIAnchorPtr = stdext::shared_object_ptr<UIAnchor>;
using UIAnchorGroupPtr = stdext::shared_object_ptr<UIAnchorGroup>;
using UIAnchorLayoutPtr = stdext::shared_object_ptr<UIAnchorLayout>;

// Children in drawing order: the first is drawn first, the last lies on top.
using UIWidgetList = std::deque<UIWidgetPtr>;
