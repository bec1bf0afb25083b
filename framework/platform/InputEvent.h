#pragma once

// One keyboard or mouse event. The window keeps one record and rewrites it for every action on the
// logic thread; consumers get it by constant reference and may copy it. Positions are window pixels
// divided by the window's UI scale.
#include <framework/platform/Keys.h>
#include <framework/stdext/point.h>
#include <framework/stdext/types.h>

#include <string>

struct InputEvent
{
    InputEvent() { reset(Fw::InputNone); }

    // Starts a new event of `eventType`. Modifiers and mouse position carry over: they always hold the
    // latest known values.
    void reset(Fw::InputEventType eventType = Fw::InputNone)
    {
        type = eventType;
        wheelDirection = Fw::WheelNone;
        mouseButton = Fw::MouseButtonNone;
        keyCode = Fw::KeyUnknown;
        keyText.clear();
        mouseMoved = Point(0, 0);
        autoRepeatTicks = 0;
    }

    Fw::InputEventType type = Fw::InputNone;
    Fw::MouseWheelDirection wheelDirection = Fw::WheelNone;
    Fw::MouseButton mouseButton = Fw::MouseButtonNone;
    Fw::Key keyCode = Fw::KeyUnknown;
    std::string keyText;
    int32 keyboardModifiers = Fw::ModifierNone;
    Point mousePos{0, 0};
    Point mouseMoved{0, 0};
    int32 autoRepeatTicks = 0;
};
