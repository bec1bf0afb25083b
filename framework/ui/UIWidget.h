#pragma once

// The base of every widget: the retained tree that scripts build, with geometry, child fields, locking,
// derived states, focus and styles. Logic thread only (the root is made on the main thread before the
// logic thread starts). Parent and child hold each other, and so do a widget and its layout: only
// `destroy` breaks those links, so whatever creates a widget must destroy it; a widget that reaches its
// destructor undestroyed is reported. After `destroy` almost every operation returns at once.
// Units: pixels; rectangles have inclusive corners; child indexes count from 1.
#include <framework/core/Timer.h>
#include <framework/graphics/declarations.h>
#include <framework/markup/declarations.h>
#include <framework/platform/Keys.h>
#include <framework/scripting/LuaObject.h>
#include <framework/stdext/Stats.h>
#include <framework/stdext/color.h>
#include <framework/stdext/numeric.h>
#include <framework/stdext/rect.h>
#include <framework/ui/const.h>
#include <framework/ui/declarations.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Fw {

// The three panes the UI manager renders each frame.
enum DrawPane : int
{
    ForegroundPane = 1,
    MapBackgroundPane = 2,
    MapForegroundPane = 3,
};

} // namespace Fw

class UIWidget : public LuaObject, public StatsWidget
{
public:
    UIWidget();
    ~UIWidget() override;
    UIWidget(const UIWidget&) = delete;
    UIWidget& operator=(const UIWidget&) = delete;

    // Levels a tree may have, the root's included: destruction, drawing and the searches walk the
    // tree recursively, and a chain a script makes in a loop would overflow the stack long before
    // memory runs out. Far beyond any real interface.
    static constexpr int kMaxTreeDepth = 1000;

    // --- virtual operations, in slot order: subclasses keep the order (UIWidgetDraw.cpp,
    // UIWidgetEvents.cpp). The defaults do a little widget work, then call the Lua field of the same
    // name; the input events answer the truth of the last value it yielded (true: handled). ---

    // Records the widget and its children into the current draw queue (g_drawQueue), with clipping,
    // opacity and rotation over the whole subtree.
    virtual void draw(const Rect& visibleRect, Fw::DrawPane pane);
    // The widget's own drawing, on the foreground pane only: background, image, icon, text, border.
    virtual void drawSelf(Fw::DrawPane pane);
    virtual void drawChildren(const Rect& visibleRect, Fw::DrawPane pane);
    // Applies the "id" of the node, then its base, image and text keys (a bad value throws).
    virtual void onStyleApply(const std::string& styleName, const ZUMLNodePtr& styleNode);
    virtual void onGeometryChange(const Rect& oldRect, const Rect& newRect);
    virtual void onLayoutUpdate();
    virtual void onFocusChange(bool focused, Fw::FocusReason reason);
    virtual void onChildFocusChange(const UIWidgetPtr& focusedChild, const UIWidgetPtr& unfocusedChild,
                                    Fw::FocusReason reason);
    // Pushes or pops the widget's cursor through g_mouse when it has one.
    virtual void onHoverChange(bool hovered);
    virtual void onVisibilityChange(bool visible);
    virtual bool onDragEnter(const Point& mousePos);
    virtual bool onDragLeave(const UIWidgetPtr& droppedWidget, const Point& mousePos);
    virtual bool onDragMove(const Point& mousePos, const Point& mouseMoved);
    virtual bool onDrop(const UIWidgetPtr& draggedWidget, const Point& mousePos);
    virtual bool onKeyText(const std::string& keyText);
    virtual bool onKeyDown(Fw::Key keyCode, int keyboardModifiers);
    virtual bool onKeyPress(Fw::Key keyCode, int keyboardModifiers, int autoRepeatTicks);
    virtual bool onKeyUp(Fw::Key keyCode, int keyboardModifiers);
    // A second left press within 200 ms is a double click; touch buttons call "onTouchPress".
    virtual bool onMousePress(const Point& mousePos, Fw::MouseButton button);
    virtual bool onMouseRelease(const Point& mousePos, Fw::MouseButton button);
    virtual bool onMouseMove(const Point& mousePos, const Point& mouseMoved);
    virtual bool onMouseWheel(const Point& mousePos, Fw::MouseWheelDirection direction);
    virtual bool onClick(const Point& mousePos);
    virtual bool onDoubleClick(const Point& mousePos);
    // Wraps the text to the width (less the text offset) and sizes the widget to it where it has no
    // size or auto resizes (UIWidgetText.cpp).
    virtual void updateText();
    virtual void onTextChange(const std::string& text, const std::string& oldText);
    virtual void onFontChange(const std::string& font);

    // --- life (UIWidgetTree.cpp) ---

    // Leaves the parent, then destroys the subtree; a second call only logs.
    void destroy();
    void destroyChildren();

    // --- children (UIWidgetTree.cpp) ---

