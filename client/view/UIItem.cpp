#include <algorithm>
#include <client/data/ThingType.h>
#include <client/session/Game.h>
#include <client/view/UIItem.h>
#include <client/world/Item.h>
#include <cstdio>
#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/markup/ZUMLNode.h>
#include <framework/scripting/LuaFieldCalls.h>
#include <framework/ui/UILayout.h>

namespace {

// Feature 108: counts travel as U16, and the widget writes those above 999 in thousands.
constexpr auto kCountInThousandsFeature = static_cast<Kav::GameFeature>(108);

Color countGrey()
{
    return Color(UIItem::kCountGrey, UIItem::kCountGrey, UIItem::kCountGrey, 1.0f);
}

} // namespace

UIItem::UIItem()
{
    setDraggable(true);
}

UIItem::~UIItem() = default;

void UIItem::setItem(const ItemPtr& item)
{
    // The quad memo holds the item it was recorded from: let go of the one shown before.
    m_itemQuad = ItemQuadMemo();
    if (!item) {
        m_item = nullptr;
        updateCountText();
        return;
    }
    m_item = item;
    m_item->setShader(m_itemShader);
    itemChanged();
}

void UIItem::setItemId(int id)
{
    if (m_item && id != 0)
        m_item->setId(id);
    else if (m_item)
        m_item = nullptr, m_itemQuad = ItemQuadMemo();
    else if (id != 0)
        m_item = Item::create(id, 1);
    if (m_item) m_item->setShader(m_itemShader);
    itemChanged();
}

void UIItem::setItemCount(int count)
{
    if (!m_item) return;
    m_item->setCount(count);
    itemChanged();
}

void UIItem::setItemSubType(int subType)
{
    if (!m_item) return;
    m_item->setCount(subType);
    itemChanged();
}

void UIItem::setItemShader(const std::string& shader)
{
    m_itemShader = shader;
    if (!m_item) return;
    m_item->setShader(shader);
    notifyField("onItemChange");
}

// The text follows every change of the item, its count or its sub-type, so it never shows the
// previous item's count.
void UIItem::itemChanged()
{
    updateCountText();
    notifyField("onItemChange");
}

void UIItem::updateCountText()
{
    m_countTextLayout.entry.reset();
    if (!m_item) {
        m_countText.clear();
        return;
    }
    const int count = m_item->getCountOrSubType();
    m_countTextOf = count;
    if (g_game.getFeature(kCountInThousandsFeature) && count > 999) {
        // "%.0f" rounds half to even, as the game's own client shows it: 2500 is "2k".
        char text[32];
        std::snprintf(text, sizeof(text), "%.0fk", count / 1000.0);
        m_countText = text;
    } else {
        m_countText = std::to_string(count);
    }
}

int UIItem::getItemId() const
{
    return m_item ? static_cast<int>(m_item->getId()) : 0;
}

int UIItem::getItemCount() const
{
    return m_item ? m_item->getCount() : 0;
}

int UIItem::getItemSubType() const
{
    return m_item ? m_item->getSubType() : 0;
}

int UIItem::getItemCountOrSubType() const
{
    return m_item ? m_item->getCountOrSubType() : 0;
}

// Inlined into draw: the call and its saved registers were a good part of a replay.
[[gnu::always_inline]] inline bool UIItem::replay()
{
    DrawQueue* queue = g_drawQueue.get();
    const Replay& r = m_replay;
    const Rect& rect = getRect();
    // The widget as it was: a plain leaf of the same rectangle, paddings, colour (the item's tint is
    // set from it) and font.
    if (!queue || !m_item || getDrawStamp() != r.widgetStamp) return false;
    // The count's layout kept, in the same font; the item, its type (counting as it did) and frame as
    // they were.
    if (r.countWritten && !(m_countTextLayout.fontId == r.font->getId() && g_textCache.isCurrent(m_countTextLayout)))
        return false;
    if (!m_item->isQuadCurrent(m_itemQuad, true)) return false;
    queue->addTexturedRect(m_itemQuad.rect, m_itemQuad.texture, m_itemQuad.src, m_itemQuad.color);
    if (r.countWritten)
        queue->addText(m_countTextLayout, Point(UILayout::clampCoord(rect.left()), UILayout::clampCoord(rect.top())),
                       r.font->getTexture(), countGrey(), false);
    return true;
}

