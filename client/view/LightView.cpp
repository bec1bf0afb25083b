#include <algorithm>
#include <client/view/LightView.h>

void LightView::addLightSource(const Point& center, uint8 color, uint8 intensity)
{
    if (!m_sources.empty()) {
        Source& last = m_sources.back();
        if (last.center == center && last.color == color) {
            last.intensity = std::max(last.intensity, intensity);
            return;
        }
    }
    m_sources.push_back({center, color, intensity});
}
