// Style application: "!" expression properties, the "$" state blocks re-merged on every state change,
// and the three ways a widget takes a style.
#include <algorithm>
#include <framework/core/EventDispatcher.h>
#include <framework/markup/ZUMLNode.h>
#include <framework/scripting/LuaFieldCalls.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>
#include <framework/stdext/scoped_flag.h>
#include <framework/stdext/text.h>
#include <framework/ui/UIManager.h>
#include <framework/ui/UITranslator.h>
#include <framework/ui/UIWidget.h>

namespace {

// Nested style updates of one widget beyond this come from a style that keeps changing the states
// it depends on (a "$on" block turning "on" off and a "$!on" block turning it on again).
constexpr int kMaxStyleDepth = 16;

// The last child under the tag, found through the child list (a renamed "!" child stays filed under its
// old tag, and a lookup by a "!" tag is fatal): the one whose value an application of the node leaves in
// place. A "!" child, once evaluated, shares its tag with a plain line that overrides it (or that it
// overrides).
ZUMLNodePtr findLastChild(const ZUMLNodePtr& node, const std::string& tag)
{
    ZUMLNodePtr found;
    for (const ZUMLNodePtr& child : node->children()) {
        if (child->tag() == tag) found = child;
    }
    return found;
}

} // namespace

void UIWidget::onStyleApply(const std::string& styleName, const ZUMLNodePtr& styleNode)
{
    if (m_destroyed) return;
    if (const ZUMLNodePtr id = findLastChild(styleNode, "id")) setId(id->value());
    parseBaseStyle(styleNode);
    parseImageStyle(styleNode);
    parseTextStyle(styleNode);
}

void UIWidget::applyStyle(const ZUMLNodePtr& styleNode)
{
    if (!styleNode || m_destroyed || !styleNode->hasChildren()) return;
    const UIWidgetPtr keep = self();
    // Cleared on every exit: a script's error raised inside (a field table refusing a write) unwinds
    // through here to the script that asked, and a flag left set would defer every later update.
    const stdext::scoped_flag loading(m_loadingStyle);
    try {
        evaluateExpressions(styleNode);
        onStyleApply(styleNode->tag(), styleNode);
        notifyField("onStyleApply", styleNode->tag(), styleNode);
        if (m_firstOnStyle) autoFocusOnFirstStyle();
        m_firstOnStyle = false;
    } catch (const stdext::exception& e) {
        // What applied before the failure stays applied; the next application counts as the first
        // again when this one was.
        g_logger.logFunc(Fw::LogError, stdext::format("failed to apply style to widget '%s': %s", m_id, e.what()),
                         "void UIWidget::applyStyle(const ZUMLNodePtr&)");
    }
}

void UIWidget::evaluateExpressions(const ZUMLNodePtr& styleNode)
{
    // In place: a node applied twice is evaluated once.
    for (const ZUMLNodePtr& child : styleNode->children()) {
        const std::string tag = child->tag();
        if (tag.empty() || tag[0] != '!') continue;
        // Widgets also live without scripts (tools, benchmarks, the last moments of shut-down).
        if (!g_lua.isOpen()) throw stdext::exception("no script state to evaluate '" + tag + "'");
        // As the expression's own parenthesis, this one stands past any comment that ends the value.
        g_lua.computeExpression("tostring(" + child->value() + "\n)", "@" + child->source() + ": [" + tag + "]");
        const std::string value = g_lua.popString();
        child->setTag(tag.substr(1));
        child->setValue(value);
    }
}

void UIWidget::updateStyle()
{
    if (m_destroyed) return;
    // While a style applies, the first request waits for the next poll; later ones run at once.
    if (m_loadingStyle && !m_updateStyleScheduled) {
        const UIWidgetPtr widget = self();
        g_dispatcher.addEvent("updateStyle", [widget] {
            widget->m_updateStyleScheduled = false;
            widget->updateStyle();
        });
        m_updateStyleScheduled = true;
        return;
    }
    if (!m_style) return;
    if (m_styleDepth >= kMaxStyleDepth) {
        g_logger.error(
            stdext::format("failed to update the style of widget '%s': applying it keeps changing its states", m_id));
        return;
    }

    const UIWidgetPtr keep = self();
    struct Depth
    {
        int& depth;
        explicit Depth(int& d) : depth(++d) {}
        ~Depth() { --depth; }
    } depth(m_styleDepth);
    const ZUMLNodePtr newStateStyle = mergeStateStyle();
    applyStyle(newStateStyle);
    m_stateStyle = newStateStyle;
}

ZUMLNodePtr UIWidget::mergeStateStyle() const
{
    const ZUMLNodePtr node = ZUMLNode::create();
    // What the previous state blocks changed returns to the base value (where the base has one).
    if (m_stateStyle) {
        for (const ZUMLNodePtr& changed : m_stateStyle->children()) {
            if (const ZUMLNodePtr base = findLastChild(m_style, changed->tag())) node->addChild(base->clone());
        }
    }
    // Then every block whose words all hold, in style order: later blocks win.
    for (const ZUMLNodePtr& block : m_style->children()) {
        const std::string& tag = block->tag();
        if (tag.empty() || tag[0] != '$') continue;
        bool matches = true;
        for (std::string word : stdext::split(tag.substr(1), " ")) {
            if (word.empty()) continue;
            const bool negated = word[0] == '!';
            if (negated) word.erase(0, 1);
            if (hasState(Fw::translateState(word)) == negated) {
                matches = false;
                break;
            }
        }
        if (!matches) continue;
        // "!x" and "x" set the same property: the block's line replaces the other spelling too, or
        // whichever came first in the files would win by its place in the node.
        std::vector<std::string> others;
        for (const ZUMLNodePtr& line : block->children()) {
            const std::string& lineTag = line->tag();
            if (!lineTag.empty()) others.push_back(lineTag[0] == '!' ? lineTag.substr(1) : "!" + lineTag);
        }
        if (!others.empty()) {
            for (const ZUMLNodePtr& earlier : node->children()) {
                if (std::find(others.begin(), others.end(), earlier->tag()) != others.end()) node->removeChild(earlier);
            }
        }
        node->merge(block);
    }
    return node;
}

void UIWidget::setStyle(const std::string& styleName)
{
    const ZUMLNodePtr style = g_ui.getStyle(styleName);
    if (!style) {
        g_logger.logFunc(Fw::LogError, stdext::format("unable to retrieve style '%s': not a defined style", styleName),
                         "void UIWidget::setStyle(const string&)");
        return;
    }
    const ZUMLNodePtr copy = style->clone();
    applyStyle(copy);
    m_style = copy;
    updateStyle();
}

void UIWidget::setStyleFromNode(const ZUMLNodePtr& styleNode)
{
    applyStyle(styleNode);
    m_style = styleNode;
    updateStyle();
}

void UIWidget::mergeStyle(const ZUMLNodePtr& styleNode)
{
    applyStyle(styleNode);
    if (!styleNode) {
        // Nothing to merge.
    } else if (!m_style) {
        // Nothing to merge into: the widget adopts a copy of the node.
        m_style = styleNode->clone();
    } else if (m_style->isLocked()) {
        // A style that belongs to a document keeps its tag for good: merge the children only.
        for (const ZUMLNodePtr& child : styleNode->children())
            m_style->addChild(child->clone());
    } else {
        const std::string tag = m_style->tag();
        const std::string source = m_style->source();
        m_style->merge(styleNode);
        m_style->setTag(tag);
        m_style->setSource(source);
    }
    updateStyle();
}