    void addChild(const UIWidgetPtr& child);
    // index >= 1 counts from the front (1 inserts first), 0 appends, a negative index counts from the
    // back (-1 inserts before the last child).
    void insertChild(int index, const UIWidgetPtr& child);
    void removeChild(UIWidgetPtr child);
    void setParent(const UIWidgetPtr& parent);
    void raiseChild(UIWidgetPtr child);
    void lowerChild(UIWidgetPtr child);
    void raise();
    void lower();
    void moveChildToIndex(const UIWidgetPtr& child, int index);
    void lockChild(const UIWidgetPtr& child);
    void unlockChild(const UIWidgetPtr& child);
    void lock();
    void unlock();
    bool isChildLocked(const UIWidgetPtr& child) const;
    void setId(const std::string& id);
    // Re-files the child's Lua field on this widget under its new id.
    void onChildIdChange(const UIWidgetPtr& child);

    // --- queries (UIWidgetQueries.cpp); widgets are null when nothing matches ---

    bool hasChild(const UIWidgetPtr& child) const;
    int getChildIndex(const UIWidgetPtr& child) const; // -1 for a stranger
    UIWidgetPtr getChildById(const std::string& id) const;
    UIWidgetPtr getChildByPos(const Point& pos) const;
    // index >= 1 from the front, index <= 0 from the back (0 is past the end).
    UIWidgetPtr getChildByIndex(int index) const;
    UIWidgetPtr getChildAfter(const UIWidgetPtr& child) const;
    UIWidgetPtr getChildBefore(const UIWidgetPtr& child) const;
    UIWidgetPtr getRootParent();
    UIWidgetPtr recursiveGetChildById(const std::string& id) const;
    UIWidgetPtr recursiveGetChildByPos(const Point& pos, bool wantsPhantom) const;
    UIWidgetPtr backwardsGetWidgetById(const std::string& id) const;
    UIWidgetList recursiveGetChildren() const;
    UIWidgetList recursiveGetChildrenByPos(const Point& pos) const;
    UIWidgetList recursiveGetChildrenByMarginPos(const Point& pos) const;

    // --- geometry, layout and anchors (UIWidgetGeometry.cpp) ---

    // False when the rectangle is unchanged. A burst of changes gives one onGeometryChange, later.
    bool setRect(const Rect& rect);
    void bindRectToParent();
    void setFixedSize(bool fixed);
    void setVirtualOffset(const Point& offset);
    Rect getPaddingRect() const;
    Rect getMarginRect() const;
    Rect getChildrenRect() const;
    // Throws stdext::exception for a null layout.
    void setLayout(const UILayoutPtr& layout);
    void updateLayout();
    void updateParentLayout();
    void addAnchor(Fw::AnchorEdge anchoredEdge, const std::string& hookedWidgetId, Fw::AnchorEdge hookedEdge);
    void removeAnchor(Fw::AnchorEdge anchoredEdge);
    void centerIn(const std::string& hookedWidgetId);
    void fill(const std::string& hookedWidgetId);
    void breakAnchors();
    UIAnchorLayoutPtr getAnchoredLayout() const;
    bool isAnchored();
    void grabMouse();
    void ungrabMouse();
    void grabKeyboard();
    void ungrabKeyboard();

    void move(int x, int y) { setRect(Rect::fromCorners(x, y, endOf(x, getWidth()), endOf(y, getHeight()))); }
    void resize(int width, int height)
    {
        setRect(
            Rect::fromCorners(m_rect.left(), m_rect.top(), endOf(m_rect.left(), width), endOf(m_rect.top(), height)));
    }
    void setX(int x) { move(x, getY()); }
    void setY(int y) { move(getX(), y); }
    void setPosition(const Point& pos) { move(pos.x, pos.y); }
    void setWidth(int width) { resize(width, getHeight()); }
    void setHeight(int height) { resize(getWidth(), height); }
    void setSize(const Size& size) { resize(size.width(), size.height()); }
    void setMarginTop(int margin);
    void setMarginRight(int margin);
    void setMarginBottom(int margin);
    void setMarginLeft(int margin);
    void setMargin(int margin);
    void setMarginHorizontal(int margin);
    void setMarginVertical(int margin);
    void setPaddingTop(int padding);
    void setPaddingRight(int padding);
    void setPaddingBottom(int padding);
    void setPaddingLeft(int padding);
    void setPadding(int padding);
    void setPaddingHorizontal(int padding);
    void setPaddingVertical(int padding);

    // --- states and focus (UIWidgetStates.cpp, UIWidgetFocus.cpp) ---

    bool hasState(Fw::WidgetState state) const { return state != Fw::InvalidState && (m_states & state); }
    // Sets or clears one bit; true (and the style follows) when the set changed.
    bool setState(Fw::WidgetState state, bool on);
    // Derives one bit from the flags, the focus, the child order and the UI manager.
    void updateState(Fw::WidgetState state);
    void updateStates();
    void updateChildrenIndexStates();
    void setEnabled(bool enabled);
    void setVisible(bool visible);
    void setOn(bool on);
    void setChecked(bool checked);
    void setFocusable(bool focusable);
    void show() { setVisible(true); }
    void hide() { setVisible(false); }
    void enable() { setEnabled(true); }
    void disable() { setEnabled(false); }

