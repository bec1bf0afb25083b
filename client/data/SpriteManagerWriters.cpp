// The sprite writers: a copy of the classic file, the classic file doubled to 64-pixel sprites, the own
// enciphered format, and a PNG dump. Their failures reach the caller (a script) as exceptions.
#include <algorithm>
#include <client/data/SpriteManager.h>
#include <client/data/SpritePixels.h>
#include <client/session/Game.h>
#include <filesystem>
#include <framework/graphics/Image.h>
#include <framework/resources/Crypt.h>
#include <framework/resources/FileReplacement.h>
#include <framework/resources/FileStream.h>
#include <framework/resources/ResourceManager.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <functional>
#include <limits>

namespace {

void addLE(std::vector<uint8>& out, uint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8(value >> (8 * i)));
}

// A sprite's bytes in a classic file (colour key, pixel-data size, pixel data); false for a blank one.
using ClassicSprite = std::function<bool(int id, std::vector<uint8>& bytes)>;

// The signature, the count, the address table and each sprite at the address the table gives it.
void writeClassicFile(FileStream& out, uint32 signature, int count, const ClassicSprite& spriteOf)
{
    out.addU32(signature);
    if (g_game.getFeature(Kav::GameSpritesU32))
        out.addU32(uint32(count));
    else
        out.addU16(uint16(count));
    const uint32 tableStart = out.tell();
    std::vector<uint32> addresses(size_t(count), 0); // blank sprites keep address 0
    const std::vector<uint8> zeros(addresses.size() * 4, 0);
    out.write(zeros.data(), uint32(zeros.size()));

    uint64 end = out.tell();
    std::vector<uint8> sprite;
    for (int id = 1; id <= count; ++id) {
        sprite.clear();
        if (!spriteOf(id, sprite)) continue;
        // Many ids may share one source sprite: the copies could outgrow the 32-bit addresses.
        if (end > std::numeric_limits<uint32>::max())
            stdext::throw_exception(stdext::format("in file '%s': sprite %d lies past 4 GiB", out.name(), id));
        addresses[id - 1] = uint32(end);
        out.write(sprite.data(), uint32(sprite.size()));
        end += sprite.size();
    }

    std::vector<uint8> table;
    table.reserve(addresses.size() * 4);
    for (const uint32 address : addresses)
        addLE(table, address, 4);
    out.seek(tableStart);
    out.write(table.data(), uint32(table.size()));
}

// Whether the two names give one file of the write directory, where files are created (a name that is
// not there gives none).
bool sameWrittenFile(const std::string& a, const std::string& b)
{
    const std::string realA = g_resources.realWritePath(a), realB = g_resources.realWritePath(b);
    std::error_code error;
    return !realA.empty() && !realB.empty() && std::filesystem::equivalent(realA, realB, error);
}

} // namespace

void SpriteManager::checkLoaded() const
{
    if (!m_loaded) stdext::throw_exception("failed to save, spr is not loaded");
}

void SpriteManager::checkClassicFile() const
{
    if (m_cwm || !m_spritesFile) stdext::throw_exception("not allowed");
}

// The writers build their file in memory and create it only then: a sprite that fails leaves the file
// on disk as it was.
FileStreamPtr SpriteManager::newSprFile(const std::string& fileName) const
{
    // A file read as it streams would be emptied under its reader: every sprite would come out blank.
    if (m_spritesFile && !m_spritesFile->isMemory() && sameWrittenFile(fileName, m_spritesFile->name()))
        stdext::throw_exception(stdext::format("failed to save '%s': the sprites are read from it", fileName));
    return FileStreamPtr(new FileStream(fileName, std::string()));
}

void SpriteManager::writeSprFile(const std::string& fileName, const FileStream& built) const
{
    FileReplacement out(fileName, "failed to open file '%s' for write");
    out.write(built.memoryData());
    out.commit();
}

// The classic count is two bytes without feature 18; a file loaded with it may hold more sprites.
void SpriteManager::checkClassicCount(const std::string& fileName) const
{
    if (!g_game.getFeature(Kav::GameSpritesU32) && m_spritesCount > 0xFFFF)
        stdext::throw_exception(
            stdext::format("failed to save '%s': %d sprites do not fit the two-byte count", fileName, m_spritesCount));
}

