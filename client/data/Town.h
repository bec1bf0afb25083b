#pragma once

// A named place of the game world with its temple position; houses name their town by id. Logic
// thread only. Held by reference count: g_towns keeps the listed towns, scripts may hold others.
#include <client/world/Position.h>
#include <framework/scripting/LuaObject.h>
#include <string>
#include <utility>

class Town : public LuaObject
{
public:
    Town() = default;
    // The map loader's town: an invalid temple position keeps the default.
    Town(uint32 id, std::string name, const Position& templePosition) : m_id(id), m_name(std::move(name))
    {
        if (templePosition.isValid()) m_pos = templePosition;
    }

    uint32 getId() const { return m_id; }
    const std::string& getName() const { return m_name; }
    // The temple position.
    const Position& getPos() const { return m_pos; }

    void setId(uint32 id) { m_id = id; }
    void setName(const std::string& name) { m_name = name; }
    void setPos(const Position& pos) { m_pos = pos; }

private:
    uint32 m_id = 0;
    std::string m_name;
    Position m_pos;
};

using TownPtr = stdext::shared_object_ptr<Town>;
