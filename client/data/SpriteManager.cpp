/*
 * Turns sprite ids into images, reading them from whichever source loadSpr found. loadSpr drops
 * the previous state, then tries the CWM archive and after it the .spr file, whose first four
 * bytes tell the own format from the classic one. Own-format records are all read into memory and
 * the file is let go, while a classic file stays open and each request seeks in it. getSpriteImage
 * picks the CWM or the .spr path by the mode the last load set.
 */
#include <client/data/SpriteManager.h>
#include <client/data/SpritePixels.h>
#include <client/data/ThingType.h>
#include <client/session/Game.h>
#include <framework/graphics/Image.h>
#include <framework/resources/Crypt.h>
#include <framework/resources/FileStream.h>
#include <framework/resources/ResourceManager.h>
#include <framework/scripting/LuaFieldCalls.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

SpriteManager g_sprites;

namespace {

// "ZUKX" read as a little-endian U32: the first bytes of an own-format file.
constexpr uint32 OwnFormatMagic = 0x584B555A;
constexpr int ClassicSpriteSize = 32;

} // namespace

SpriteManager::SpriteManager() = default;
SpriteManager::~SpriteManager() = default;

bool SpriteManager::loadSpr(std::string file)
{
    // Must come first: getSprImage prefers own-format records whenever there are any, so leftovers
    // would answer for a classic file loaded next.
    unload();
    m_loaded = false;

    const std::string cwmFile = g_resources.guessFilePath(file, "cwm");
    if (g_resources.fileExists(cwmFile)) {
        m_cwm = true;
        return loadCwmFile(cwmFile);
    }
    const std::string sprFile = g_resources.guessFilePath(file, "spr");
    if (g_resources.fileExists(sprFile)) {
        m_cwm = false;
        return loadSprFile(sprFile);
    }
    return false;
}

bool SpriteManager::loadSprFile(const std::string& file)
{
    m_spriteSize = ClassicSpriteSize;
    try {
        m_spritesFile = g_resources.openFile(file, g_game.getFeature(Kav::GameStreamDataFiles));
        FileStream& fin = *m_spritesFile;
        const uint32 magic = fin.getU32();
        if (magic == OwnFormatMagic) {
            readOwnRecords(fin);
            m_spritesFile = nullptr; // the records hold every byte now
        } else {
            m_signature = magic;
            const uint32 count = g_game.getFeature(Kav::GameSpritesU32) ? fin.getU32() : fin.getU16();
            m_offsetTableStart = fin.tell();
            // Sprites are looked up in the table on request: a table the file cannot hold is refused now.
            if (m_offsetTableStart + uint64(count) * 4 > fin.size())
                stdext::throw_exception(
                    stdext::format("the offset table of %u sprites runs past the end of the file", count));
            // Set only after the table is known to fit; after a refusal it is still 0 from unload,
            // and getSprImage answers null for every id.
            m_spritesCount = int(count);
        }
        m_loaded = true;
        g_lua.pop(g_lua.callGlobalField("g_sprites", "onLoadSpr", file));
        return true;
    } catch (const stdext::exception& e) {
        g_logger.error(stdext::format("Failed to load sprites from '%s': %s", file, e.what()));
        return false;
    }
}

void SpriteManager::readOwnRecords(FileStream& fin)
{
    m_signature = fin.getU32();
    const uint32 count = fin.getU32();
    // Each sprite takes at least its U16 size: a count beyond that is no file of ours.
    if (uint64(count) * 2 > fin.size() - fin.tell())
        stdext::throw_exception(stdext::format("the %u sprites run past the end of the file", count));

    std::vector<uint8> data;
    // Slot 0 is unused and the last slot marks the end. Sizes 5, 0 and 3 give the starts 0, 6 and
    // 6 and the end 10: a stored sprite has a marker byte in front, an empty one takes no bytes at
    // all.
    std::vector<size_t> records(size_t(count) + 2, 0);
    for (size_t id = 1; id <= count; ++id) {
        records[id] = data.size();
        const uint16 size = fin.getU16();
        if (size == 0) continue;
        data.push_back(0); // not deciphered yet
        data.resize(data.size() + size);
        spritepixels::readExact(fin, data.data() + data.size() - size, size);
    }
    records[size_t(count) + 1] = data.size();
    // Swapped in only when every record is read, so a file that breaks off midway leaves the
    // members empty.
    m_ownData.swap(data);
    m_ownRecords.swap(records);
    m_spritesCount = int(count);
}

