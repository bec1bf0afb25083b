// The world under long random runs of valid server messages: a stand-in server keeps its own world of
// squares, creatures and open containers, sends what a server sends as its player walks, climbs and
// teleports and as things come, change, turn and go in view, and after each network message (read from
// a replayed session) the client must match it and hold together: each thing on the square its position
// names, each creature on one square and known by its id, the player on its tile at the centre, stacks
// in their order classes and within their limit, each step over a tile the map holds, each container's
// items in their slots.
#include <client/world/Item.h>
#include <map>
#include <random>
#include <set>
#include <support/MapMessagesTest.h>
#include <tuple>

using namespace mapmsg;

namespace {

constexpr uint32_t kBob = 0x10000001;
// Items beyond the scenario's: a ground border, an item on the bottom and one on top.
enum : uint16_t
{
    Border = kLastItem + 1,
    Bottom,
    Top
};

using Square = std::tuple<int, int, int>;

// A thing of the stand-in's world: an item's id, or a creature's id (item 0).
struct Held
{
    uint16_t item = 0;
    uint32_t creature = 0;
    int count = 0; // a stackable's count, a fluid's kind; 0 for other items
    bool operator==(const Held&) const = default;
};

int priorityOf(const Held& held)
{
    switch (held.item) {
    case 0:
        return 4;
    case Ground:
        return 0;
    case Border:
        return 1;
    case Bottom:
        return 2;
    case Top:
        return 3;
    default:
        return 5;
    }
}

// The server's side: the world, its creatures, what the client was told.
class StandInServer
{
public:
    // With `stackPos`, an added thing's record names its stack position; with `byId`, moves sometimes
    // name the creature by id.
    // With `speeds`, each square with things leads with its ground speed and a move with its duration.
    // With `movePos`, slices and floor changes name the centre they move from; `limit` is the most things
    // a square holds.
    StandInServer(uint32_t seed, const AwareRange& range, bool stackPos, bool byId, bool speeds, bool movePos,
                  size_t limit)
        : m_rng(seed), m_range(range), m_stackPos(stackPos), m_byId(byId), m_speeds(speeds), m_movePos(movePos),
          m_limit(limit)
    {
    }
    // A square's ground speed as the server last sent it.
    uint16_t speedAt(const Square& s) const
    {
        const auto it = m_sentSpeeds.find(s);
        return it == m_sentSpeeds.end() ? 0 : it->second;
    }

    Square player() const { return m_creatures.at(kBob); }
    std::string login()
    {
        const Square start{100, 100, 7};
        stack(start);
        place(kBob, start);
        return u8(0x17) + u32(kBob) + u16(50) + u8(1) + u8(0x64) + at(start) + fullView();
    }

    // One network message of some random change, and the world updated to it.
    std::string next()
    {
        const int pick = roll(100);
        if (pick < 26) return walk();
        if (pick < 31) return teleport();
        if (pick < 37) return climb();
        if (pick < 43) return arrive();
        if (pick < 58) return moveCreature();
        if (pick < 73) return addItem();
        if (pick < 85) return removeItem();
        if (pick < 92) return turn();
        if (pick < 96) return pile();
        if (pick < 98) return transformItem();
        return containerChange();
    }