    // A null child clears the focus.
    void focusChild(const UIWidgetPtr& child, Fw::FocusReason reason);
    void focus();
    // Focuses this widget (when focusable) and every ancestor up to the root.
    void recursiveFocus(Fw::FocusReason reason);
    void focusNextChild(Fw::FocusReason reason, bool rotate);
    void focusPreviousChild(Fw::FocusReason reason, bool rotate);

    // --- input propagation (UIWidgetInput.cpp) ---

    // Append the widgets under the pointer, in the order the manager offers them the event: for a move
    // every branch (deepest first, lower siblings first, this widget last); for a press, release or
    // wheel the topmost branch that takes it, each visited widget after the ones it visited.
    bool propagateOnMouseMove(const Point& mousePos, const Point& mouseMoved, UIWidgetList& widgets);
    bool propagateOnMouseEvent(const Point& mousePos, UIWidgetList& widgets);
    // Walk the focus chain down, then offer the key on the way back up; true once a handler took it.
    bool propagateOnKeyText(const std::string& keyText);
    bool propagateOnKeyDown(Fw::Key keyCode, int keyboardModifiers);
    bool propagateOnKeyPress(Fw::Key keyCode, int keyboardModifiers, int autoRepeatTicks);
    bool propagateOnKeyUp(Fw::Key keyCode, int keyboardModifiers);
    // Only a permutation of the current children is taken; anything else is logged and ignored.
    void reorderChildren(const std::vector<UIWidgetPtr>& children);

    // --- styles (UIWidgetStyle.cpp) ---

    // Evaluates the node's "!" properties in place, then applies it; a failure is logged.
    void applyStyle(const ZUMLNodePtr& styleNode);
    // Re-merges the "$" state blocks of the style for the current states and applies the result.
    void updateStyle();
    void setStyle(const std::string& styleName);
    void setStyleFromNode(const ZUMLNodePtr& styleNode);
    void mergeStyle(const ZUMLNodePtr& styleNode);

    // --- text (UIWidgetText.cpp); the layout setters end with updateText ---

    void parseTextStyle(const ZUMLNodePtr& styleNode);
    // Upper-cased when only upper case is set; the colour runs are dropped even when the text is the same.
    void setText(std::string text, bool dontFireLuaCall = false);
    // Pairs of (piece, colour word); each run ends at the glyph where its piece ends.
    void setColoredText(const std::vector<std::string>& texts, bool dontFireLuaCall = false);
    // A name without a font gives the default font; "onFontChange" still gets the name asked for.
    void setFont(const std::string& fontName);
    void clearText() { setText(""); }
    void resizeToText();
    void setTextAlign(Fw::AlignmentFlag align) { m_textAlign = align, updateText(); }
    void setTextOffset(const Point& offset) { m_textOffset = offset, updateText(); }
    void setTextWrap(bool wrap) { m_textWrap = wrap, updateText(); }
    void setTextAutoResize(bool autoResize)
    {
        m_textHorizontalAutoResize = m_textVerticalAutoResize = autoResize;
        updateText();
    }
    void setTextHorizontalAutoResize(bool autoResize) { m_textHorizontalAutoResize = autoResize, updateText(); }
    void setTextVerticalAutoResize(bool autoResize) { m_textVerticalAutoResize = autoResize, updateText(); }
    void setTextOnlyUpperCase(bool onlyUpperCase);
    void setShadow(bool shadow) { m_shadow = shadow; }

    const std::string& getText() const { return m_text; }
    const std::string& getDrawText() const { return m_drawnText; }
    Fw::AlignmentFlag getTextAlign() const { return m_textAlign; }
    const Point& getTextOffset() const { return m_textOffset; }
    bool getTextWrap() const { return m_textWrap; }
    bool isTextOnlyUpperCase() const { return m_textOnlyUpperCase; }
    bool hasShadow() const { return m_shadow; }
    // The font's name; empty without a font.
    std::string getFont() const;
    const BitmapFontPtr& getBitmapFont() const { return m_font; }
    // The drawn text's size in the font, without paddings or offset.
    Size getTextSize() const;
    const ColorRuns& getTextColors() const { return m_textColors; }
    const ColorRuns& getDrawnTextColors() const { return m_drawnTextColors; }

    // --- plain setters ---

