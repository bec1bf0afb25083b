#pragma once

// The map's tests over the small world of WorldTiles.h, with a view that writes down what the map tells
// it. Afterwards g_map is back at the program's start (no centre, the default range, every switch off,
// no views), the minimap is empty and g_game holds no local player.
#include <client/world/LocalPlayer.h>
#include <client/world/Map.h>
#include <client/world/Minimap.h>
#include <new>
#include <sstream>
#include <string>
#include <support/GameTestState.h>
#include <support/WorldTiles.h>
#include <vector>

namespace mapworld {

inline std::string text(const Position& pos)
{
    std::ostringstream out;
    out << pos;
    return out.str();
}

// Each notice as "<name> tile x,y,z", "<name> centre x,y,z" or "<name> refresh".
class RecordingView final : public MapViewListener
{
public:
    RecordingView(std::string name, std::vector<std::string>& heard) : m_name(std::move(name)), m_heard(heard) {}

    void onTileUpdate(const Position& pos) override { m_heard.push_back(m_name + " tile " + text(pos)); }
    void onMapCenterChange(const Position& pos) override { m_heard.push_back(m_name + " centre " + text(pos)); }
    void requestVisibleTilesCacheUpdate() override { m_heard.push_back(m_name + " refresh"); }

private:
    std::string m_name;
    std::vector<std::string>& m_heard;
};

class MapTest : public worldtiles::WorldTest
{
protected:
    void TearDown() override
    {
        worldtiles::WorldTest::TearDown();
        // Scripts hold only its address, which stays.
        g_map.~Map();
        new (&g_map) Map();
        g_minimap.clean();
        GameTestState::setLocalPlayer(g_game, LocalPlayerPtr());
    }
};

} // namespace mapworld
