// The minimap's records and blocks: lookups, the records from the map, painting from an image, the
// colour index and the debug text.
#include <client/world/Minimap.h>
#include <client/world/Tile.h>
#include <cmath>
#include <framework/graphics/Image.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/cast.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

Minimap g_minimap;

namespace {

// The colour that painted images use for "leave this square alone": #3300cc.
constexpr uint8 kKeyColorRgb[3] = {0x33, 0x00, 0xcc};
constexpr uint8 kNoColor = 255;

// A channel scaled as the image painter does: wrapped to 8 bits rather than clamped.
uint8 scaleChannel(uint8 channel, float factor)
{
    const double scaled = std::trunc(channel / 255.0 * factor * 255.0);
    return static_cast<uint8>(std::fmod(scaled, 256.0));
}

} // namespace

// --- blocks and records ---

bool Minimap::inRange(const Position& pos)
{
    return pos.x >= 0 && pos.x <= 65535 && pos.y >= 0 && pos.y <= 65535 && pos.z >= 0 && pos.z < kFloors;
}

MinimapBlock* Minimap::findBlock(int x, int y, int z) const
{
    const BlockMap& floor = m_blocks[z];
    const auto it = floor.find(blockKey(x, y));
    return it == floor.end() ? nullptr : it->second.get();
}

MinimapBlockPtr& Minimap::blockLocked(int x, int y, int z)
{
    MinimapBlockPtr& block = m_blocks[z][blockKey(x, y)];
    if (!block) block = MinimapBlockPtr(new MinimapBlock);
    return block;
}

MinimapBlock* Minimap::recentBlock(int x, int y, int z)
{
    const uint32 key = blockKey(x, y);
    RecentBlock& recent = m_recent[z];
    if (recent.block && key == recent.key) return recent.block;
    MinimapBlock* block = findBlock(x, y, z);
    if (block) recent = {block, key, key % 1024 * MinimapBlock::kSide, key / 1024 * MinimapBlock::kSide};
    return block;
}

void Minimap::clean()
{
    std::lock_guard lock(m_mutex);
    m_recent = {};
    for (BlockMap& floor : m_blocks)
        floor.clear();
}

MinimapTile Minimap::getTile(const Position& pos)
{
    if (!inRange(pos)) return {};
    const MinimapBlock* block = findBlock(pos.x, pos.y, pos.z);
    return block ? block->tile(MinimapBlock::tileIndex(pos.x, pos.y)) : MinimapTile{};
}

MinimapBlockPtr Minimap::getBlock(const Position& pos)
{
    if (!inRange(pos)) return nullptr;
    std::lock_guard lock(m_mutex);
    return blockLocked(pos.x, pos.y, pos.z);
}

std::pair<MinimapTile, MinimapBlockPtr> Minimap::getTileLocked(const Position& pos)
{
    if (!inRange(pos)) return {};
    std::lock_guard lock(m_mutex);
    MinimapBlock* block = findBlock(pos.x, pos.y, pos.z);
    if (!block) return {};
    return {block->tile(MinimapBlock::tileIndex(pos.x, pos.y)), MinimapBlockPtr(block)};
}

void Minimap::updateTile(const Position& pos, const TilePtr& tile)
{
    if (!tile) {
        updateRecord(pos, kEmptyRecord);
        return;
    }
    const MinimapSquare square = tile->getMinimapSquare();
    updateRecord(pos, makeRecord(&square));
}

void Minimap::storeRecord(const Position& pos, const MinimapTile& record)
{
    if (!inRange(pos)) return;
    // Only this thread writes, so it may compare without the mutex: the same record again changes nothing.
    const int index = MinimapBlock::tileIndex(pos.x, pos.y);
    MinimapBlock* block = recentBlock(pos.x, pos.y, pos.z);
    if (block && block->wasSeen() && block->tile(index) == record) return;
    // The record is written under the mutex too: the path search's worker may be copying it.
    std::lock_guard lock(m_mutex);
    if (!block) block = blockLocked(pos.x, pos.y, pos.z).get();
    MinimapTile& tile = block->tile(index);
    if (tile.color != record.color) block->setMustUpdate();
    tile = record;
    block->setWasSeen();
}

void Minimap::updateRecordsElsewhere(const Position& first, int count, bool alongX, const MinimapTile& record)
{
    if (count > 0 && inRange(first) && recentBlock(first.x, first.y, first.z) && holdsRecentRun(first, count, alongX))
        return recordRecentRun(first, count, alongX, record);
    storeRecords(first, 0, count, alongX, record);
}

void Minimap::storeRecords(const Position& first, int from, int count, bool alongX, const MinimapTile& record)
{
    Position square = first;
    for (int i = from; i < count; ++i) {
        if (alongX)
            square.x = first.x + i;
        else
            square.y = first.y + i;
        updateRecord(square, record);
    }
}

// --- painting from an image ---

bool Minimap::loadImage(const std::string& file, const Position& topLeft, float factor)
{
    if (!(factor > 0.01f) || !std::isfinite(factor)) factor = 1.0f;
    const ImagePtr image = Image::load(file);
    if (!image) return false;

    try {
        const uint8 key = rgbToIndex(kKeyColorRgb[0], kKeyColorRgb[1], kKeyColorRgb[2]);
        if (topLeft.z < 0 || topLeft.z >= kFloors) return true;
        const int width = image->getWidth(), height = image->getHeight(), bpp = image->getBpp();
        const uint8* pixels = image->getPixelData();
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) {
                const uint8* pixel = pixels + (size_t(row) * width + column) * bpp;
                const uint8 index = rgbToIndex(scaleChannel(pixel[0], factor), scaleChannel(pixel[1], factor),
                                               scaleChannel(pixel[2], factor));
                if (index == key || (bpp == 4 && pixel[3] == 0)) continue;

                const int x = uint16(topLeft.x + column), y = uint16(topLeft.y + row);
                std::lock_guard lock(m_mutex);
                MinimapBlock& block = *blockLocked(x, y, topLeft.z);
                MinimapTile& tile = block.tile(MinimapBlock::tileIndex(x, y));
                // Squares seen in the game keep what the game showed. Speed and "was seen" stay, so
                // painted blocks alone are never saved.
                if (tile.hasFlag(Kav::MinimapTileWasSeen)) continue;
                tile.color = index;
                tile.flags = 0;
                block.setMustUpdate();
            }
        }
    } catch (const std::exception& e) {
        // The file loader's wording: scripts watching the log know this one.
        g_logger.error(stdext::format("failed to load ZUMM minimap: %s", e.what()));
        return false;
    }
    return true;
}

// --- colours and the debug text ---

std::array<uint8, 4> Minimap::indexToRgba(uint8 index)
{
    if (index == kNoColor) return {0, 0, 0, 0};
    if (index == 0 || index > 215) return {0, 0, 0, 255};
    return {uint8(index / 36 * 51), uint8(index / 6 % 6 * 51), uint8(index % 6 * 51), 255};
}

uint8 Minimap::rgbToIndex(uint8 red, uint8 green, uint8 blue)
{
    return uint8(36 * (red / 51) + 6 * (green / 51) + blue / 51);
}

std::string Minimap::getDebugCounts() const
{
    return stdext::format("checked=%d found=%d drawn=%d screenRect=%s mapRect=%s blockOff=%s start=%s", m_debug.checked,
                          m_debug.found, m_debug.drawn, stdext::to_string(m_debug.screenRect),
                          stdext::to_string(m_debug.mapRect), stdext::to_string(m_debug.blockOffset),
                          stdext::to_string(m_debug.start));
}