    void setPhantom(bool phantom) { m_phantom = phantom; }
    void setDraggable(bool draggable) { m_draggable = draggable; }
    void setAutoDraw(bool autoDraw) { m_autoDraw = autoDraw; }
    void setClipping(bool clipping) { m_clipping = clipping, drawChanged(); }
    void setLastFocusReason(Fw::FocusReason reason) { m_lastFocusReason = reason; }
    void setAutoFocusPolicy(Fw::AutoFocusPolicy policy) { m_autoFocusPolicy = policy; }
    void setAutoRepeatDelay(int delay) { m_autoRepeatDelay = delay; }
    // Clamped to 0..1 (NaN gives 0).
    void setOpacity(float opacity);
    void setRotation(float degrees) { m_rotation = degrees, drawChanged(); }
    // An empty name clears the cursor and the flag; another name sets both.
    void setCursor(const std::string& cursorName);
    void setChangeCursorImage(bool change) { m_changeCursorImage = change; }

    // --- base style: colours, background, icon, borders (UIWidgetBaseStyle.cpp). Rectangles of the
    // background and the icon are relative to the widget; widths set x2 from x1, offsets move one
    // edge (x, y) or the whole rectangle (a point). ---

    // Applies the base keys among the node's children ("&" and "@" script fields first); throws on a bad
    // value, leaving the keys before it applied.
    void parseBaseStyle(const ZUMLNodePtr& styleNode);

    void setColor(const Color& color) { m_color = color, drawChanged(); }
    void setBackgroundColor(const Color& color) { m_backgroundColor = color, drawChanged(); }
    void setBackgroundOffsetX(int x) { m_backgroundRect.setLeft(x); }
    void setBackgroundOffsetY(int y) { m_backgroundRect.setTop(y); }
    void setBackgroundOffset(const Point& pos) { moveRect(m_backgroundRect, pos); }
    void setBackgroundWidth(int width) { m_backgroundRect.setRight(endOf(m_backgroundRect.left(), width)); }
    void setBackgroundHeight(int height) { m_backgroundRect.setBottom(endOf(m_backgroundRect.top(), height)); }
    void setBackgroundSize(const Size& size) { resizeRect(m_backgroundRect, size); }
    void setBackgroundRect(const Rect& rect) { m_backgroundRect = rect; }
    // An empty path drops the icon; a new texture gives an invalid clip the texture's size.
    void setIcon(const std::string& iconFile);
    void setIconColor(const Color& color) { m_iconColor = color; }
    void setIconOffsetX(int x) { m_iconOffset.x = x; }
    void setIconOffsetY(int y) { m_iconOffset.y = y; }
    void setIconOffset(const Point& pos) { m_iconOffset = pos; }
    void setIconWidth(int width) { m_iconRect.setRight(endOf(m_iconRect.left(), width)); }
    void setIconHeight(int height) { m_iconRect.setBottom(endOf(m_iconRect.top(), height)); }
    void setIconSize(const Size& size) { resizeRect(m_iconRect, size); }
    void setIconRect(const Rect& rect) { m_iconRect = rect; }
    void setIconClip(const Rect& rect) { m_iconClip = rect; }
    void setIconAlign(Fw::AlignmentFlag align) { m_iconAlign = align; }
    // The all-sides setters update the own layout; the one-side setters nothing.
    void setBorderWidth(int width);
    void setBorderWidthTop(int width) { m_borderWidth.top = width, drawChanged(); }
    void setBorderWidthRight(int width) { m_borderWidth.right = width, drawChanged(); }
    void setBorderWidthBottom(int width) { m_borderWidth.bottom = width, drawChanged(); }
    void setBorderWidthLeft(int width) { m_borderWidth.left = width, drawChanged(); }
    void setBorderColor(const Color& color);
    void setBorderColorTop(const Color& color) { m_borderColor[0] = color; }
    void setBorderColorRight(const Color& color) { m_borderColor[1] = color; }
    void setBorderColorBottom(const Color& color) { m_borderColor[2] = color; }
    void setBorderColorLeft(const Color& color) { m_borderColor[3] = color; }

    const Color& getColor() const { return m_color; }
    const Color& getBackgroundColor() const { return m_backgroundColor; }
    int getBackgroundOffsetX() const { return m_backgroundRect.x(); }
    int getBackgroundOffsetY() const { return m_backgroundRect.y(); }
    Point getBackgroundOffset() const { return m_backgroundRect.topLeft(); }
    int getBackgroundWidth() const { return widthOf(m_backgroundRect); }
    int getBackgroundHeight() const { return heightOf(m_backgroundRect); }
    Size getBackgroundSize() const { return Size(widthOf(m_backgroundRect), heightOf(m_backgroundRect)); }
    const Rect& getBackgroundRect() const { return m_backgroundRect; }
    const TexturePtr& getIcon() const { return m_icon; }
    const std::string& getIconPath() const { return m_iconPath; }
    const Color& getIconColor() const { return m_iconColor; }
    int getIconOffsetX() const { return m_iconOffset.x; }
    int getIconOffsetY() const { return m_iconOffset.y; }
    const Point& getIconOffset() const { return m_iconOffset; }
    int getIconWidth() const { return widthOf(m_iconRect); }
    int getIconHeight() const { return heightOf(m_iconRect); }
    Size getIconSize() const { return Size(widthOf(m_iconRect), heightOf(m_iconRect)); }
    const Rect& getIconRect() const { return m_iconRect; }
    const Rect& getIconClip() const { return m_iconClip; }
    Fw::AlignmentFlag getIconAlign() const { return m_iconAlign; }
    const Color& getBorderTopColor() const { return m_borderColor[0]; }
    const Color& getBorderRightColor() const { return m_borderColor[1]; }
    const Color& getBorderBottomColor() const { return m_borderColor[2]; }
    const Color& getBorderLeftColor() const { return m_borderColor[3]; }
    int getBorderTopWidth() const { return m_borderWidth.top; }
    int getBorderRightWidth() const { return m_borderWidth.right; }
    int getBorderBottomWidth() const { return m_borderWidth.bottom; }
    int getBorderLeftWidth() const { return m_borderWidth.left; }