void SpriteManager::saveSpr(const std::string& fileName)
{
    checkLoaded();
    checkClassicFile();
    checkClassicCount(fileName);
    const FileStreamPtr out = newSprFile(fileName);
    writeClassicFile(*out, m_signature, m_spritesCount, [this](int id, std::vector<uint8>& sprite) {
        const uint32 address = sourceAddress(id);
        if (address == 0) return false;
        // Colour key, pixel-data size and pixel data, as they stand.
        m_spritesFile->seek(address);
        sprite.resize(5);
        spritepixels::readExact(*m_spritesFile, sprite.data(), 5);
        const uint16 dataSize = uint16(sprite[3] | sprite[4] << 8);
        sprite.resize(5 + size_t(dataSize));
        spritepixels::readExact(*m_spritesFile, sprite.data() + 5, dataSize);
        return true;
    });
    writeSprFile(fileName, *out);
}

void SpriteManager::saveSpr64(const std::string& fileName)
{
    checkLoaded();
    checkClassicFile();
    if (m_spriteSize != 32) stdext::throw_exception("not allowed");
    checkClassicCount(fileName);
    const FileStreamPtr out = newSprFile(fileName);
    writeClassicFile(*out, m_signature, m_spritesCount, [this](int id, std::vector<uint8>& sprite) {
        const ImagePtr image = getSpriteImage(id);
        if (!image) return false;
        // A doubled 32-pixel sprite always fits the U16 size: at most 2048 runs of one pixel.
        const std::string runs = spritepixels::encodeRuns(*image->upscale(), 3);
        sprite.assign({255, 0, 255});
        addLE(sprite, uint32(runs.size()), 2);
        sprite.insert(sprite.end(), runs.begin(), runs.end());
        return true;
    });
    writeSprFile(fileName, *out);
}

void SpriteManager::encryptSprites(const std::string& fileName)
{
    checkLoaded();
    // The own format holds 32-pixel sprites: larger archive sprites would read back cut and shifted.
    if (m_spriteSize != 32) stdext::throw_exception("not allowed");
    const FileStreamPtr out = newSprFile(fileName);
    out->write("ZUKX", 4);
    out->addU32(m_signature);
    const int last = lastSpriteId();
    out->addU32(uint32(last));
    for (int id = 1; id <= last; ++id) {
        const ImagePtr image = getSpriteImage(id);
        if (!image) {
            out->addU16(0);
            continue;
        }
        const bool alpha = spritepixels::hasPartialAlpha(*image);
        std::string payload(1, char(alpha ? 1 : 0));
        payload += spritepixels::encodeRuns(*image, alpha ? 4 : 3);
        // An archive's PNG may be larger than its sprite size and outgrow the U16 size; a cut size would
        // spoil the rest of the file.
        if (payload.size() > 0xFFFF)
            stdext::throw_exception(stdext::format("failed to save '%s': sprite %d takes %d bytes, more than 65535",
                                                   fileName, id, int(payload.size())));
        g_crypt.blockEncrypt(reinterpret_cast<uint8*>(payload.data()), int(payload.size()), uint64(id) + m_signature);
        out->addU16(uint16(payload.size()));
        out->write(payload.data(), uint32(payload.size()));
    }
    writeSprFile(fileName, *out);
}

void SpriteManager::dumpSprites(const std::string& dir)
{
    if (dir.empty()) {
        g_logger.error("Empty dir for sprites dump");
        return;
    }
    g_resources.makeDir(dir);
    const auto dump = [&](int id) {
        // Joined, not formatted: formatting would cut a name at a zero byte, which the save refuses.
        if (const ImagePtr image = getSpriteImage(id)) image->savePNG(dir + "/" + std::to_string(id) + ".png");
    };
    if (!m_cwm) {
        for (int id = 1; id <= m_spritesCount; ++id)
            dump(id);
        return;
    }
    // The archive's own ids: one far above the others would otherwise cost a lookup for every id between.
    std::vector<int> ids;
    for (const auto& [id, piece] : m_cwmArchive.pieces)
        if (id > 0) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    for (const int id : ids)
        dump(id);
}