    // The squares in view from the player, in the order a full description visits them.
    std::vector<Square> view() const
    {
        std::vector<Square> out;
        for (int z : floorsFrom(std::get<2>(player())))
            appendFloor(out, player(), z);
        return out;
    }
    bool inView(const Square& s) const
    {
        const auto [cx, cy, cz] = player();
        const auto [x, y, z] = s;
        const std::vector<int> floors = floorsFrom(cz);
        if (std::find(floors.begin(), floors.end(), z) == floors.end()) return false;
        const int dx = x - (cz - z) - cx, dy = y - (cz - z) - cy;
        return dx >= -m_range.left && dx <= m_range.right && dy >= -m_range.top && dy <= m_range.bottom;
    }
    const std::vector<Held>& stackAt(const Square& s) { return stack(s); }
    // The containers the player has open: by id, their items, front first.
    const std::map<int, std::vector<Held>>& containers() const { return m_containers; }

private:
    static std::vector<int> floorsFrom(int z)
    {
        std::vector<int> floors;
        if (z <= 7)
            for (int f = 7; f >= 0; --f)
                floors.push_back(f);
        else
            for (int f = z - 2; f <= std::min(z + 2, 15); ++f)
                floors.push_back(f);
        return floors;
    }
    // The squares of one floor in view from `centre`, column by column.
    void appendFloor(std::vector<Square>& out, const Square& centre, int z) const
    {
        const auto [cx, cy, cz] = centre;
        for (int dx = -m_range.left; dx <= m_range.right; ++dx)
            for (int dy = -m_range.top; dy <= m_range.bottom; ++dy)
                out.push_back({cx + dx + cz - z, cy + dy + cz - z, z});
    }
    std::string centreAt(const Square& s) const { return m_movePos ? at(s) : ""; }
    static std::string at(const Square& s) { return pos(std::get<0>(s), std::get<1>(s), std::get<2>(s)); }

    int roll(int n) { return int(m_rng() % uint32_t(n)); }

    // A square's things, made up the first time it is asked for.
    std::vector<Held>& stack(const Square& s)
    {
        auto it = m_world.find(s);
        if (it != m_world.end()) return it->second;
        std::vector<Held> things;
        if (roll(10) < 6) things.push_back({Ground});
        if (roll(10) < 2) things.push_back({Border});
        if (roll(10) < 2) things.push_back({Bottom});
        if (roll(10) < 2) things.push_back({Top});
        std::vector<Held>& made = m_world[s] = things;
        if (roll(100) < 12) place(m_nextMonster++, s);
        for (int i = roll(3); i > 0; --i)
            made.push_back(commonItem());
        return made;
    }
    Held commonItem()
    {
        switch (roll(4)) {
        case 0:
            return {Plain};
        case 1:
            return {Box};
        case 2:
            return {Stack, 0, 1 + roll(100)};
        default:
            return {Fluid, 0, roll(8)};
        }
    }
    // Where a thing goes on a square when it is added without a stack position.
    static size_t insertionIndex(const std::vector<Held>& things, const Held& held)
    {
        const int priority = priorityOf(held);
        const bool afterEquals = priority <= 4;
        size_t i = 0;
        while (i < things.size() &&
               (afterEquals ? priorityOf(things[i]) <= priority : priorityOf(things[i]) < priority))
            ++i;
        return i;
    }
    void place(uint32_t id, const Square& s)
    {
        std::vector<Held>& things = stack(s);
        things.insert(things.begin() + insertionIndex(things, {0, id}), Held{0, id});
        m_creatures[id] = s;
    }
    int unplace(uint32_t id)
    {
        std::vector<Held>& things = stack(m_creatures.at(id));
        const auto it = std::find(things.begin(), things.end(), Held{0, id});
        const int index = int(it - things.begin());
        things.erase(it);
        m_creatures.erase(id);
        return index;
    }

    std::string thing(const Held& held)
    {
        if (held.item == Stack || held.item == Fluid) return u16(held.item) + u8(held.count) + u32(0);
        if (held.item) return item(held.item);
        if (m_known.insert(held.creature).second)
            return newCreature(0, held.creature, held.creature == kBob ? "Bob" : "Rat");
        return u16(0x62) + u32(held.creature) + creatureCommon();
    }
    std::string describe(const std::vector<Square>& squares)
    {
        // As a server writes them: a marker before each square with things counts the empty ones
        // since the last, and a run of 255 is closed on its own.
        std::string out;
        int empties = -1;
        for (const Square& s : squares) {
            const std::vector<Held>& things = stack(s);
            if (!things.empty()) {
                if (empties >= 0) out += skip(empties);
                empties = 0;
                if (m_speeds) {
                    const uint16_t speed = uint16_t(100 + roll(200));
                    m_sentSpeeds[s] = speed;
                    out += u16(speed) + u8(0);
                }
                const std::vector<Held> copy = things; // a creature's record may make up squares
                for (const Held& held : copy)
                    out += thing(held);
            } else if (m_sentSpeeds.erase(s), empties == 0xFE) {
                out += skip(0xFF);
                empties = -1;
            } else {
                ++empties;
            }
        }
        if (empties >= 0) out += skip(empties);
        return out;
    }
    std::string fullView() { return describe(view()); }

