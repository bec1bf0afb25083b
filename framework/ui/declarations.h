#pragma once

// Forward declarations and shared pointer aliases of the UI toolkit.
#include <deque>
#include <framework/stdext/shared_object.h>

class UIWidget;
class UILayout;
class UIAnchorLayout;
class UIManager;

using UIWidgetPtr = stdext::shared_object_ptr<UIWidget>;
using UILayoutPtr = stdext::shared_object_ptr<UILayout>;
using UIAnchorLayoutPtr = stdext::shared_object_ptr<UIAnchorLayout>;

// Children in drawing order: the first is drawn first, the last lies on top.
using UIWidgetList = std::deque<UIWidgetPtr>;
