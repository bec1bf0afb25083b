#pragma once

// A line graph of the last integers a script added (frame times, ping), with a title and labels for
// the last value and the scale's top and bottom. Logic thread only; draws on the foreground pane.
#include <client/declarations.h>
#include <deque>
#include <framework/ui/UIWidget.h>
#include <string>

class UIGraph : public UIWidget
{
public:
    static constexpr int kDefaultCapacity = 100;
    // After a value of 2 or less, up to this many further values below 3 are dropped.
    static constexpr size_t kMaxIgnored = 10;

    void drawSelf(Fw::DrawPane pane) override;
    void onStyleApply(const std::string& styleName, const ZUMLNodePtr& styleNode) override;

    void addValue(int value, bool ignoreSmallValues);
    void clear() { m_values.clear(); }
    // Takes effect at the next addValue. A negative capacity keeps nothing.
    void setCapacity(int capacity) { m_capacity = capacity < 0 ? 0 : static_cast<size_t>(capacity); }
    // Below 1 the graph draws nothing of its own.
    void setLineWidth(int width) { m_lineWidth = width; }
    void setShowLabels(bool show) { m_showLabels = show; }
    void setTitle(const std::string& title) { m_title = title; }

    size_t getCapacity() const { return m_capacity; }
    int getLineWidth() const { return m_lineWidth; }
    bool isShowingLabels() const { return m_showLabels; }
    const std::string& getTitle() const { return m_title; }
    const std::deque<int>& getValues() const { return m_values; }

private:
    std::string m_title;
    size_t m_capacity = kDefaultCapacity;
    size_t m_ignoredCount = 0;
    int m_lineWidth = 1;
    bool m_showLabels = true;
    std::deque<int> m_values;
};
