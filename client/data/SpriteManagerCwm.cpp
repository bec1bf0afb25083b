// Reading a CWM archive: a version byte, the sprite size, a directory of (offset, size, name) entries
// and the data area behind it holding one PNG per sprite; an entry's name is its sprite id in decimal.
#include <algorithm>
#include <client/data/SpriteManager.h>
#include <client/data/SpritePixels.h>
#include <client/session/Game.h>
#include <framework/graphics/Image.h>
#include <framework/resources/FileStream.h>
#include <framework/resources/ResourceManager.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

namespace {

// Sprites above this size would make every map square and thing texture a giant; 0 would divide by
// zero wherever squares are placed.
constexpr int MaxCwmSpriteSize = 1024;

struct CwmEntry
{
    int id;
    uint32 offset;
    uint32 size;
};

CwmEntry readCwmEntry(FileStream& fin)
{
    CwmEntry entry;
    entry.offset = fin.getU32();
    entry.size = fin.getU32();
    entry.id = std::stoi(fin.getString()); // a name without a number fails the load
    return entry;
}

// Where each id's PNG lies in the data area; of two entries with one id the first stays. The data area
// is read once and entries point into it: they may share bytes, and a small file naming one large piece
// many times must not cost that piece for each name.
SpriteManager::CwmArchive readCwmArchive(FileStream& fin)
{
    const uint32 count = fin.getU32();
    std::vector<CwmEntry> entries; // grows with what the file holds, whatever the count claims
    for (uint32 i = 0; i < count; ++i)
        entries.push_back(readCwmEntry(fin));

    const uint32 dataStart = fin.tell();
    const uint32 dataSize = fin.size() - dataStart;
    SpriteManager::CwmArchive archive;
    for (const CwmEntry& entry : entries) {
        if (archive.pieces.count(entry.id)) continue;
        if (uint64(entry.offset) + entry.size > dataSize)
            stdext::throw_exception(stdext::format("the data of sprite %d runs past the end of the file", entry.id));
        archive.pieces.emplace(entry.id, SpriteManager::CwmPiece{entry.offset, entry.size});
    }
    archive.data.resize(dataSize);
    spritepixels::readExact(fin, archive.data.data(), dataSize);
    return archive;
}

} // namespace

bool SpriteManager::loadCwmFile(const std::string& file)
{
    try {
        const FileStreamPtr fin = g_resources.openFile(file, g_game.getFeature(Kav::GameStreamDataFiles));
        if (fin->getU8() != 1) {
            g_logger.error(stdext::format("Invalid CWM file version - %s", file));
            return false;
        }
        const int spriteSize = fin->getU16();
        if (spriteSize == 0 || spriteSize > MaxCwmSpriteSize)
            stdext::throw_exception(stdext::format("invalid sprite size %d", spriteSize));
        m_spriteSize = spriteSize;
        m_cwmArchive = readCwmArchive(*fin);
        m_spritesCount = int(m_cwmArchive.pieces.size());
        if (m_cwmArchive.pieces.empty()) {
            g_logger.error(stdext::format("Failed to load sprites from '%s' - no sprites", file));
            return false;
        }
        for (const auto& [id, piece] : m_cwmArchive.pieces)
            m_cwmLastId = std::max(m_cwmLastId, id);
        m_loaded = true;
        return true;
    } catch (const std::exception& e) { // stdext::exception, and "stoi" from an entry's name
        g_logger.error(stdext::format("Failed to load sprites from '%s': %s", file, e.what()));
        return false;
    }
}

ImagePtr SpriteManager::getCwmImage(int id)
{
    if (id == 0 || !m_loaded) return nullptr;
    const auto it = m_cwmArchive.pieces.find(id);
    if (it == m_cwmArchive.pieces.end()) return nullptr;
    return Image::loadPNGFromMemory(m_cwmArchive.data.data() + it->second.offset, it->second.size);
}
