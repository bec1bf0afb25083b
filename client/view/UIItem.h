#pragma once

// One item drawn into the padding rectangle, with its stack count or its id written over it: the cell
// of inventories, containers and shop lists. Logic thread only; draws on the foreground pane. The item
// may be one of the world's (a script passed it in), and the id setter changes that item itself.
// Changes of the item, its count, sub-type or shader raise the widget's "onItemChange", each setter by
// its own rule (clearing through setItem(nil) is silent).
#include <client/declarations.h>
#include <client/world/Item.h>
#include <framework/graphics/TextCache.h>
#include <framework/ui/UIWidget.h>
#include <string>

class UIItem : public UIWidget
{
public:
    // Grey 231 of 255, the colour of the count and id texts.
    static constexpr float kCountGrey = 231.0f / 255.0f;
    // Inset of the count text from the widget's right edge.
    static constexpr int kCountInset = 3;

    UIItem();
    ~UIItem() override;

    // A plain cell (a leaf without effects that draws none of the widget's own parts) in which nothing
    // changed since the last frame records what it recorded then, without working it out again.
    void draw(const Rect& visibleRect, Fw::DrawPane pane) override;
    void drawSelf(Fw::DrawPane pane) override;
    void onStyleApply(const std::string& styleName, const ZUMLNodePtr& styleNode) override;

    // A null item clears the widget silently.
    void setItem(const ItemPtr& item);
    // A held item takes the id (0 drops it); without one, a new item of the id and count 1 is made.
    // Raises "onItemChange" also when nothing was held and the id is 0.
    void setItemId(int id);
    void clearItem() { setItemId(0); }
    // Both set the held item's count-or-sub-type; nothing without an item.
    void setItemCount(int count);
    void setItemSubType(int subType);
    // Handed to every item the widget shows.
    void setItemShader(const std::string& shader);
    void setItemVisible(bool visible) { m_itemVisible = visible, m_replay.valid = false; }
    void setVirtual(bool isVirtual) { m_virtual = isVirtual; }
    void setShowId(bool show) { m_showId = show, m_replay.valid = false; }
    void setShowCount(bool show) { m_showCount = show, m_replay.valid = false; }

    // 0 without an item.
    int getItemId() const;
    int getItemCount() const;
    int getItemSubType() const;
    int getItemCountOrSubType() const;
    const ItemPtr& getItem() const { return m_item; }
    bool isItemVisible() const { return m_itemVisible; }
    bool isVirtual() const { return m_virtual; }
    bool isShowingId() const { return m_showId; }
    bool isShowingCount() const { return m_showCount; }
    const std::string& getItemShader() const { return m_itemShader; }
    // The text written for the count: in thousands ("2k") above 999 under the feature for U16 counts.
    const std::string& getCountText() const { return m_countText; }

private:
    // What the last frame's drawing was worked out from, beside the item's quad memo: while none of it
    // changed, a frame records the same quad and count text again (replay) without working them out.
    struct Replay
    {
        bool valid = false;
        // The count text was written (the quad memo keeps whether the type counts).
        bool countWritten = false;
        // The widget's draw stamp then: its rectangle, paddings, colour (the item's tint), font, parts
        // and effects as they were.
        uint32 widgetStamp = 0;
        const BitmapFont* font = nullptr;
    };

    // Records the last frame's quad and count again when nothing they came from changed; false, with
    // nothing recorded, otherwise.
    bool replay();
    void updateCountText();
    void itemChanged();

    ItemPtr m_item;
    bool m_virtual = false;
    bool m_itemVisible = true;
    bool m_showId = false;
    bool m_showCount = true;
    std::string m_itemShader;
    std::string m_countText;
    // The item's count-or-sub-type that m_countText was made from.
    int m_countTextOf = 0;
    // The count and id texts are recorded every frame: their layouts come from here while they, the
    // font and the box stay the same.
    TextLayoutMemo m_countTextLayout;
    TextLayoutMemo m_idTextLayout;
    // And the item's quad, while the item, its frame and the rectangle stay.
    ItemQuadMemo m_itemQuad;
    Replay m_replay;
};
