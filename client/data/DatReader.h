#pragma once

// The two ways the thing-type file's parsers (ThingTypeFile.cpp, Animator.cpp) read it, with the
// same calls: DatMemoryReader over the file's bytes held in memory, inline and without a call per
// field (tens of thousands of records are read at once), failing as a memory stream fails; and
// DatStreamReader, field by field from a FileStream (streamed reading, and any stream a caller
// hands in). Values are little-endian; the position only moves past a value that was read whole.
#include <array>
#include <framework/resources/FileStream.h>
#include <framework/stdext/bytes.h>
#include <framework/stdext/types.h>
#include <string>

class DatMemoryReader
{
public:
    DatMemoryReader(const uint8* begin, const uint8* end, const std::string& fileName)
        : m_begin(begin), m_pos(begin), m_end(end), m_fileName(fileName)
    {
    }

    uint8 getU8()
    {
        need(1);
        return *m_pos++;
    }
    uint16 getU16() { return value<uint16>(); }
    uint32 getU32() { return value<uint32>(); }
    int8 get8() { return static_cast<int8>(getU8()); }
    int32 get32() { return value<int32>(); }
    std::string getString()
    {
        std::string text;
        getString(text);
        return text;
    }
    // Into a string whose memory is kept.
    void getString(std::string& into)
    {
        const uint16 length = getU16();
        need(length);
        into.assign(reinterpret_cast<const char*>(m_pos), length);
        m_pos += length;
    }
    size_t remaining() const { return size_t(m_end - m_pos); }
    size_t offset() const { return size_t(m_pos - m_begin); }
    // The bytes from the position on, remaining() of them, for a caller that reads several at once and
    // then passes them with take().
    const uint8* peek() const { return m_pos; }
    // The next `count` bytes, which must all be there.
    const uint8* take(size_t count)
    {
        need(count);
        const uint8* bytes = m_pos;
        m_pos += count;
        return bytes;
    }
    // Passes `count` bytes that a caller has read from peek() and known to be there.
    void skip(size_t count) { m_pos += count; }
    // The memory stream's own error.
    [[noreturn]] void readFailed() const;

private:
    void need(size_t count) const
    {
        if (size_t(m_end - m_pos) < count) readFailed();
    }
    // Little-endian machines only, like the memory stream: the bytes are the value.
    template<typename T> T value()
    {
        T v;
        if (!stdext::take_bytes(m_pos, m_end, v)) readFailed();
        return v;
    }

    const uint8* m_begin;
    const uint8* m_pos;
    const uint8* m_end;
    const std::string& m_fileName;
};

class DatStreamReader
{
public:
    explicit DatStreamReader(FileStream& stream) : m_stream(stream) {}

    uint8 getU8() { return m_stream.getU8(); }
    uint16 getU16() { return m_stream.getU16(); }
    uint32 getU32() { return m_stream.getU32(); }
    int8 get8() { return m_stream.get8(); }
    int32 get32() { return m_stream.get32(); }
    std::string getString() { return m_stream.getString(); }
    void getString(std::string& into) { into = m_stream.getString(); }
    size_t remaining() { return size_t(m_stream.size()) - m_stream.tell(); }
    FileStream& stream() { return m_stream; }

private:
    FileStream& m_stream;
};

// What the reading of a file depends on besides its bytes, taken from g_game when it starts: the
// meaning of the attribute codes in the client version, and the feature bits.
struct DatLayout
{
    std::array<uint8, 256> attrOfCode; // 255 ends the codes and is never looked up
    std::array<bool, 256> flagOnly;    // the code's attribute is a flag with nothing to read
    std::array<uint64, 256> lowFlagBit; // of a flag code whose attribute is below 64; 0 for others
    // The same for the short way's runs of flags, but with the top bit alone for every other code (a
    // code with a payload, a flag of attribute 62 or above), and the two top bits for the end code:
    // the sign of the flags or-ed so far tells where a run stops, the next bit whether it ended.
    static constexpr uint64 kStopBit = uint64(1) << 63;
    static constexpr uint64 kEndBit = uint64(1) << 62;
    static constexpr uint8 kEndCode = 255;
    std::array<uint64, 256> flagRunBit;
    // How the short way of plain records (ThingTypePlainRead.h) takes each code; Long for the codes it
    // leaves to the long way.
    enum class Plain : uint8
    {
        Long,
        End,
        TopFlag,
        U16,
        Light,
        Elevation,
        Displacement,
        Market
    };
    std::array<Plain, 256> plainOfCode;
    bool patternZ;                     // the pattern-Z byte is in the file
    bool creatureFrameGroups;          // creatures list their frame groups
    bool animationTimings;             // animated groups carry an animator block
    bool spritesU32;                   // sprite ids are 32-bit
    // The group of most items: one cell, layer, pattern and phase (so no animator), then one sprite
    // id. Its head bytes, read as one little-endian word, are `singleHead` under `singleHeadMask`.
    size_t singleHeadBytes;
    uint64 singleHeadMask;
    uint64 singleHead;

    static DatLayout current();
};

// The parts of a layout that decide how a plain record's group is laid out, as the short way reads
// them: from the layout itself, or fixed at compile time for a reload's run of records (then the
// head's word and the id width cost no loads for each record).
struct DatLayoutShape
{
    static bool patternZ(const DatLayout& layout) { return layout.patternZ; }
    static bool spritesU32(const DatLayout& layout) { return layout.spritesU32; }
    static size_t singleHeadBytes(const DatLayout& layout) { return layout.singleHeadBytes; }
    static uint64 singleHeadMask(const DatLayout& layout) { return layout.singleHeadMask; }
    static uint64 singleHead(const DatLayout& layout) { return layout.singleHead; }
};

template<bool kPatternZ, bool kSpritesU32> struct DatFixedShape
{
    static constexpr size_t kHeadBytes = kPatternZ ? 7 : 6;
    static constexpr uint64 kHeadMask = (uint64(1) << (8 * kHeadBytes)) - 1;
    static bool patternZ(const DatLayout&) { return kPatternZ; }
    static bool spritesU32(const DatLayout&) { return kSpritesU32; }
    static size_t singleHeadBytes(const DatLayout&) { return kHeadBytes; }
    static uint64 singleHeadMask(const DatLayout&) { return kHeadMask; }
    static uint64 singleHead(const DatLayout&) { return 0x0101010101010101ull & kHeadMask; }
};
