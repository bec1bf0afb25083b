#pragma once

// Blocking message boxes, declared on Platform (see Platform.h). Any thread may call them, also before the
// window exists. VELORIX_NO_DIALOGS=1 in the environment suppresses them (tests, CI, unattended runs): the
// text then only goes to standard error.
#include <framework/platform/Platform.h>
