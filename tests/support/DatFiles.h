#pragma once

// Thing-type files (.dat) written byte by byte for the thing-type tests and the fuzz seeds: the
// header, a record's attribute codes with their payloads spelled out by the caller, its frame groups
// and animator blocks. And a text of everything a read record holds, to compare two reads.
#include <client/data/ThingType.h>
#include <client/session/Game.h>
#include <cstdint>
#include <framework/resources/FileStream.h>
#include <sstream>
#include <string>
#include <support/LittleEndian.h>
#include <utility>
#include <vector>

namespace datfile {

using standin::le;

// The client version and the one set of features that the reader and the writer go by.
inline void use(int clientVersion, const std::vector<Kav::GameFeature>& features = {})
{
    g_game.resetFeatures();
    for (const auto feature : features)
        g_game.enableFeature(feature);
    g_game.setClientVersion(clientVersion);
}

inline std::string u8(uint32_t value)
{
    return le(value, 1);
}

inline std::string u16(uint32_t value)
{
    return le(value, 2);
}

// What the record layout depends on beside the attribute codes.
struct Layout
{
    bool patternZ = true;    // client versions above 754
    bool u32Sprites = false; // feature 18
    bool groupBytes = false; // a creature under feature 71
};

struct Group
{
    int type = 0; // written only with group bytes
    int width = 1, height = 1, realSize = 32;
    int layers = 1, patternX = 1, patternY = 1, patternZ = 1, phases = 1;
    std::string animator; // the block as it stands, after the phase count
    std::vector<uint32_t> sprites;
};

inline std::string group(const Group& g, const Layout& layout)
{
    std::string out;
    if (layout.groupBytes) out += u8(g.type);
    out += u8(g.width) + u8(g.height);
    if (g.width > 1 || g.height > 1) out += u8(g.realSize);
    out += u8(g.layers) + u8(g.patternX) + u8(g.patternY);
    if (layout.patternZ) out += u8(g.patternZ);
    out += u8(g.phases) + g.animator;
    for (const uint32_t id : g.sprites)
        out += le(id, layout.u32Sprites ? 4 : 2);
    return out;
}

// The attribute bytes, the terminator 255, then the groups (after their count when the layout has one).
inline std::string record(const std::string& attrs, const std::vector<Group>& groups, const Layout& layout = {})
{
    std::string out = attrs + '\xFF';
    if (layout.groupBytes) out += u8(uint32_t(groups.size()));
    for (const Group& g : groups)
        out += group(g, layout);
    return out;
}

// A record of one cell, one phase and one sprite.
inline std::string plain(const std::string& attrs, uint32_t sprite, const Layout& layout = {})
{
    Group g;
    g.sprites = {sprite};
    return record(attrs, {g}, layout);
}

struct Durations
{
    uint32_t minimum, maximum;
};

inline std::string animatorBlock(int mode, int32_t loopCount, int8_t startPhase,
                                 const std::vector<Durations>& durations)
{
    std::string out = u8(mode) + le(uint32_t(loopCount), 4) + u8(uint8_t(startPhase));
    for (const auto& d : durations)
        out += le(d.minimum, 4) + le(d.maximum, 4);
    return out;
}

struct Counts
{
    int items = 99, creatures = 0, effects = 0, missiles = 0;
};

inline std::string file(uint32_t signature, const Counts& counts, const std::vector<std::string>& records)
{
    std::string out =
        le(signature, 4) + u16(counts.items) + u16(counts.creatures) + u16(counts.effects) + u16(counts.missiles);
    for (const auto& r : records)
        out += r;
    return out;
}

// The bytes a memory stream holds.
inline std::string contents(FileStream& stream)
{
    std::string bytes(stream.size(), '\0');
    stream.seek(0);
    stream.read(bytes.data(), 1, stream.size());
    return bytes;
}

// Everything a read record holds, as one text: two records read alike give the same text.
inline std::string describe(const ThingType& type)
{
    std::ostringstream out;
    out << "id " << type.getId() << " category " << int(type.getCategory()) << " null " << type.isNull() << " size "
        << type.getWidth() << "x" << type.getHeight() << " real " << type.getRealSize() << " layers "
        << type.getLayers() << " patterns " << type.getNumPatternX() << "," << type.getNumPatternY() << ","
        << type.getNumPatternZ() << " phases " << type.getAnimationPhases() << " displacement "
        << type.getDisplacementX() << "," << type.getDisplacementY() << " elevation " << type.getElevation();
    out << "\nattributes";
    for (int attr = 0; attr < 256; ++attr)
        if (type.hasAttribute(ThingAttr(attr))) out << " " << attr;
    const Light light = type.getLight();
    const MarketData market = type.getMarketData();
    out << "\nvalues " << type.getGroundSpeed() << " " << type.getMaxTextLength() << " light " << int(light.intensity)
        << "," << int(light.color) << " " << type.getMinimapColor() << " " << type.getLensHelp() << " "
        << type.getClothSlot() << " market " << market.name << "," << market.category << "," << market.requiredLevel
        << "," << market.restrictVocation << "," << market.showAs << "," << market.tradeAs;
    out << "\noffsets";
    for (const auto& p : type.getDirectionOffsets())
        out << " " << p.x << "," << p.y;
    for (const auto& [name, animator] :
         {std::pair{"animator", type.getAnimator()}, std::pair{"idle", type.getIdleAnimator()}}) {
        out << "\n" << name;
        if (!animator) continue;
        out << " async " << animator->isAsync() << " loop " << animator->getLoopCount() << " start "
            << animator->getStartPhase() << " durations";
        for (const auto& d : animator->getPhaseDurations())
            out << " " << d.minimum << "+" << d.range;
    }
    out << "\nsprites";
    for (const int id : type.getSprites())
        out << " " << id;
    return out.str();
}

} // namespace datfile
