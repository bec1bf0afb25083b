// The ZUMM minimap file: a header, then one record per block seen in the game (its first square, its
// floor and its 12288 record bytes compressed by zlib), then an end record. Saving writes "<name>.tmp"
// and moves it over the file only when it holds more than the header and a few blocks, so a save of an
// empty minimap never replaces a good file.
#include <client/session/Game.h>
#include <client/world/Minimap.h>
#include <algorithm>
#include <cstring>
#include <framework/resources/FileStream.h>
#include <framework/resources/ResourceManager.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <vector>
#include <zlib.h>

namespace {

constexpr char kMagic[4] = {'Z', 'U', 'M', 'M'};
constexpr uint16 kVersion = 1;
constexpr int kCompressionLevel = 3;
constexpr uint16 kEndX = 0xFFFF, kEndY = 0xFFFF;
constexpr uint8 kEndZ = 0xFF;
// The temporary file replaces the old one only above this size: the header and end record alone are 27.
constexpr uintmax_t kReplaceAbove = 1024;

// One inflate stream for a whole load: uncompress would set its state up and free it again for every
// block. Accepts what uncompress accepts with a result of exactly the block's size: one whole zlib
// stream of that length (anything after the stream's end is ignored).
class BlockInflater
{
public:
    BlockInflater()
    {
        if (inflateInit(&m_stream) != Z_OK) stdext::throw_exception("decompression failed");
    }
    ~BlockInflater() { inflateEnd(&m_stream); }
    BlockInflater(const BlockInflater&) = delete;
    BlockInflater& operator=(const BlockInflater&) = delete;

    bool inflateBlock(const uint8* data, uInt length, uint8* out)
    {
        if (inflateReset(&m_stream) != Z_OK) return false;
        m_stream.next_in = const_cast<Bytef*>(data);
        m_stream.avail_in = length;
        m_stream.next_out = out;
        m_stream.avail_out = MinimapBlock::kBytes;
        return inflate(&m_stream, Z_FINISH) == Z_STREAM_END && m_stream.total_out == uLong(MinimapBlock::kBytes);
    }

private:
    z_stream m_stream{};
};

} // namespace

// --- writing ---

void Minimap::saveZumm(const std::string& file)
{
    try {
        // Built in memory first: the file gets one write instead of several per block.
        const FileStreamPtr data(new FileStream(file, std::string()));
        writeZumm(data);
        std::string bytes(data->size(), '\0');
        data->seek(0);
        data->read(bytes.data(), uint32(bytes.size()));

        if (ResourceManager::namesADirectory(file))
            stdext::throw_exception(stdext::format("failed to create file '%s': it names no file", file));
        const std::string temporary = file + ".tmp";
        const FileStreamPtr fout = g_resources.createFile(temporary);
        fout->write(bytes.data(), uint32(bytes.size()));
        fout->flush();
        fout->close();
        if (bytes.size() > kReplaceAbove && !g_resources.replaceFile(temporary, file))
            stdext::throw_exception(stdext::format("unable to replace '%s' by '%s'", file, temporary));
    } catch (const std::exception& e) {
        g_logger.error(stdext::format("failed to save ZUMM minimap: %s", e.what()));
    }
}

void Minimap::writeZumm(const FileStreamPtr& fout)
{
    fout->write(kMagic, sizeof kMagic);
    fout->addU16(0); // the data start, known once the description is written
    fout->addU16(kVersion);
    fout->addU32(0); // flags
    fout->addString("ZUMM 1.0");
    const uint32 dataStart = fout->tell();
    fout->seek(4);
    fout->addU16(uint16(dataStart));
    fout->seek(dataStart);

    std::vector<uint8> compressed(compressBound(MinimapBlock::kBytes));
    // Only the logic thread changes the tables and records, and this is it: no lock needed to read.
    for (int z = 0; z < kFloors; ++z) {
        for (const auto& [key, block] : m_blocks[z]) {
            if (!block->wasSeen()) continue;
            uLongf length = compressed.size();
            if (compress2(compressed.data(), &length, block->bytes(), MinimapBlock::kBytes, kCompressionLevel) != Z_OK)
                stdext::throw_exception("compression failed");
            fout->addU16(uint16(key * MinimapBlock::kSide)); // the key's column, modulo 65536
            fout->addU16(uint16(key / 1024 * MinimapBlock::kSide));
            fout->addU8(uint8(z));
            fout->addU16(uint16(length));
            fout->write(compressed.data(), uint32(length));
        }
    }
    fout->addU16(kEndX);
    fout->addU16(kEndY);
    fout->addU8(kEndZ);
}

// --- reading ---

bool Minimap::loadZumm(const std::string& file)
{
    try {
        FileStreamPtr fin;
        try {
            fin = g_resources.openFile(file, g_game.getFeature(Kav::GameStreamDataFiles));
        } catch (const stdext::exception&) {
            stdext::throw_exception("unable to open file");
        }
        readZumm(fin);
        fin->close();
    } catch (const std::exception& e) {
        g_logger.error(stdext::format("failed to load ZUMM minimap: %s", e.what()));
        return false;
    }
    return true;
}

void Minimap::readZumm(const FileStreamPtr& fin)
{
    char magic[4];
    if (fin->read(magic, sizeof magic) != 1 || std::memcmp(magic, kMagic, sizeof magic) != 0)
        stdext::throw_exception("invalid ZUMM file");
    const uint16 dataStart = fin->getU16();
    const uint16 version = fin->getU16();
    fin->getU32(); // flags
    if (version != kVersion) stdext::throw_exception("ZUMM version not supported");
    fin->getString(); // description
    fin->seek(dataStart);

    const uLong bound = compressBound(MinimapBlock::kBytes);
    std::vector<uint8> compressed(bound);
    std::vector<uint8> records(MinimapBlock::kBytes);
    BlockInflater inflater;
    while (true) {
        const uint16 x = fin->getU16();
        const uint16 y = fin->getU16();
        const uint8 z = fin->getU8();
        if (x == kEndX && y == kEndY && z == kEndZ) break;
        // What follows a damaged record cannot be trusted: loading ends there with what it has, and the
        // result stays true as scripts expect, but the loss is logged.
        const auto damaged = [&] {
            g_logger.error(stdext::format("failed to load ZUMM minimap: damaged block at %d,%d,%d", x, y, z));
        };
        if (z >= kFloors) return damaged();

        // The block exists from here on, even when its data turns out unreadable.
        const bool fresh = !findBlock(x, y, z);
        const MinimapBlockPtr block = getBlock(Position(x, y, z));
        const uint16 length = fin->getU16();
        if (length > bound) return damaged();
        if (length > 0 && fin->read(compressed.data(), length, 1) != 1)
            stdext::throw_exception(stdext::format("in file '%s': read failed", fin->name()));

        // Records are written under the mutex: the path search's worker may be copying some of them.
        if (fresh) {
            // Straight into the block, which holds nothing to lose; a damaged one goes back to the default.
            std::lock_guard lock(m_mutex);
            if (!inflater.inflateBlock(compressed.data(), length, block->bytes())) {
                std::fill_n(&block->tile(0), MinimapBlock::kTiles, MinimapTile{});
                return damaged();
            }
        } else {
            // Through a copy, so a damaged block keeps what it held.
            if (!inflater.inflateBlock(compressed.data(), length, records.data())) return damaged();
            std::lock_guard lock(m_mutex);
            std::memcpy(block->bytes(), records.data(), records.size());
        }
        block->setMustUpdate();
        block->setWasSeen();
    }
}
