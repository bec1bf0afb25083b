#pragma once

// The UI toolkit's enumerations (namespace Fw); style words translate to these in UITranslator.h.

namespace Fw {

// Bit flags, combined by OR; the named combinations are the ones style words give.
enum AlignmentFlag : int {
    AlignNone = 0,
    AlignLeft = 1,
    AlignRight = 2,
    AlignTop = 4,
    AlignBottom = 8,
    AlignHorizontalCenter = 16,
    AlignVerticalCenter = 32,
    AlignTopLeft = AlignTop | AlignLeft,
    AlignTopRight = AlignTop | AlignRight,
    AlignBottomLeft = AlignBottom | AlignLeft,
    AlignBottomRight = AlignBottom | AlignRight,
    AlignLeftCenter = AlignLeft | AlignVerticalCenter,
    AlignRightCenter = AlignRight | AlignVerticalCenter,
    AlignTopCenter = AlignTop | AlignHorizontalCenter,
    AlignBottomCenter = AlignBottom | AlignHorizontalCenter,
    AlignCenter = AlignVerticalCenter | AlignHorizontalCenter,
};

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
