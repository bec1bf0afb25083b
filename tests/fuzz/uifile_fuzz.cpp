// UI files: any text goes through loadUIFromString with the framework's Lua names registered (the
// classes' create functions included), declarations into the registry and the main widget under a
// parent; then the same text as a style file. Failures are logged; nothing may crash or recurse
// without end (a style that declares itself as its own child).
#include <cstdint>
#include <framework/core/EventDispatcher.h>
#include <framework/luaapi/FrameworkLuaApi.h>
#include <framework/resources/ResourceManager.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/ui/UIManager.h>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        // As in the program: style keys look icon and image paths up through the resource layer.
        g_resources.init(nullptr);
        g_lua.init();
        luaapi::registerFramework();
        return true;
    }();
    (void)started;

    const std::string text(reinterpret_cast<const char*>(data), size);
    const UIWidgetPtr parent = stdext::make_shared_object<UIWidget>();
    g_ui.loadUIFromString(text, parent);
    g_ui.importStyleFromString(text);
    g_dispatcher.poll();
    parent->destroy();
    g_ui.clearStyles();
    return 0;
}
