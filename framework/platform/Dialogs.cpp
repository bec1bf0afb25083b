#include "Dialogs.h"

#include <SDL2/SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Platform {

bool dialogsSuppressed()
{
    const char* value = std::getenv("VELORIX_NO_DIALOGS");
    return value && *value && std::strcmp(value, "0") != 0;
}

static void show(Uint32 flags, const std::string& caption, const std::string& text)
{
    if (dialogsSuppressed()) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return;
    }
    SDL_ShowSimpleMessageBox(flags, caption.c_str(), text.c_str(), nullptr);
}

void showFatalError(const std::string& text) { show(SDL_MESSAGEBOX_ERROR, "FATAL ERROR", text); }

void showMessageBox(const std::string& caption, const std::string& text)
{
    show(SDL_MESSAGEBOX_INFORMATION, caption, text);
}

} // namespace Platform