    // --- image (UIWidgetImage.cpp). Every setter of the placement, clip, colour, ratio, repetition
    // or borders marks the coordinates for rebuilding; the border setters also make the image a
    // nine-slice frame for good. A new texture resizes a widget without a valid size to it (or any
    // widget with auto resize). ---

    void parseImageStyle(const ZUMLNodePtr& styleNode);
    // An empty path drops the image.
    void setImageSource(const std::string& source);
    // Text of a length that is 0 or no multiple of 4 drops the image silently; data that gives no
    // picture, or one larger than the device takes, drops it with a message.
    void setImageSourceBase64(const std::string& data);
    // The code's picture with a quiet zone of `border` modules; never placed in the texture atlas. A
    // text that does not fit (or a quiet zone below 0 or beyond the texture size) drops the image with
    // a message.
    void setQRCode(const std::string& code, int border);
    void setImageClip(const Rect& clip) { m_imageClip = clip, recacheImage(); }
    void setImageOffsetX(int x) { m_imageRect.setLeft(x), recacheImage(); }
    void setImageOffsetY(int y) { m_imageRect.setTop(y), recacheImage(); }
    void setImageOffset(const Point& pos) { moveRect(m_imageRect, pos), recacheImage(); }
    void setImageWidth(int width) { m_imageRect.setRight(endOf(m_imageRect.left(), width)), recacheImage(); }
    void setImageHeight(int height) { m_imageRect.setBottom(endOf(m_imageRect.top(), height)), recacheImage(); }
    void setImageSize(const Size& size) { resizeRect(m_imageRect, size), recacheImage(); }
    void setImageRect(const Rect& rect) { m_imageRect = rect, recacheImage(); }
    void setImageColor(const Color& color) { m_imageColor = color, recacheImage(); }
    void setImageFixedRatio(bool fixedRatio) { m_imageFixedRatio = fixedRatio, recacheImage(); }
    void setImageRepeated(bool repeated) { m_imageRepeated = repeated, recacheImage(); }
    void setImageSmooth(bool smooth) { m_imageSmooth = smooth; }
    void setImageAutoResize(bool autoResize) { m_imageAutoResize = autoResize; }
    void setImageBorderTop(int border) { m_imageBorder.top = border, recacheBorderedImage(); }
    void setImageBorderRight(int border) { m_imageBorder.right = border, recacheBorderedImage(); }
    void setImageBorderBottom(int border) { m_imageBorder.bottom = border, recacheBorderedImage(); }
    void setImageBorderLeft(int border) { m_imageBorder.left = border, recacheBorderedImage(); }
    void setImageBorder(int border);
    // The name of a shader program of the shader manager to draw the image with; empty: none.
    void setImageShader(const std::string& shader) { m_imageShader = shader; }

    const TexturePtr& getImageTexture() const { return m_imageTexture; }
    const Rect& getImageClip() const { return m_imageClip; }
    int getImageOffsetX() const { return m_imageRect.x(); }
    int getImageOffsetY() const { return m_imageRect.y(); }
    Point getImageOffset() const { return m_imageRect.topLeft(); }
    int getImageWidth() const { return widthOf(m_imageRect); }
    int getImageHeight() const { return heightOf(m_imageRect); }
    Size getImageSize() const { return Size(widthOf(m_imageRect), heightOf(m_imageRect)); }
    const Rect& getImageRect() const { return m_imageRect; }
    const Color& getImageColor() const { return m_imageColor; }
    bool isImageFixedRatio() const { return m_imageFixedRatio; }
    bool isImageRepeated() const { return m_imageRepeated; }
    bool isImageSmooth() const { return m_imageSmooth; }
    bool isImageAutoResize() const { return m_imageAutoResize; }
    bool isImageBordered() const { return m_imageBordered; }
    bool isImageMustRecache() const { return m_imageMustRecache; }
    int getImageBorderTop() const { return m_imageBorder.top; }
    int getImageBorderRight() const { return m_imageBorder.right; }
    int getImageBorderBottom() const { return m_imageBorder.bottom; }
    int getImageBorderLeft() const { return m_imageBorder.left; }
    int getImageTextureWidth() const;
    int getImageTextureHeight() const;
    const std::string& getImageShader() const { return m_imageShader; }
    // How often the image's coordinates were built: once per change, never per frame.
    int getImageRebuildCount() const { return m_imageRebuilds; }

