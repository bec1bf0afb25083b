#pragma once

// The sprites of the game data (g_sprites): the pixels of each sprite id, read from the classic sprite
// file, the own format (a ".spr" starting "ZUKX", each sprite enciphered) or a CWM archive (one PNG per
// sprite), and the writers of sprite files. Logic thread only: decoding an own-format sprite deciphers
// its record in place. Every request decodes anew; nothing is cached. Ids start at 1; sizes in pixels.
// Reading failures are logged and answered with false; decoding and writing failures throw
// stdext::exception.
#include <framework/graphics/declarations.h>
#include <framework/resources/declarations.h>
#include <framework/stdext/types.h>
#include <string>
#include <unordered_map>
#include <vector>

class SpriteManager
{
public:
    SpriteManager();
    ~SpriteManager();
    SpriteManager(const SpriteManager&) = delete;
    SpriteManager& operator=(const SpriteManager&) = delete;

    // The name completed with "cwm" when that file exists, else completed with "spr"; false when
    // neither exists or the file does not read. A load replaces what the previous one read.
    bool loadSpr(std::string file);
    // Drops the file and the own-format records; the loaded flag, the CWM mode and entries and the
    // sprite size stay.
    void unload();
    void terminate() { unload(); }

    // The writers: a copy of the classic file, the classic file with each sprite doubled to 64 pixels,
    // the loaded sprites in the own format, and one PNG per sprite ("<dir>/<id>.png").
    void saveSpr(const std::string& fileName);
    void saveSpr64(const std::string& fileName);
    void encryptSprites(const std::string& fileName);
    void dumpSprites(const std::string& dir);

    bool isLoaded() const { return m_loaded; }
    uint32 getSprSignature() const { return m_signature; }
    int getSpritesCount() const { return m_spritesCount; }
    int getSpriteSize() const { return m_spriteSize; }
    // Moves at every unload, and so at every load: a texture built from the sprites before is stale.
    uint32 getGeneration() const { return m_generation; }

    // An RGBA image of the sprite, null for id 0, a blank sprite or an id the file does not hold.
    ImagePtr getSpriteImage(int id);
    ImagePtr getSprImage(int id);
    ImagePtr getCwmImage(int id);

    // A CWM archive's data area as read, and where each sprite id's PNG lies in it.
    struct CwmPiece
    {
        uint32 offset;
        uint32 size;
    };
    struct CwmArchive
    {
        std::vector<uint8> data;
        std::unordered_map<int, CwmPiece> pieces;
    };

private:
    bool loadSprFile(const std::string& file);
    void readOwnRecords(FileStream& fin);
    bool loadCwmFile(const std::string& file);

    ImagePtr decodeOwnSprite(int id);

    // The writers' checks and their output file.
    void checkLoaded() const;
    void checkClassicFile() const;
    void checkClassicCount(const std::string& fileName) const;
    FileStreamPtr newSprFile(const std::string& fileName) const;
    void writeSprFile(const std::string& fileName, const FileStream& built) const;
    uint32 sourceAddress(int id) const;
    // The highest id the writers go to: an archive may leave ids out, so its count of entries is not it.
    int lastSpriteId() const { return m_cwm ? m_cwmLastId : m_spritesCount; }

    bool m_loaded = false;
    bool m_cwm = false;
    uint32 m_generation = 0;
    uint32 m_signature = 0;
    int m_spritesCount = 0;
    uint32 m_offsetTableStart = 0;
    int m_spriteSize = 0;
    FileStreamPtr m_spritesFile;
    // Own format: the records of every id back to back, each a marker byte (0 until deciphered) and the
    // payload as stored; m_ownRecords[id] is where the record of id starts, one more entry marks the end.
    std::vector<uint8> m_ownData;
    std::vector<size_t> m_ownRecords;
    CwmArchive m_cwmArchive;
    int m_cwmLastId = 0; // 0 after unload, like the count
};

extern SpriteManager g_sprites;