void UIItem::draw(const Rect& visibleRect, Fw::DrawPane pane)
{
    if (pane == Fw::ForegroundPane && m_replay.valid && replay()) return;
    UIWidget::draw(visibleRect, pane);
}

void UIItem::drawSelf(Fw::DrawPane pane)
{
    if (pane != Fw::ForegroundPane) return;
    m_replay.valid = false;
    const Rect& rect = getRect();
    if (getBackgroundColor().aF() > 0.003f) drawBackground(rect);
    // Cells rarely have an image, a border or an icon: asked here, without the calls.
    if (getImageTexture()) drawImage(rect);

    if (m_itemVisible && m_item) {
        m_item->setColor(getColor());
        // The padding rectangle as getPaddingRect gives it, worked out here: the call's return through
        // memory cost more than the rest of a remembered item's recording.
        const Rect padded =
            UILayout::clampRect(int64(rect.left()) + getPaddingLeft(), int64(rect.top()) + getPaddingTop(),
                                int64(rect.right()) - getPaddingRight(), int64(rect.bottom()) - getPaddingBottom());
        const ThingType* type = m_item->drawInRect(padded, true, m_itemQuad);

        const BitmapFontPtr& font = getBitmapFont();
        const bool countWritten = font && m_showCount && (type->isStackable() || type->isChargeable()) &&
                                  m_item->getCountOrSubType() > 1;
        // The texts go in the rectangle held to the layouts' range, as the widget's own text does: a
        // script's rectangle may reach either end of the int range, which its size and the inset pass.
        const Rect textRect = UILayout::clampRect(rect.left(), rect.top(), rect.right(), rect.bottom());
        if (countWritten) {
            // The item may be counted anew without the widget (a script's setCount, a square described
            // again renewing its items in place): the text follows it.
            if (m_item->getCountOrSubType() != m_countTextOf) updateCountText();
            const Rect countRect = UILayout::clampRect(textRect.left(), textRect.top(),
                                                       int64(textRect.right()) - kCountInset, textRect.bottom());
            // updateCountText drops the memo: a layout it still holds, of this font and box, is the count's.
            if (m_countTextLayout.fontId == font->getId() && m_countTextLayout.size == countRect.size() &&
                g_textCache.isCurrent(m_countTextLayout))
                g_drawQueue->addText(m_countTextLayout, countRect.topLeft(), font->getTexture(), countGrey(), false);
            else
                g_drawQueue->addText(font, m_countText, countRect, Fw::AlignBottomRight, countGrey(), false,
                                     m_countTextLayout);
        }
        if (m_showId)
            g_drawQueue->addText(font, std::to_string(m_item->getId()), textRect, Fw::AlignBottomRight, countGrey(),
                                 false, m_idTextLayout);
        // A plain cell whose item recorded a remembered quad is replayed while nothing changes.
        if (m_itemQuad.type && !m_showId && drawsNoParts() && drawsWithoutEffects())
            m_replay = {true, countWritten, getDrawStamp(), font.get()};
    }

    // One test for the four sides, which cells rarely have.
    if (std::max(std::max(getBorderTopWidth(), getBorderRightWidth()),
                 std::max(getBorderBottomWidth(), getBorderLeftWidth())) > 0)
        drawBorder(rect);
    if (getIcon()) drawIcon(rect);
    if (!getDrawText().empty()) drawText(rect);
}

void UIItem::onStyleApply(const std::string& styleName, const ZUMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    for (const ZUMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        if (tag == "item-id")
            setItemId(node->value<int>());
        else if (tag == "item-count")
            setItemCount(node->value<int>());
        else if (tag == "item-visible")
            setItemVisible(node->value<bool>());
        else if (tag == "virtual")
            setVirtual(node->value<bool>());
        else if (tag == "show-id")
            setShowId(node->value<bool>());
        else if (tag == "shader")
            setItemShader(node->value());
    }
}