    // The player steps to a neighbour on its floor: the move, then the row or column that comes into view.
    std::string walk()
    {
        static const int steps[4][3] = {{0, -1, 0x65}, {1, 0, 0x66}, {0, 1, 0x67}, {-1, 0, 0x68}};
        const auto& step = steps[roll(4)];
        const Square from = player();
        const Square to{std::get<0>(from) + step[0], std::get<1>(from) + step[1], std::get<2>(from)};
        if (stack(to).size() >= m_limit) return teleport();
        const int stackPos = unplace(kBob);
        place(kBob, to);
        return moveBy(kBob, from, stackPos, to) + u8(step[2]) + centreAt(from) + slice(to, step[0], step[1]);
    }
    // The move of a creature from a stack position, or now and then by its id.
    std::string moveBy(uint32_t id, const Square& from, int stackPos, const Square& to)
    {
        const std::string duration = m_speeds ? u16(200) : "";
        if (m_byId && roll(4) == 0) return u8(0x6D) + u16(0xFFFF) + u32(id) + at(to) + duration;
        return u8(0x6D) + at(from) + u8(stackPos) + at(to) + duration;
    }
    // The squares that come into view as the centre moved by (dx, dy) to `centre`: the view's edge
    // toward the step, on every floor in view.
    std::string slice(const Square& centre, int dx, int dy)
    {
        std::vector<Square> line;
        const auto [cx, cy, cz] = centre;
        const int edgeX = dx > 0 ? m_range.right : -m_range.left, edgeY = dy > 0 ? m_range.bottom : -m_range.top;
        for (int z : floorsFrom(cz)) {
            const int off = cz - z;
            if (dx != 0)
                for (int i = -m_range.top; i <= m_range.bottom; ++i)
                    line.push_back({cx + edgeX + off, cy + i + off, z});
            else
                for (int i = -m_range.left; i <= m_range.right; ++i)
                    line.push_back({cx + i + off, cy + edgeY + off, z});
        }
        return describe(line);
    }
    // Stairs: the player goes a floor up or down on its square. The server sends the floors that come
    // into view as seen from the centre shifted by a square, then the two lines that shift it back.
    std::string climb()
    {
        const Square from = player();
        const auto [x, y, z] = from;
        const bool up = roll(2) == 0;
        if ((up && z <= 1) || (!up && z >= 13)) return walk();
        const Square to{x, y, up ? z - 1 : z + 1};
        if (stack(to).size() >= m_limit) return walk();
        const int stackPos = unplace(kBob);
        place(kBob, to);
        std::string out = moveBy(kBob, from, stackPos, to);
        const int nz = std::get<2>(to);
        if (up) {
            const Square shiftedCentre{x + 1, y + 1, nz};
            std::vector<Square> floors;
            if (nz == 7)
                for (int f = 5; f >= 0; --f)
                    appendFloor(floors, shiftedCentre, f);
            else if (nz > 7)
                appendFloor(floors, shiftedCentre, nz - 2);
            out += u8(0xBE) + centreAt(from) + describe(floors);
            out += u8(0x68) + centreAt(shiftedCentre) + slice({x, y + 1, nz}, -1, 0);
            out += u8(0x65) + centreAt({x, y + 1, nz}) + slice(to, 0, -1);
        } else {
            const Square shiftedCentre{x - 1, y - 1, nz};
            std::vector<Square> floors;
            if (nz == 8)
                for (int f = 8; f <= 10; ++f)
                    appendFloor(floors, shiftedCentre, f);
            else if (nz > 8 && nz < 14)
                appendFloor(floors, shiftedCentre, nz + 2);
            out += u8(0xBF) + centreAt(from) + describe(floors);
            out += u8(0x66) + centreAt(shiftedCentre) + slice({x, y - 1, nz}, 1, 0);
            out += u8(0x67) + centreAt({x, y - 1, nz}) + slice(to, 0, 1);
        }
        return out;
    }
    // A monster out of view (or a new one) comes onto a square in view.
    std::string arrive()
    {
        const Square s = squareInView();
        if (stack(s).size() >= m_limit) return removeItem();
        std::vector<uint32_t> away;
        for (const auto& [id, at] : m_creatures)
            if (id != kBob && !inView(at)) away.push_back(id);
        uint32_t id = m_nextMonster++;
        if (!away.empty() && roll(3) != 0) {
            id = away[roll(int(away.size()))];
            unplace(id);
        }
        place(id, s);
        const auto& things = stack(s);
        const auto it = std::find(things.begin(), things.end(), Held{0, id});
        return u8(0x6A) + at(s) + (m_stackPos ? u8(int(it - things.begin())) : "") + thing(*it);
    }
    // Off its square and a whole view around the new one, perhaps on another floor.
    std::string teleport()
    {
        const Square from = player();
        const Square to{95 + roll(11), 95 + roll(11), 5 + roll(6)};
        if (to == from || stack(to).size() >= m_limit) return walk();
        const int stackPos = unplace(kBob);
        place(kBob, to);
        return u8(0x6C) + at(from) + u8(stackPos) + u8(0x64) + at(to) + fullView();
    }
    std::vector<uint32_t> monstersInView() const
    {
        std::vector<uint32_t> out;
        for (const auto& [id, s] : m_creatures)
            if (id != kBob && inView(s)) out.push_back(id);
        return out;
    }
    // A monster in view steps to a neighbour: moved while the square is in view, else it leaves.
    std::string moveCreature()
    {
        const std::vector<uint32_t> monsters = monstersInView();
        if (monsters.empty()) return addItem();
        const uint32_t id = monsters[roll(int(monsters.size()))];
        const Square from = m_creatures.at(id);
        // Now and then by stairs, a floor up or down.
        const int dz = roll(8) == 0 ? (roll(2) ? 1 : -1) : 0;
        const Square to{std::get<0>(from) + roll(3) - 1, std::get<1>(from) + roll(3) - 1, std::get<2>(from) + dz};
        if (to == from || std::get<2>(to) < 0 || std::get<2>(to) > 15 || stack(to).size() >= m_limit) return turn();
        const int stackPos = unplace(id);
        place(id, to);
        if (inView(to)) return moveBy(id, from, stackPos, to);
        return u8(0x6C) + at(from) + u8(stackPos);
    }
    // A creature in view turns: its record replaces it in its place.
    std::string turn()
    {
        std::vector<uint32_t> creatures = monstersInView();
        creatures.push_back(kBob);
        const uint32_t id = creatures[roll(int(creatures.size()))];
        const Square s = m_creatures.at(id);
        const auto& things = stack(s);
        const int stackPos = int(std::find(things.begin(), things.end(), Held{0, id}) - things.begin());
        return u8(0x6B) + at(s) + u8(stackPos) + u16(0x63) + u32(id) + u8(roll(4));
    }
    Square squareInView()
    {
        const std::vector<Square> squares = view();
        return squares[roll(int(squares.size()))];
    }
    std::string addItem()
    {
        const Square s = squareInView();
        if (stack(s).size() >= m_limit) return removeItem();
        return addItemAt(s);
    }
    std::string addItemAt(const Square& s)
    {
        static const uint16_t kinds[] = {Border, Bottom, Top};
        std::vector<Held>& things = stack(s);
        const Held held = roll(2) ? commonItem() : Held{kinds[roll(3)]};
        const size_t index = insertionIndex(things, held);
        things.insert(things.begin() + index, held);
        return u8(0x6A) + at(s) + (m_stackPos ? u8(int(index)) : "") + thing(held);
    }
    // A container opens (anew or in place of one), closes, or gains, changes or loses an item.
    std::string containerChange()
    {
        constexpr int kCapacity = 8;
        const int id = roll(3);
        const auto it = m_containers.find(id);
        if (it == m_containers.end() || roll(8) == 0) {
            std::vector<Held> items;
            for (int i = roll(kCapacity + 1); i > 0; --i)
                items.push_back(commonItem());
            std::string out =
                u8(0x6E) + u8(id) + item(Box) + str("bag") + u8(kCapacity) + u8(0) + u8(int(items.size()));
            for (const Held& held : items)
                out += thing(held);
            m_containers[id] = items;
            return out;
        }
        std::vector<Held>& items = it->second;
        const int pick = roll(10);
        if (pick == 0) {
            m_containers.erase(it);
            return u8(0x6F) + u8(id);
        }
        if (pick < 4 && items.size() < size_t(kCapacity)) {
            items.insert(items.begin(), commonItem());
            return u8(0x70) + u8(id) + thing(items.front());
        }
        if (items.empty()) return u8(0x6F) + u8(id) + (m_containers.erase(it), "");
        const int slot = roll(int(items.size()));
        if (pick < 7) {
            items[slot] = commonItem();
            return u8(0x71) + u8(id) + u8(slot) + thing(items[slot]);
        }
        items.erase(items.begin() + slot);
        return u8(0x72) + u8(id) + u8(slot);
    }
    // A square in view filled up to the limit, one add after another in one network message.
    std::string pile()
    {
        const Square s = squareInView();
        std::string out;
        while (stack(s).size() < m_limit)
            out += addItemAt(s);
        return out.empty() ? removeItem() : out;
    }
    // A square in view with an item, and the item's stack position; -1 when none is found.
    int itemInView(Square& s)
    {
        for (int tries = 0; tries < 20; ++tries) {
            s = squareInView();
            const std::vector<Held>& things = stack(s);
            std::vector<int> items;
            for (size_t i = 0; i < things.size(); ++i)
                if (things[i].item) items.push_back(int(i));
            if (!items.empty()) return items[roll(int(items.size()))];
        }
        return -1;
    }
    std::string removeItem()
    {
        Square s;
        const int stackPos = itemInView(s);
        if (stackPos < 0) return walk();
        std::vector<Held>& things = stack(s);
        things.erase(things.begin() + stackPos);
        return u8(0x6C) + at(s) + u8(stackPos);
    }
    // An item turns into another of its order class, in its place.
    std::string transformItem()
    {
        Square s;
        const int stackPos = itemInView(s);
        if (stackPos < 0) return walk();
        Held& held = stack(s)[stackPos];
        if (priorityOf(held) == 5) held = commonItem();
        return u8(0x6B) + at(s) + u8(stackPos) + thing(held);
    }

