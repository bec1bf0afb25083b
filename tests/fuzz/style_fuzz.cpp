// Style files applied to widgets: any markup that parses is applied as a widget's style, with its
// state blocks re-merged while the widget and its parent change states; nothing may crash or hang.
// No script state: "!" properties fail as a logged style error. The resource layer is up, as in the
// program, so icon and image paths are looked up (and not found).
#include "FuzzMarkup.h"

#include <cstdint>
#include <framework/core/EventDispatcher.h>
#include <framework/markup/ZUMLDocument.h>
#include <framework/markup/ZUMLException.h>
#include <framework/resources/ResourceManager.h>
#include <framework/ui/UITranslator.h>
#include <framework/ui/UIWidget.h>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = g_resources.init(nullptr);
    (void)started;
    const ZUMLDocumentPtr doc = parseFuzzMarkup(data, size, "/fuzz.zuui");
    if (!doc) return 0;

    const UIWidgetPtr parent = stdext::make_shared_object<UIWidget>();
    const UIWidgetPtr first = stdext::make_shared_object<UIWidget>();
    const UIWidgetPtr second = stdext::make_shared_object<UIWidget>();
    parent->addChild(first);
    parent->addChild(second);
    int applied = 0;
    for (const ZUMLNodePtr& node : doc->children()) {
        if (++applied > 8) break;
        Fw::translateState(node->tag());
        Fw::translateAlignment(node->value());
        first->setStyleFromNode(node);
        second->mergeStyle(node);
        first->setChecked(!first->isChecked());
        second->setOn(true);
        parent->setEnabled(false);
        first->setState(Fw::HoverState, true);
        parent->setVisible(false);
        second->focus();
        parent->setEnabled(true);
        parent->setVisible(true);
        first->setState(Fw::HoverState, false);
    }
    g_dispatcher.poll();
    parent->destroy();
    return 0;
}
