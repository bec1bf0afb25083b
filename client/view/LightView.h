#pragma once

// The light sources of the frame being recorded: what things with light add while they are drawn,
// for the map view to turn into its light map. Logic thread only. Points are pixels of the map's
// frame; colours are palette indexes.
#include <framework/stdext/point.h>
#include <framework/stdext/shared_object.h>
#include <framework/stdext/types.h>
#include <vector>

class LightView : public stdext::shared_object
{
public:
    struct Source
    {
        Point center;
        uint8 color = 0;
        uint8 intensity = 0;
    };

    // A source at the previous one's point with its colour only raises that one's intensity.
    void addLightSource(const Point& center, uint8 color, uint8 intensity);
    const std::vector<Source>& getLightSources() const { return m_sources; }
    void clear() { m_sources.clear(); }

private:
    std::vector<Source> m_sources;
};

using LightViewPtr = stdext::shared_object_ptr<LightView>;
