#pragma once

// Blocking message boxes. Any thread may call them. VELORIX_NO_DIALOGS=1 in the environment
// suppresses them (tests, CI, unattended runs): the text then only goes to standard error.
#include <string>

namespace Platform {

bool dialogsSuppressed();
void showFatalError(const std::string& text);
void showMessageBox(const std::string& caption, const std::string& text);

} // namespace Platform
