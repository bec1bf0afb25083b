/*
 * Translates message mode numbers between the client and the server's protocol version. Building
 * clears both tables, fills the client-to-server one from a listed column or a numeric rule, then
 * derives the reverse table from it. Lookups only read these shared tables, so a build for the
 * current version must come first; until then they answer "no mode".
 */
#include <array>
#include <client/session/MessageMode.h>
#include <cstddef>

namespace {

// One past the highest mode. Raising it without adding rows to kListed would zero-fill the new
// ones, mapping those modes to byte 0 instead of to none.
constexpr int kModes = Kav::LastMessageMode;
constexpr int16 kNone = -1;
using messagemode::kNoMode;

// The server bytes of the four listed generations, by client mode (no: the mode has none).
struct ListedBytes
{
    int16 v760, v840, v861, v1055;
};
constexpr int16 no = kNone;
// clang-format off
constexpr std::array<ListedBytes, kModes> kListed = {{
    { 0,  0,  0,  0}, // 0
    { 1,  1,  1,  1}, // 1
    { 2,  2,  2,  2}, // 2
    { 3,  3,  3,  3}, // 3
    { 4,  6,  6,  4}, // 4
    { 4,  6,  6,  5}, // 5
    {no,  8,  8,  6}, // 6
    { 5,  7,  7,  7}, // 7
    {12, 15, 12,  8}, // 8
    {no, no, no,  9}, // 9
    {no, no, no, 11}, // 10
    {no,  4,  4, 12}, // 11
    { 9, 12,  9, 13}, // 12
    {10, 13, 10, 14}, // 13
    {11, 14, 11, 15}, // 14
    {11, 14, 11, 16}, // 15
    {20, 23, 17, 17}, // 16
    {18, 21, 15, 18}, // 17
    {19, 22, 16, 19}, // 18
    {23, 26, 20, 21}, // 19
    {22, 25, 19, 22}, // 20
    {no, no, no, 23}, // 21
    {no, no, no, 24}, // 22
    {no, no, no, 25}, // 23
    {no, no, no, 26}, // 24
    {no, no, no, 27}, // 25
    {no, no, no, 28}, // 26
    {no, no, no, 29}, // 27
    {21, 24, 18, 30}, // 28
    {no, no, no, 31}, // 29
    {no, no, no, 32}, // 30
    {no, no, no, 33}, // 31
    {no, no, no, 34}, // 32
    {no, no, no, 35}, // 33
    {no, no, no, 36}, // 34
    {no, no, no, 37}, // 35
    {no, no, no, 38}, // 36
    {no, no, no, 39}, // 37
    {no, no, no, 40}, // 38
    {no, no, no, 41}, // 39
    {no, no, no, 42}, // 40
    {no, no, no, no}, // 41
    {no, no, no, no}, // 42
    {17, 20, 14, no}, // 43
    {16, 19, 13, no}, // 44
    {25, 18, 22, no}, // 45
    {24, 27, 21, no}, // 46
    { 6,  9, no, no}, // 47
    { 7, 10, no, no}, // 48
    { 8, 11, no, no}, // 49
    {no, no, no, 20}, // 50
    {no,  5,  5, 10}, // 51
}};
// clang-format on

template<std::size_t Size> constexpr std::array<int16, Size> filled(int16 value)
{
    std::array<int16, Size> values{};
    values.fill(value);
    return values;
}

// Client mode -> server byte, and the reverse kept beside it so a received byte needs no search.
// Empty (constant-initialised) until the first protocol version is set.
std::array<int16, kModes> s_toServer = filled<kModes>(kNone);
std::array<int16, 256> s_fromServer = filled<256>(kNoMode);

template<class Pick> void fillListed(Pick pick)
{
    for (int mode = 0; mode < kModes; ++mode)
        s_toServer[mode] = pick(kListed[mode]);
}

void fillGeneration(int version)
{
    // Leaves the table as the caller cleared it. The ascending tests below rely on this order:
    // 854, for example, takes the v840 column.
    if (version < 760) return;
    if (version < 840) return fillListed([](const ListedBytes& b) { return b.v760; });
    if (version < 861) return fillListed([](const ListedBytes& b) { return b.v840; });
    if (version < 900) return fillListed([](const ListedBytes& b) { return b.v861; });
    if (version < 1036) {
        for (int mode = 0; mode <= 42; ++mode)
            s_toServer[mode] = static_cast<int16>(mode);
        s_toServer[51] = 10;
        // Replaces the 10 the loop wrote, as mode 51 now owns that byte. Modes 10 and 11 then both
        // send 11, which reads back as 10.
        s_toServer[10] = 11;
        return;
    }
    if (version < 1055) {
        // Byte 11 is skipped: mode 10 sends 10, mode 11 sends 12 and mode 42 sends 43.
        for (int mode = 0; mode <= 42; ++mode)
            s_toServer[mode] = static_cast<int16>(mode <= 10 ? mode : mode + 1);
        return;
    }
    fillListed([](const ListedBytes& b) { return b.v1055; });
    if (version >= 1094) s_toServer[41] = 43;
}

} // namespace

void messagemode::buildTranslation(int protocolVersion)
{
    // Needed on every rebuild, because some versions leave modes unwritten and these would keep
    // the previous version's bytes.
    s_toServer.fill(kNone);
    fillGeneration(protocolVersion);
    // Modes that share a byte read back as the lowest of them.
    s_fromServer.fill(kNoMode);
    // Counting down lets the lowest mode write last. At 760, modes 5 and 4 both send 4, so 4
    // overwrites 5.
    for (int mode = kModes - 1; mode >= 0; --mode)
        if (s_toServer[mode] != kNone) s_fromServer[s_toServer[mode]] = static_cast<int16>(mode);
}

int messagemode::toServer(int mode)
{
    if (mode < 0 || mode >= kModes) return -1;
    return s_toServer[mode];
}

int messagemode::fromServer(uint8 serverByte)
{
    // A uint8 cannot index past the 256 entries, so no range check is needed.
    return s_fromServer[serverByte];
}
