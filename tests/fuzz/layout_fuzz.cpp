// Layout styles and anchors from style text: each top node picks a layout for a parent of four
// children (one fixed-size, one hidden) and is applied as its style; "anchor" lines tie children
// together ("<child> <edge> <target> <edge>"); "spacing", cell sizes, "offset" and "margin" take any
// int. Nothing may crash, hang, overflow or recurse without end, whatever the values and the cycles.
// Rectangles, sizes and paddings stay within a million: the widget's own rectangle arithmetic
// (padding rectangle, sizes) is plain int, outside the layouts.
#include "FuzzMarkup.h"

#include <algorithm>
#include <cstdint>
#include <framework/core/EventDispatcher.h>
#include <framework/markup/ZUMLDocument.h>
#include <framework/markup/ZUMLNode.h>
#include <framework/stdext/text.h>
#include <framework/ui/UIAnchorLayout.h>
#include <framework/ui/UIGridLayout.h>
#include <framework/ui/UIHorizontalLayout.h>
#include <framework/ui/UITranslator.h>
#include <framework/ui/UIVerticalLayout.h>
#include <framework/ui/UIWidget.h>
#include <string>

namespace {

UILayoutPtr makeLayout(const std::string& kind, const UIWidgetPtr& parent)
{
    if (kind == "horizontalBox") return stdext::make_shared_object<UIHorizontalLayout>(parent);
    if (kind == "verticalBox") return stdext::make_shared_object<UIVerticalLayout>(parent);
    if (kind == "grid") return stdext::make_shared_object<UIGridLayout>(parent);
    return stdext::make_shared_object<UIAnchorLayout>(parent);
}

void applyLine(const ZUMLNodePtr& line, const UIWidgetPtr& parent)
{
    const std::vector<std::string> words = stdext::split(line->rawValue(), " ");
    const auto number = [&](size_t i) { return i < words.size() ? ZUMLNode::textToInt(words[i]) : 0; };
    const auto modest = [&](size_t i) { return std::clamp(number(i), -1'000'000, 1'000'000); };
    const std::string& tag = line->tag();
    if (tag == "padding") {
        parent->setPadding(modest(0));
    } else if (tag == "offset") {
        parent->setVirtualOffset(Point(number(0), number(1)));
    } else if (tag == "rect") {
        parent->setRect(Rect(modest(0), modest(1), modest(2), modest(3)));
    } else if (tag == "margin" && !words.empty()) {
        if (const UIWidgetPtr child = parent->getChildById(words[0])) child->setMargin(number(1));
    } else if (tag == "size" && !words.empty()) {
        if (const UIWidgetPtr child = parent->getChildById(words[0])) child->resize(modest(1), modest(2));
    } else if (tag == "anchor" && words.size() == 4) {
        if (const UIWidgetPtr child = parent->getChildById(words[0]))
            child->addAnchor(Fw::translateAnchorEdge(words[1]), words[2], Fw::translateAnchorEdge(words[3]));
    } else if (tag == "align" && !words.empty()) {
        if (const UIWidgetPtr child = parent->getChildById(words[0]))
            child->setTextAlign(Fw::translateAlignment(words.size() > 1 ? words[1] : ""));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ZUMLDocumentPtr doc = parseFuzzMarkup(data, size, "fuzz.zuui");
    if (!doc) return 0;

    const UIWidgetPtr parent = stdext::make_shared_object<UIWidget>();
    parent->setId("parent");
    parent->setRect(Rect(0, 0, 200, 100));
    for (const char* id : {"a", "b", "c", "d"}) {
        const UIWidgetPtr child = stdext::make_shared_object<UIWidget>();
        child->setId(id);
        child->setRect(Rect(0, 0, 20, 10));
        parent->addChild(child);
    }
    parent->getChildById("c")->setFixedSize(true);
    parent->getChildById("d")->hide();

    int applied = 0;
    for (const ZUMLNodePtr& node : doc->children()) {
        if (++applied > 8) break;
        const UILayoutPtr layout = makeLayout(node->tag(), parent);
        parent->setLayout(layout);
        int lines = 0;
        for (const ZUMLNodePtr& line : node->children()) {
            if (++lines > 32) break;
            applyLine(line, parent);
        }
        try {
            layout->applyStyle(node);
        } catch (const stdext::exception&) {
        }
        layout->update();
        // Fit-children and deferred passes settle, or at least end with the bounded poll.
        g_dispatcher.poll();
    }
    parent->destroy();
    g_dispatcher.poll();
    return 0;
}