void SpriteManager::unload()
{
    ++m_generation;
    ThingType::moveLookGeneration(); // what the map keeps drawn is drawn again, from the new sprites
    m_signature = 0;
    m_spritesCount = 0;
    m_cwmLastId = 0;
    m_spritesFile = nullptr;
    std::vector<uint8>().swap(m_ownData);
    std::vector<size_t>().swap(m_ownRecords);
}

ImagePtr SpriteManager::getSpriteImage(int id)
{
    return m_cwm ? getCwmImage(id) : getSprImage(id);
}

uint32 SpriteManager::sourceAddress(int id) const
{
    // The id has to be in range already. Entries are 4 bytes each from id 1 on, so id 3 lies 8
    // bytes into the table.
    m_spritesFile->seek(m_offsetTableStart + uint32(id - 1) * 4);
    return m_spritesFile->getU32();
}

ImagePtr SpriteManager::getSprImage(int id)
{
    if (!m_ownRecords.empty()) return decodeOwnSprite(id);
    // Ids past the count would read sprite bytes as addresses.
    if (id <= 0 || id > m_spritesCount || !m_spritesFile) return nullptr;
    const uint32 address = sourceAddress(id);
    if (address == 0) return nullptr;

    FileStream& fin = *m_spritesFile;
    fin.seek(address);
    fin.skip(3); // colour key
    const uint16 dataSize = fin.getU16();
    ImagePtr image(new Image(Size(m_spriteSize, m_spriteSize)));
    const int channels = g_game.getFeature(Kav::GameSpritesAlphaChannel) ? 4 : 3;
    spritepixels::Cursor cursor(*image);
    std::vector<uint8> pixels;
    uint32 consumed = 0;
    while (consumed < dataSize && !cursor.full()) {
        const uint16 transparent = fin.getU16();
        const uint16 colored = fin.getU16();
        // A run is two U16 counts plus its pixels: 10 coloured ones add 34 bytes at 3 channels and
        // 44 at 4.
        consumed += 4 + uint32(colored) * channels;
        cursor.skip(transparent);
        const uint32 count = cursor.room(colored);
        pixels.resize(size_t(count) * channels);
        spritepixels::readExact(fin, pixels.data(), uint32(pixels.size()));
        cursor.put(pixels.data(), count, channels);
    }
    return image;
}

ImagePtr SpriteManager::decodeOwnSprite(int id)
{
    // With 3 sprites the table has 5 entries, so id 3 passes and id 4, whose end would lie
    // outside, is refused.
    if (id <= 0 || size_t(id) + 1 >= m_ownRecords.size()) return nullptr;
    const size_t recordSize = m_ownRecords[id + 1] - m_ownRecords[id];
    if (recordSize <= 4) return nullptr;
    uint8* record = m_ownData.data() + m_ownRecords[id];
    uint8* payload = record + 1;
    const size_t payloadSize = recordSize - 1;
    // Deciphering happens in place and only once, as a second pass would scramble the pixels. The
    // key is the id plus the file's signature, so both must be those the record was written with.
    if (record[0] == 0) {
        record[0] = 1;
        g_crypt.blockDecrypt(payload, int(payloadSize), uint64(id) + m_signature);
    }
    if (payload[0] > 1) stdext::throw_exception("Invalid sprite encryption");

    ImagePtr image(new Image(Size(m_spriteSize, m_spriteSize)));
    spritepixels::decodeRuns(payload + 1, payloadSize - 1, payload[0] == 1 ? 4 : 3, *image);
    return image;
}