    // --- getters ---

    const std::string& getId() const { return m_id; }
    const std::string& getSource() const { return m_source; }
    const Rect& getRect() const { return m_rect; }
    int getX() const { return m_rect.x(); }
    int getY() const { return m_rect.y(); }
    Point getPosition() const { return m_rect.topLeft(); }
    // A rectangle whose corners lie at both ends of the int range is wider than an int counts: such a
    // width reads as the widest an int holds.
    int getWidth() const { return widthOf(m_rect); }
    int getHeight() const { return heightOf(m_rect); }
    Size getSize() const { return Size(getWidth(), getHeight()); }
    bool containsPoint(const Point& point) const { return m_rect.contains(point); }
    bool containsMarginPoint(const Point& point) const { return getMarginRect().contains(point); }
    bool containsPaddingPoint(const Point& point) const { return getPaddingRect().contains(point); }
    const Point& getVirtualOffset() const { return m_virtualOffset; }
    int getMarginTop() const { return m_margin.top; }
    int getMarginRight() const { return m_margin.right; }
    int getMarginBottom() const { return m_margin.bottom; }
    int getMarginLeft() const { return m_margin.left; }
    int getPaddingTop() const { return m_padding.top; }
    int getPaddingRight() const { return m_padding.right; }
    int getPaddingBottom() const { return m_padding.bottom; }
    int getPaddingLeft() const { return m_padding.left; }

    UIWidgetPtr getParent() const { return m_parent; }
    const std::string& getParentId() const { return m_parentId; }
    const UIWidgetList& getChildren() const { return m_children; }
    int getChildCount() const { return static_cast<int>(m_children.size()); }
    bool hasChildren() const { return !m_children.empty(); }
    UIWidgetPtr getFirstChild() const { return getChildByIndex(1); }
    UIWidgetPtr getLastChild() const { return getChildByIndex(-1); }
    const UIWidgetPtr& getFocusedChild() const { return m_focusedChild; }
    const UILayoutPtr& getLayout() const { return m_layout; }
    const ZUMLNodePtr& getStyle() const { return m_style; }
    std::string getStyleName() const;
    int getStates() const { return m_states; }
    Fw::FocusReason getLastFocusReason() const { return m_lastFocusReason; }
    Fw::AutoFocusPolicy getAutoFocusPolicy() const { return m_autoFocusPolicy; }
    int getAutoRepeatDelay() const { return m_autoRepeatDelay; }
    float getOpacity() const { return m_opacity; }
    float getRotation() const { return m_rotation; }
    bool isChangingCursorImage() const { return m_changeCursorImage; }
    const Point& getLastClickPosition() const { return m_lastClickPosition; }

    bool isActive() const { return hasState(Fw::ActiveState); }
    bool isFocused() const { return hasState(Fw::FocusState); }
    bool isHovered() const { return hasState(Fw::HoverState); }
    bool isPressed() const { return hasState(Fw::PressedState); }
    bool isDisabled() const { return hasState(Fw::DisabledState); }
    bool isEnabled() const { return !isDisabled(); }
    bool isChecked() const { return hasState(Fw::CheckedState); }
    bool isOn() const { return hasState(Fw::OnState); }
    bool isFirst() const { return hasState(Fw::FirstState); }
    bool isMiddle() const { return hasState(Fw::MiddleState); }
    bool isLast() const { return hasState(Fw::LastState); }
    bool isAlternate() const { return hasState(Fw::AlternateState); }
    bool isDragging() const { return hasState(Fw::DraggingState); }
    bool isHidden() const { return hasState(Fw::HiddenState); }
    bool isVisible() const { return !isHidden(); }
    bool isExplicitlyEnabled() const { return m_enabled; }
    bool isExplicitlyVisible() const { return m_visible; }
    bool isFocusable() const { return m_focusable; }
    bool isPhantom() const { return m_phantom; }
    bool isDraggable() const { return m_draggable; }
    bool isFixedSize() const { return m_fixedSize; }
    bool isAutoDraw() const { return m_autoDraw; }
    bool isClipping() const { return m_clipping; }
    bool isDestroyed() const { return m_destroyed; }

    // --- the live-widget report ---

