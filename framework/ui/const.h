#pragma once

// The UI toolkit's enumerations (namespace Fw); style words translate to these in UITranslator.h. Text
// alignment comes from graphics, which lays text out by it.
#include <framework/graphics/const.h>

namespace Fw {

enum AnchorEdge : int {
    AnchorNone = 0,
    AnchorTop,
    AnchorBottom,
    AnchorLeft,
    AnchorRight,
    AnchorVerticalCenter,
    AnchorHorizontalCenter,
};

// One bit each in a widget's 32-bit set of states; InvalidState stands for a word that names none.
enum WidgetState : int {
    InvalidState = -1,
    ActiveState = 1,
    FocusState = 2,
    HoverState = 4,
    PressedState = 8,
    DisabledState = 16,
    CheckedState = 32,
    OnState = 64,
    FirstState = 128,
    MiddleState = 256,
    LastState = 512,
    AlternateState = 1024,
    DraggingState = 2048,
    HiddenState = 4096,
    MobileState = 8192,
};

// Whether the children of a widget take the focus on their own when they are styled or removed.
enum AutoFocusPolicy : int {
    AutoFocusNone = 0,
    AutoFocusFirst,
    AutoFocusLast,
};

enum FocusReason : int {
    MouseFocusReason = 0,
    KeyboardFocusReason,
    ActiveFocusReason,
};

} // namespace Fw
