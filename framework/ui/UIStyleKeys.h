#pragma once

// The keys of one of a widget's style parsers: each tag with what its node does to the widget, looked
// up once per child of a style node. Tables are built once (static) and read on the logic thread.
#include <framework/markup/ZUMLNode.h>
#include <string>
#include <unordered_map>

class UIWidget;

using UIStyleKeyHandler = void (*)(UIWidget& w, const ZUMLNodePtr& n);
using UIStyleKeys = std::unordered_map<std::string, UIStyleKeyHandler>;

// One table entry: the tag and the statements run with the widget `w` and the node `n`. Written
// inside a UIWidget member, the statements may use the widget's private members.
// clang-format off
#define UI_STYLE_KEY(name, ...) {name, [](UIWidget& w, const ZUMLNodePtr& n) { __VA_ARGS__; }}
// clang-format on

// Runs the handler of every child whose tag is a key, in the node's order; other tags go to `other`
// (they may belong to another parser).
template<typename Other>
void applyStyleKeys(UIWidget& widget, const ZUMLNodePtr& styleNode, const UIStyleKeys& keys, Other&& other)
{
    for (const ZUMLNodePtr& node : styleNode->children()) {
        if (const auto it = keys.find(node->tag()); it != keys.end())
            it->second(widget, node);
        else
            other(node);
    }
}

inline void applyStyleKeys(UIWidget& widget, const ZUMLNodePtr& styleNode, const UIStyleKeys& keys)
{
    applyStyleKeys(widget, styleNode, keys, [](const ZUMLNodePtr&) {});
}