    const std::string& statsId() const override { return m_id; }
    const std::string& statsSource() const override { return m_source; }
    int statsRefCount() const override { return ref_count(); }
    void statsChildren(std::vector<StatsWidget*>& out) const override;

protected:
    // The far edge of a side of the size from start; near the end of the int range it stops there.
    static int endOf(int start, int size) { return stdext::saturated_int(int64(start) + size - 1); }
    // A rectangle's size; one wider or higher than an int counts gives the widest an int holds.
    static int widthOf(const Rect& rect) { return stdext::saturated_int(int64(rect.right()) - rect.left() + 1); }
    static int heightOf(const Rect& rect) { return stdext::saturated_int(int64(rect.bottom()) - rect.top() + 1); }
    // The same for a rectangle of the widget's own (background, icon, image) given a size or moved.
    static void resizeRect(Rect& rect, const Size& size)
    {
        rect.setRight(endOf(rect.left(), size.width()));
        rect.setBottom(endOf(rect.top(), size.height()));
    }
    static void moveRect(Rect& rect, const Point& to)
    {
        rect = Rect::fromCorners(to.x, to.y, stdext::saturated_int(int64(to.x) + rect.right() - rect.left()),
                                 stdext::saturated_int(int64(to.y) + rect.bottom() - rect.top()));
    }
    // Moves on with every change of what draw's short way and drawSelf's parts depend on: rectangle,
    // paddings, colour, font, background colour, image texture, icon, drawn text, border widths,
    // children, clipping, opacity and rotation. A subclass that replays its last recording while the
    // stamp stays compares it instead of those fields.
    uint32 getDrawStamp() const { return m_drawStamp; }
    // A leaf without clipping, fading or rotation: draw records its drawSelf alone.
    bool drawsWithoutEffects() const
    {
        return m_children.empty() && !m_clipping && m_opacity >= 0.99f && !(m_rotation < -0.1f || m_rotation > 0.1f);
    }
    // None of drawSelf's own parts shows: no background, image, icon, text or border. Asked every frame
    // by widgets that draw a picture of their own and replay it while nothing changes.
    bool drawsNoParts() const
    {
        return !(m_backgroundColor.aF() > 0.003f) && !m_imageTexture && !m_icon && m_drawnText.empty() &&
               !((m_borderWidth.top > 0) | (m_borderWidth.right > 0) | (m_borderWidth.bottom > 0) |
                 (m_borderWidth.left > 0));
    }
    // The steps of drawSelf, for subclasses that draw their own picture between them.
    void drawBackground(const Rect& screenCoords);
    void drawBorder(const Rect& screenCoords);
    void drawIcon(const Rect& screenCoords);
    void drawImage(const Rect& screenCoords);
    void drawText(const Rect& screenCoords);

private:
    // The text editor lays out, scrolls and draws its text itself, from the widget's own text fields.
    friend class UITextEdit;

    struct Sides
    {
        int top = 0, right = 0, bottom = 0, left = 0;
    };

    void internalDestroy();
    // Refuses (with a message when it is wrong, not just late) a child taken by a destroyed widget, one
    // that would contain this widget, or one whose subtree would end deeper than kMaxTreeDepth.
    bool canAdopt(const UIWidgetPtr& child, const char* signature) const;
    // The steps after a child entered the list: parent link, Lua field, layout and states.
    bool adoptListedChild(const UIWidgetPtr& child, bool exposeField);
    // Takes the child out of its old parent before it is listed here; false when it may not be listed.
    bool detachForAdoption(const UIWidgetPtr& child, const char* signature);
    UIWidgetPtr self() { return UIWidgetPtr(this); }
    // Raises (top: drawn last) or lowers the child; no layout update.
    void moveChildToEnd(const UIWidgetPtr& child, bool top, const char* signature);
    // Exposes the child as the Lua field named after its id, unless that name holds a value already.
    void exposeChildField(const UIWidgetPtr& child);
    void dropChildField(const UIWidget* child);
    // Sets the explicit enabled flag of a child for locking, recomputing disabled and then active.
    static void setLockEnabled(const UIWidgetPtr& child, bool enabled);
    // The front of the locked children, null without a lock.
    UIWidgetPtr lockInForce() const;
    // Takes the child's lock away, if it has one, and sets the children for the lock then in force.
    void dropLock(const UIWidgetPtr& child);
    // Appends the visible children whose rectangle (or margin rectangle) holds the point, each after
    // its own matches, topmost first.
    void collectChildrenByPos(const Point& pos, bool byMargin, UIWidgetList& found) const;
    bool deriveState(Fw::WidgetState state) const;
    void spreadState(Fw::WidgetState state);
    void focusFirstEligible(const UIWidgetList& candidates, Fw::FocusReason reason);
    void autoFocusOnFirstStyle();
    void evaluateExpressions(const ZUMLNodePtr& styleNode);
    ZUMLNodePtr mergeStateStyle() const;
    // The parent's anchor layout, null (with the message for that signature) when there is none.
    UIAnchorLayoutPtr anchoredLayoutFor(const char* signature) const;
    void setMargins(const Sides& margin);
    // Records the debug outline of a drawn child and its id in this widget's font.
    void drawDebugBox(const UIWidget& child);
    // draw with clipping, children, fading or rotation: kept out of draw's short way.
    void drawWithEffects(const Rect& visibleRect, Fw::DrawPane pane);
    // The children that carry the focus chain on: explicitly enabled, visible and focused.
    UIWidgetList focusChainChildren() const;
    void setPaddings(const Sides& padding);
    void drawChanged() { ++m_drawStamp; }
    // A style's rectangle on the screen: a valid one is a box inside `screen`, an invalid one only
    // shifts it. Summed wide, as the offsets may be anywhere in the int range.
    static Rect placedIn(const Rect& box, const Rect& screen);
    void recacheImage() { m_imageMustRecache = true; }
    void recacheBorderedImage() { m_imageBordered = m_imageMustRecache = true; }
    // Takes the texture (null drops the image) and fits the widget's size to it.
    void setImageTexture(const TexturePtr& texture);
    void initText();
    // Where on the window this widget's drawing may land, in its own coordinates (rotations undone);
    // invalid while the window has no size.
    Rect reachableScreenArea() const;
    // Tiles outside a valid area are left out: they cannot be seen.
    void buildImageCoords(const Rect& screenCoords, const Rect& area);
    void parseScriptFields(const ZUMLNodePtr& styleNode);
    void parseLayoutStyle(const ZUMLNodePtr& node);
    void parseAnchorStyle(const ZUMLNodePtr& node);
    void parseBorderStyle(const ZUMLNodePtr& node);