    std::mt19937 m_rng;
    AwareRange m_range;
    std::map<Square, std::vector<Held>> m_world;
    std::map<uint32_t, Square> m_creatures;
    std::set<uint32_t> m_known;
    uint32_t m_nextMonster = 0x40000001;
    bool m_stackPos = false;
    bool m_byId = false;
    bool m_speeds = false;
    std::map<Square, uint16_t> m_sentSpeeds;
    bool m_movePos = false;
    std::map<int, std::vector<Held>> m_containers;
    size_t m_limit = Tile::kMaxThings;
};

class WorldInvariants : public MapMessagesTest
{
protected:
    void SetUp() override
    {
        MapMessagesTest::SetUp();
        // The scenario's items and the three of other order classes.
        g_things.terminate();
        g_things.init();
        using datfile::plain;
        ASSERT_TRUE(loadThings(m_sandbox.writeDir(),
                               {plain(datfile::u8(1), 1), plain(datfile::u8(2), 1), plain(datfile::u8(3), 1)}));
    }

    static int countOf(const ThingPtr& thing)
    {
        const auto item = stdext::static_pointer_cast<Item>(thing);
        return item->getId() == Stack || item->getId() == Fluid ? item->getCountOrSubType() : 0;
    }
    static std::vector<Held> clientStack(const Square& s)
    {
        std::vector<Held> out;
        const TilePtr& tile = g_map.getTile(Position(std::get<0>(s), std::get<1>(s), std::get<2>(s)));
        if (!tile) return out;
        for (const ThingPtr& thing : tile->getThings())
            out.push_back(thing->isCreature() ? Held{0, thing->getId()}
                                              : Held{uint16_t(thing->getId()), 0, countOf(thing)});
        return out;
    }
    static std::string show(const std::vector<Held>& things)
    {
        std::string out;
        for (const Held& held : things)
            out += (held.item ? std::to_string(held.item) + (held.count ? "x" + std::to_string(held.count) : "")
                              : "c" + std::to_string(held.creature & 0xFFFF)) +
                   " ";
        return out;
    }

