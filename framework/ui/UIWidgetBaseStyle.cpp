// The base style: the script fields and base keys of a style node, the icon and the border setters.
#include <framework/graphics/Texture.h>
#include <framework/graphics/TextureManager.h>
#include <framework/markup/ZUMLException.h>
#include <framework/markup/ZUMLNode.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/stdext/cast.h>
#include <framework/stdext/text.h>
#include <framework/ui/UIAnchorLayout.h>
#include <framework/ui/UIGridLayout.h>
#include <framework/ui/UIHorizontalLayout.h>
#include <framework/ui/UIStyleKeys.h>
#include <framework/ui/UITranslator.h>
#include <framework/ui/UIVerticalLayout.h>
#include <framework/ui/UIWidget.h>

namespace {

using SideSetter = void (UIWidget::*)(int);

// One to four words: all sides; top-bottom and right-left; top, right-left, bottom; each side, each
// set in turn (so each one updates its layout). Other counts change nothing.
void setSides(UIWidget& w, const ZUMLNodePtr& node, SideSetter top, SideSetter right, SideSetter bottom,
              SideSetter left)
{
    // The value is read as whole numbers, so "4 8" gives v = {4, 8}. That selects the second row
    // of the table, {0, 1, 0, 1}, and sets top 4, right 8, bottom 4, left 8.
    const std::vector<int> v = stdext::split<int>(node->value(), " ");
    // The row is the word count less one. The columns are top, right, bottom and left, each
    // holding the index of the word that side takes: "1 2 3" uses {0, 1, 2, 1}, so left repeats
    // the 2 given for right.
    static const int pick[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
    // Must come before the lookup: with no words size() - 1 would wrap around, and with five it
    // would point past the last row.
    if (v.empty() || v.size() > 4) return;
    const int* p = pick[v.size() - 1];
    (w.*top)(v[p[0]]);
    (w.*right)(v[p[1]]);
    (w.*bottom)(v[p[2]]);
    (w.*left)(v[p[3]]);
}

} // namespace

// Applies one style node to this widget: script fields first, then the keyed values, then the
// anchors through the fallback. The key table is static, built on the first call and shared by all
// widgets, so its entries must reach the widget through w and the node through n, never through
// this.
void UIWidget::parseBaseStyle(const ZUMLNodePtr& styleNode)
{
    // Fields come before the keys, so a script that a setter sets off already finds them on the
    // widget.
    parseScriptFields(styleNode);

    // The keys that take the node's value alone; the table is the whole list, so a lookup finds the
    // first (only) match.
    static const UIStyleKeys keys = {
        UI_STYLE_KEY("color", w.setColor(n->value<Color>())),
        UI_STYLE_KEY("x", w.setX(n->value<int>())),
        UI_STYLE_KEY("y", w.setY(n->value<int>())),
        UI_STYLE_KEY("pos", w.setPosition(n->value<Point>())),
        UI_STYLE_KEY("width", w.setWidth(n->value<int>())),
        UI_STYLE_KEY("height", w.setHeight(n->value<int>())),
        UI_STYLE_KEY("rect", w.setRect(n->value<Rect>())),
        UI_STYLE_KEY("background", w.setBackgroundColor(n->value<Color>())),
        UI_STYLE_KEY("background-color", w.setBackgroundColor(n->value<Color>())),
        UI_STYLE_KEY("background-offset-x", w.setBackgroundOffsetX(n->value<int>())),
        UI_STYLE_KEY("background-offset-y", w.setBackgroundOffsetY(n->value<int>())),
        UI_STYLE_KEY("background-offset", w.setBackgroundOffset(n->value<Point>())),
        UI_STYLE_KEY("background-width", w.setBackgroundWidth(n->value<int>())),
        UI_STYLE_KEY("background-height", w.setBackgroundHeight(n->value<int>())),
        UI_STYLE_KEY("background-size", w.setBackgroundSize(n->value<Size>())),
        UI_STYLE_KEY("background-rect", w.setBackgroundRect(n->value<Rect>())),
        UI_STYLE_KEY("icon", w.setIcon(stdext::resolve_path(n->value(), n->source()))),
        UI_STYLE_KEY("icon-source", w.setIcon(stdext::resolve_path(n->value(), n->source()))),
        UI_STYLE_KEY("icon-color", w.setIconColor(n->value<Color>())),
        UI_STYLE_KEY("icon-offset-x", w.setIconOffsetX(n->value<int>())),
        UI_STYLE_KEY("icon-offset-y", w.setIconOffsetY(n->value<int>())),
        UI_STYLE_KEY("icon-offset", w.setIconOffset(n->value<Point>())),
        UI_STYLE_KEY("icon-width", w.setIconWidth(n->value<int>())),
        UI_STYLE_KEY("icon-height", w.setIconHeight(n->value<int>())),
        UI_STYLE_KEY("icon-size", w.setIconSize(n->value<Size>())),
        UI_STYLE_KEY("icon-rect", w.setIconRect(n->value<Rect>())),
        UI_STYLE_KEY("icon-clip", w.setIconClip(n->value<Rect>())),
        UI_STYLE_KEY("icon-align", w.setIconAlign(Fw::translateAlignment(n->value()))),
        UI_STYLE_KEY("opacity", w.setOpacity(n->value<float>())),
        UI_STYLE_KEY("rotation", w.setRotation(n->value<float>())),
        UI_STYLE_KEY("enabled", w.setEnabled(n->value<bool>())),
        UI_STYLE_KEY("visible", w.setVisible(n->value<bool>())),
        UI_STYLE_KEY("checked", w.setChecked(n->value<bool>())),
        UI_STYLE_KEY("draggable", w.setDraggable(n->value<bool>())),
        UI_STYLE_KEY("on", w.setOn(n->value<bool>())),
        UI_STYLE_KEY("focusable", w.setFocusable(n->value<bool>())),
        UI_STYLE_KEY("auto-draw", w.setAutoDraw(n->value<bool>())),
        UI_STYLE_KEY("auto-focus", w.setAutoFocusPolicy(Fw::translateAutoFocusPolicy(n->value()))),
        UI_STYLE_KEY("phantom", w.setPhantom(n->value<bool>())),
        UI_STYLE_KEY("size", w.setSize(n->value<Size>())),
        UI_STYLE_KEY("fixed-size", w.setFixedSize(n->value<bool>())),
        UI_STYLE_KEY("clipping", w.setClipping(n->value<bool>())),
        UI_STYLE_KEY("border", w.parseBorderStyle(n)),
        UI_STYLE_KEY("border-width", w.setBorderWidth(n->value<int>())),
        UI_STYLE_KEY("border-width-top", w.setBorderWidthTop(n->value<int>())),
        UI_STYLE_KEY("border-width-right", w.setBorderWidthRight(n->value<int>())),
        UI_STYLE_KEY("border-width-bottom", w.setBorderWidthBottom(n->value<int>())),
        UI_STYLE_KEY("border-width-left", w.setBorderWidthLeft(n->value<int>())),
        UI_STYLE_KEY("border-color", w.setBorderColor(n->value<Color>())),
        UI_STYLE_KEY("border-color-top", w.setBorderColorTop(n->value<Color>())),
        UI_STYLE_KEY("border-color-right", w.setBorderColorRight(n->value<Color>())),
        UI_STYLE_KEY("border-color-bottom", w.setBorderColorBottom(n->value<Color>())),
        UI_STYLE_KEY("border-color-left", w.setBorderColorLeft(n->value<Color>())),
        UI_STYLE_KEY("margin-top", w.setMarginTop(n->value<int>())),
        UI_STYLE_KEY("margin-right", w.setMarginRight(n->value<int>())),
        UI_STYLE_KEY("margin-bottom", w.setMarginBottom(n->value<int>())),
        UI_STYLE_KEY("margin-left", w.setMarginLeft(n->value<int>())),
        UI_STYLE_KEY("margin", setSides(w, n, &UIWidget::setMarginTop, &UIWidget::setMarginRight,
                                        &UIWidget::setMarginBottom, &UIWidget::setMarginLeft)),
        UI_STYLE_KEY("padding-top", w.setPaddingTop(n->value<int>())),
        UI_STYLE_KEY("padding-right", w.setPaddingRight(n->value<int>())),
        UI_STYLE_KEY("padding-bottom", w.setPaddingBottom(n->value<int>())),
        UI_STYLE_KEY("padding-left", w.setPaddingLeft(n->value<int>())),
        UI_STYLE_KEY("padding", setSides(w, n, &UIWidget::setPaddingTop, &UIWidget::setPaddingRight,
                                         &UIWidget::setPaddingBottom, &UIWidget::setPaddingLeft)),
        UI_STYLE_KEY("layout", w.parseLayoutStyle(n)),
        UI_STYLE_KEY("cursor", w.setCursor(n->value())),
        UI_STYLE_KEY("change-cursor-image", w.setChangeCursorImage(n->value<bool>())),
    };

    // Anchor tags are matched by their prefix because the edge name follows it. Any other tag that
    // reaches this function is passed over without an error.
    applyStyleKeys(*this, styleNode, keys, [this](const ZUMLNodePtr& node) {
        if (stdext::starts_with(node->tag(), "anchors.")) parseAnchorStyle(node);
    });
}

// Stores the children tagged '&' or '@' as script fields: '&' evaluates its value as an
// expression, '@' compiles it as a function body. "&count" with the value "3 + 4" sets the field
// count to 7. Expressions are evaluated again each time the style is applied, so they overwrite
// what a script stored in that field meanwhile.
void UIWidget::parseScriptFields(const ZUMLNodePtr& styleNode)
{
    for (const ZUMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        if (tag.empty() || (tag[0] != '&' && tag[0] != '@')) continue;
        // Functions are compiled once; later applications (state changes) keep what scripts made of them.
        if (tag[0] == '@' && !m_firstOnStyle) continue;
        // Tested only once a field really needs evaluating, so styles without script fields also
        // work with no script state open.
        if (!g_lua.isOpen()) throw stdext::exception("no script state to evaluate '" + tag + "'");
        // Lua takes a chunk name starting with '@' as a file name and shows it in error messages,
        // here the style's source followed by the tag in brackets.
        const std::string chunkName = "@" + node->source() + ": [" + tag + "]";
        if (tag[0] == '&')
            g_lua.computeExpression(node->value(), chunkName);
        else
            g_lua.compileFunction(node->value(), chunkName);
        // The value is not passed as an argument: it is what the branch above just left in the
        // script state, so no other script call may come between. The prefix is dropped, and
        // "@onClick" is stored as onClick.
        setField(tag.substr(1));
    }
}

void UIWidget::parseBorderStyle(const ZUMLNodePtr& node)
{
    const std::vector<std::string> words = stdext::split(node->value(), " ");
    if (words.size() != 2) throw ZUMLException(node, "border param must have its width followed by its color");
    setBorderWidth(stdext::from_string<int>(words[0]));
    Color color;
    // A word that is no colour raises a cast error instead of leaving the default colour in use.
    // The width has been set by then and stays.
    if (!stdext::try_from_string<Color>(words[1], color)) throw stdext::cast_exception::make<std::string, Color>();
    setBorderColor(color);
}

// The layout type may be the node's own value or a child called "type"; the remaining children
// configure the layout.
void UIWidget::parseLayoutStyle(const ZUMLNodePtr& node)
{
    // The node's own value wins: the "type" child is looked up only when there is none.
    const std::string type = node->hasValue() ? node->value() : node->valueAtOr("type", "");
    if (!type.empty()) {
        // The new layout stays local until its type is known, so an unknown name throws with the
        // widget's present layout untouched.
        UILayoutPtr layout;
        if (type == "horizontalBox")
            layout = stdext::make_shared_object<UIHorizontalLayout>(self());
        else if (type == "verticalBox")
            layout = stdext::make_shared_object<UIVerticalLayout>(self());
        else if (type == "grid")
            layout = stdext::make_shared_object<UIGridLayout>(self());
        else if (type == "anchor")
            layout = stdext::make_shared_object<UIAnchorLayout>(self());
        else
            throw ZUMLException(node, "cannot determine layout type");
        // Installed before the children are read below, so they configure the new layout and not
        // the one it replaces.
        setLayout(layout);
    }
    // The layout reads its own keys, so "layout" with children alone tunes the layout in place. Each
    // key updates it, and a script run by that may drop it from this widget: it lives until read.
    if (const UILayoutPtr layout = m_layout; node->hasChildren() && layout) layout->applyStyle(node);
}

// Turns one "anchors." key into a call on this widget. "anchors.left" with the value
// "parent.right" hooks the left edge to the right edge of the widget called parent.
void UIWidget::parseAnchorStyle(const ZUMLNodePtr& node)
{
    // A missing parent is an error only on the first styling; later applications skip the anchor
    // quietly.
    if (!m_parent) {
        if (m_firstOnStyle) throw ZUMLException(node, "cannot create anchor, there is no parent widget!");
        return;
    }
    // Anchors depend on the parent's layout, so that is the one tested; this widget's own m_layout
    // plays no part.
    const UILayoutPtr& parentLayout = m_parent->getLayout();
    if (!parentLayout || !parentLayout->isUIAnchorLayout())
        throw ZUMLException(node, "cannot create anchor, the parent widget doesn't use anchor layout!");

    const std::string what = node->tag().substr(std::string("anchors.").size());
    const std::string value = node->value();
    // For fill and centerIn the whole value names the target widget, with no edge after it.
    if (what == "fill") {
        fill(value);
    } else if (what == "centerIn") {
        centerIn(value);
    } else {
        const Fw::AnchorEdge anchoredEdge = Fw::translateAnchorEdge(what);
        // Tested before the split, since "none" is a single word and would fail the two-part
        // check.
        if (value == "none") {
            removeAnchor(anchoredEdge);
            return;
        }
        const std::vector<std::string> parts = stdext::split(value, ".");
        // Exactly one dot is allowed, so a target id that itself contains a dot is rejected.
        if (parts.size() != 2) throw ZUMLException(node, "invalid anchor description");
        const Fw::AnchorEdge hookedEdge = Fw::translateAnchorEdge(parts[1]);
        // Both edges are checked before addAnchor, so a bad name throws without adding an anchor.
        if (anchoredEdge == Fw::AnchorNone) throw ZUMLException(node, "invalid anchor edge");
        if (hookedEdge == Fw::AnchorNone) throw ZUMLException(node, "invalid anchor target edge");
        addAnchor(anchoredEdge, parts[0], hookedEdge);
    }
}

// An empty path removes the icon and its path but leaves the clip as it was.
void UIWidget::setIcon(const std::string& iconFile)
{
    if (iconFile.empty()) {
        m_icon = nullptr;
        m_iconPath.clear();
    } else {
        // The path is kept even if no texture comes back; the clip step below and drawIcon both
        // test m_icon for that case.
        m_icon = g_textures.getTexture(iconFile);
        m_iconPath = iconFile;
    }
    drawChanged();
    // A 32 by 16 texture gets the clip (0, 0, 32, 16), the whole image. A clip that is already
    // valid is kept, whether set by a style or left by an earlier icon, and drawIcon takes the
    // drawn size from it when no icon rectangle is set.
    if (m_icon && !m_iconClip.isValid()) m_iconClip = Rect(0, 0, m_icon->getWidth(), m_icon->getHeight());
}

void UIWidget::setBorderWidth(int width)
{
    // Zero and negative widths are stored as given; drawBorder skips sides that are not above
    // zero.
    m_borderWidth = {width, width, width, width};
    drawChanged();
    updateLayout();
}

void UIWidget::setBorderColor(const Color& color)
{
    // Taken by reference so that the assignment reaches the stored colours, which drawBorder reads
    // in the order top, right, bottom, left.
    for (Color& side : m_borderColor)
        side = color;
    updateLayout();
}