    std::string m_id;
    std::string m_source;
    Rect m_rect;
    Point m_virtualOffset;
    bool m_autoDraw = true;
    bool m_enabled = true;
    bool m_visible = true;
    bool m_focusable = true;
    bool m_fixedSize = false;
    bool m_phantom = false;
    bool m_draggable = false;
    bool m_destroyed = false;
    bool m_clipping = false;
    UILayoutPtr m_layout;
    UIWidgetPtr m_parent;
    std::string m_parentId;
    UIWidgetList m_children;
    UIWidgetList m_lockedChildren; // newest first: the front is the lock in force
    std::map<const UIWidget*, std::string> m_childFieldNames;
    UIWidgetPtr m_focusedChild;
    ZUMLNodePtr m_style;
    Fw::FocusReason m_lastFocusReason = Fw::ActiveFocusReason;
    Fw::AutoFocusPolicy m_autoFocusPolicy = Fw::AutoFocusLast;
    bool m_updateEventScheduled = false;
    bool m_loadingStyle = false;
    bool m_updateStyleScheduled = false;
    bool m_firstOnStyle = true;
    int m_styleDepth = 0; // nested updateStyle calls on this widget
    ZUMLNodePtr m_stateStyle;
    int m_states = 0;
    mutable size_t m_indexHint = 0;
    Sides m_margin;
    Sides m_padding;
    int m_autoRepeatDelay = 500;
    float m_opacity = 1.0f;
    float m_rotation = 0.0f; // degrees
    MilliTimer m_clickTimer; // stopped until the first left press
    Point m_lastClickPosition;
    std::string m_cursorName;
    bool m_changeCursorImage = false;
    std::string m_pushedCursor; // what hovering pushed and leaving must pop; empty when none

    std::string m_text;
    std::string m_drawnText; // with the line breaks of wrapping
    Fw::AlignmentFlag m_textAlign = Fw::AlignCenter;
    Point m_textOffset;
    bool m_textWrap = false;
    bool m_textVerticalAutoResize = false;
    bool m_textHorizontalAutoResize = false;
    bool m_textOnlyUpperCase = false;
    BitmapFontPtr m_font;
    ColorRuns m_textColors;
    ColorRuns m_drawnTextColors; // moved to follow m_drawnText
    bool m_shadow = false;

    Color m_color = Color::white;
    Color m_backgroundColor = Color::alpha;
    Rect m_backgroundRect;
    TexturePtr m_icon;
    Color m_iconColor = Color::white;
    Rect m_iconRect;
    Rect m_iconClip;
    std::string m_iconPath;
    Fw::AlignmentFlag m_iconAlign = Fw::AlignNone;
    Color m_borderColor[4] = {Color::black, Color::black, Color::black, Color::black}; // top, right, bottom, left
    Sides m_borderWidth;
    Point m_iconOffset;

    std::unique_ptr<QuadBuffer> m_imageCoords; // shared with recorded items once marked cached
    Rect m_imageCachedScreenCoords;
    Rect m_imageCachedArea; // the window area the tiles were cut to
    // A reload may give the texture new contents of another size.
    Size m_imageCachedTextureSize;
    bool m_imageMustRecache = true;
    bool m_imageBordered = false;
    TexturePtr m_imageTexture;
    Rect m_imageClip;
    Rect m_imageRect;
    Color m_imageColor = Color::white;
    bool m_imageFixedRatio = false;
    bool m_imageRepeated = false;
    bool m_imageSmooth = true;
    bool m_imageAutoResize = false;
    Sides m_imageBorder;
    std::string m_imageShader;
    int m_imageRebuilds = 0;
    uint32 m_drawStamp = 0;
};