    // Every tile's things on their tile and in order; every creature on one tile, known, in range.
    static void checkTiles(const std::string& step, size_t limit)
    {
        std::map<Creature*, Position> seen;
        for (const TilePtr& tile : g_map.getTiles(-1)) {
            const Position& at = tile->getPosition();
            const auto& things = tile->getThings();
            EXPECT_LE(things.size(), limit) << step << " at " << text(at);
            int last = 0;
            for (const ThingPtr& thing : things) {
                EXPECT_EQ(thing->getPosition(), at) << step;
                EXPECT_GE(thing->getStackPriority(), last) << step << " order at " << text(at);
                last = thing->getStackPriority();
                if (!thing->isCreature()) continue;
                const auto creature = stdext::static_pointer_cast<Creature>(thing);
                const auto [it, fresh] = seen.emplace(creature.get(), at);
                EXPECT_TRUE(fresh) << step << " creature on " << text(at) << " and " << text(it->second);
                EXPECT_EQ(g_map.getCreatureById(creature->getId()), creature) << step;
                EXPECT_TRUE(g_map.isInAwareRange(at)) << step << " creature out of range at " << text(at);
            }
        }
        // The tile under a creature's step is one of the map's.
        for (const auto& [id, creature] : g_map.getKnownCreatures()) {
            if (const TilePtr walking = creature->getWalkingTile()) {
                EXPECT_EQ(g_map.getTile(walking->getPosition()), walking)
                    << step << " creature " << id << " steps over a gone tile at " << text(walking->getPosition());
            }
        }
    }
    // Each open container holds the server's items, each in the slot its position names.
    static void checkContainers(const std::map<int, std::vector<Held>>& expected, const std::string& step)
    {
        for (int id = 0; id < 3; ++id) {
            const ContainerPtr container = g_game.getContainer(id);
            const auto it = expected.find(id);
            ASSERT_EQ(container != nullptr, it != expected.end()) << step << " container " << id;
            if (!container) continue;
            std::vector<Held> items;
            int slot = 0;
            for (const ItemPtr& item : container->getItems()) {
                items.push_back({uint16_t(item->getId()), 0, countOf(item)});
                EXPECT_EQ(item->getPosition().z, slot++) << step << " container " << id;
            }
            ASSERT_EQ(show(items), show(it->second)) << step << " container " << id;
        }
    }
    // Replays `steps` random messages after the login, one network message each, checking after each.
    void runSeed(uint32_t seed, int steps, bool stackPos, bool byId, bool withSpeeds, bool movePos, size_t limit)
    {
        StandInServer server(seed, m_awareRange, stackPos, byId, withSpeeds, movePos, limit);
        std::vector<Timed> messages{{0, server.login()}};
        // The expectations are taken after each message is made, from the server's world as it then is:
        // the checks run once the whole replay is written, so each step's view is kept.
        std::vector<std::map<Square, std::vector<Held>>> views;
        std::vector<Square> players;
        std::vector<std::map<Square, uint16_t>> speeds;
        std::vector<std::map<int, std::vector<Held>>> containers;
        const auto keep = [&] {
            std::map<Square, std::vector<Held>> view;
            std::map<Square, uint16_t> speed;
            for (const Square& s : server.view()) {
                view[s] = server.stackAt(s);
                speed[s] = server.speedAt(s);
            }
            views.push_back(std::move(view));
            speeds.push_back(std::move(speed));
            players.push_back(server.player());
            containers.push_back(server.containers());
        };
        keep();
        for (int i = 1; i <= steps; ++i) {
            messages.push_back({i * 100, server.next()});
            keep();
        }
        play(messages);
        for (int i = 0; i <= steps; ++i) {
            const std::string step = "seed " + std::to_string(seed) + " step " + std::to_string(i);
            if (i > 0) pass(100);
            checkTiles(step, limit);
            for (const auto& [s, things] : views[i]) {
                const std::string where = step + " at " + std::to_string(std::get<0>(s)) + "," +
                                          std::to_string(std::get<1>(s)) + "," + std::to_string(std::get<2>(s));
                ASSERT_EQ(show(clientStack(s)), show(things)) << where;
                if (!withSpeeds || things.empty()) continue;
                const TilePtr& tile = g_map.getTile(Position(std::get<0>(s), std::get<1>(s), std::get<2>(s)));
                ASSERT_EQ(tile->getServerGroundSpeed(), speeds[i].at(s)) << where;
            }
            const LocalPlayerPtr player = g_game.getLocalPlayer();
            ASSERT_TRUE(player) << step;
            const auto [x, y, z] = players[i];
            ASSERT_EQ(player->getPosition(), Position(x, y, z)) << step;
            const TilePtr tile = player->getTile();
            ASSERT_TRUE(tile && tile->hasThing(player)) << step;
            EXPECT_EQ(g_map.getCentralPosition(), Position(x, y, z)) << step;
            checkContainers(containers[i], step);
            if (HasFailure()) return;
        }
    }
};

// Each run under its own features and seed; the wide runs take the default aware range, the others a
// square of 3 x 3, whose moves bring the stacks back into view more often.
TEST_F(WorldInvariants, RandomServerRunsKeepTheViewWholeAndInStep)
{
    struct Variant
    {
        uint32_t seed;
        bool wide;
        bool stackPos; // feature 19: an added thing's stack position is sent
        bool byId;
        bool speeds;    // feature 90: squares carry their ground speed, moves their duration
        bool callbacks; // scripts hear of each tile thing
        bool movePos;   // feature 41: slices and floor changes name the centre
        bool unlimited; // feature 121: a square holds more than ten things
    };
    const std::vector<Variant> variants = {
        {1, false, false, false, false, false, false, false}, {2, false, true, true, false, false, false, false},
        {3, false, false, true, true, false, true, false},    {4, false, true, false, false, true, false, true},
        {5, false, true, true, true, true, true, true},       {6, true, false, false, false, false, false, false},
        {7, true, true, true, true, true, true, true},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.seed);
        useProfile(sessiontest::Classic);
        const std::pair<bool, Kav::GameFeature> features[] = {{v.stackPos, Kav::GameTileAddStackPos},
                                                              {v.speeds, Kav::GameNewWalking},
                                                              {v.movePos, Kav::GameMapMovePosition},
                                                              {v.unlimited, Kav::GameUnlimitedTileThings}};
        for (const auto& [on, feature] : features)
            if (on) g_game.enableFeature(feature);
        run(v.callbacks ? "g_game.enableTileThingLuaCallback(true)" : "g_game.enableTileThingLuaCallback(false)");
        m_awareRange = v.wide ? AwareRange() : AwareRange{1, 1, 1, 1};
        LogLines log;
        runSeed(v.seed, v.wide ? 300 : 1500, v.stackPos, v.byId, v.speeds, v.movePos,
                v.unlimited ? Tile::kMaxThings + 4 : Tile::kMaxThings);
        EXPECT_THAT(log.firstLines(), ::testing::IsEmpty());
        if (HasFailure()) break;
        endSession();
    }
}

} // namespace
