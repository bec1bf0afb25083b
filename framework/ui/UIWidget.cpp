#include <algorithm>
#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/QuadBuffer.h>
#include <framework/graphics/Texture.h>
#include <framework/markup/ZUMLNode.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>
#include <framework/ui/UILayout.h>
#include <framework/ui/UIWidget.h>
#include <iterator>

namespace {

// One counter for the whole process: ids stay unique across trees ("widget1", "widget2", ...).
// Widgets are made on one thread at a time (the main thread before the logic thread starts).
int s_widgetCounter = 0;

bool isHelperSource(const std::string& source)
{
    // Library code that creates widgets on behalf of its caller: the caller is the interesting place.
    static const char* const helpers[] = {"corelib", "gamelib", "game_bot/functions/ui", "[C]"};
    return std::any_of(std::begin(helpers), std::end(helpers),
                       [&](const char* helper) { return source.find(helper) != std::string::npos; });
}

// The script location one call level above the caller, skipping up to five levels of helper code.
std::string creationSource()
{
    if (!g_lua.isOwnerThread()) return ":0";
    std::string source = g_lua.sourceLine(2);
    for (int level = 3; level <= 7 && isHelperSource(source); ++level) {
        std::string outer = g_lua.sourceLine(level);
        if (outer.size() < 4) break;
        source = std::move(outer);
    }
    return source;
}

} // namespace

UIWidget::UIWidget() : m_source(creationSource())
{
    m_id = "widget" + std::to_string(++s_widgetCounter);
    initText();
    m_clickTimer.stop();
    g_stats.addWidget(this);
}

UIWidget::~UIWidget()
{
    if (!m_destroyed) g_logger.warning(stdext::format("widget '%s' was not explicitly destroyed", m_id));
    g_stats.removeWidget(this);
}

std::string UIWidget::getStyleName() const
{
    return m_style ? m_style->tag() : std::string();
}

void UIWidget::statsChildren(std::vector<StatsWidget*>& out) const
{
    for (const UIWidgetPtr& child : m_children)
        out.push_back(child.get());
}
