#include <framework/platform/Dialogs.h>
#include <framework/platform/TextCodec.h>

#include <SDL2/SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void show(Uint32 flags, const std::string& caption, const std::string& text)
{
    if (Platform::dialogsSuppressed()) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return;
    }
    // SDL opens its own display connection for the box, so this works before SDL_Init and off the
    // render thread. SDL wants UTF-8; engine text may be Latin-1 bytes.
    if (SDL_ShowSimpleMessageBox(flags, TextCodec::toDisplayUtf8(caption).c_str(),
                                 TextCodec::toDisplayUtf8(text).c_str(), nullptr) != 0)
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

} // namespace

bool Platform::dialogsSuppressed()
{
    const char* value = std::getenv("VELORIX_NO_DIALOGS");
    return value && *value && std::strcmp(value, "0") != 0;
}

void Platform::showFatalError(const std::string& text) { show(SDL_MESSAGEBOX_ERROR, "FATAL ERROR", text); }

void Platform::showMessageBox(const std::string& caption, const std::string& text)
{
    show(SDL_MESSAGEBOX_INFORMATION, caption, text);
}
