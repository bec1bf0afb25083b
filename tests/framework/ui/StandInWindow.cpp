/*
 * Defines the window object and binds g_window to it, so both names reach the same state.
 */
#include "StandInWindow.h"

StandInWindow g_standInWindow;
PlatformWindow& g_window = g_standInWindow;
