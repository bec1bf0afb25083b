#pragma once

// Window, GL context and graphics brought up once for the GL benchmarks; false without an X display.
#include <cstdlib>
#include <framework/graphics/Graphics.h>
#include <framework/graphics/Painter.h>
#include <framework/platform/PlatformWindow.h>

inline bool graphicsUp()
{
    static const bool up = [] {
        if (!std::getenv("DISPLAY")) return false;
        g_window.init();
        g_graphics.init();
        g_graphics.resize(g_window.getSize());
        return g_painter != nullptr;
    }();
    return up;
}
