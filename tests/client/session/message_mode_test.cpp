// The translation of the client's message modes to and from the server's mode byte, one table per range
// of protocol versions.
#include <client/session/MessageMode.h>
#include <gtest/gtest.h>

namespace {

// The translation tables belong to the messagemode namespace and not to the fixture, so a build
// made in one test is still there when the next one starts.
class MessageModes : public ::testing::Test
{
protected:
    // Version 0 lies in the range that translates nothing, so after the reset a forgotten
    // buildTranslation shows up as -1 or 255.
    void TearDown() override { messagemode::buildTranslation(0); }
};

TEST_F(MessageModes, EachVersionRangeSendsItsOwnBytes)
{
    // In the expectations -1 means that the mode has no byte in that version. The table further
    // down has its columns in another order: version, byte, mode.
    struct Case
    {
        int version, mode, serverByte;
    };
    const Case cases[] = {
        // Below 760 nothing translates.
        {0, 1, -1},
        {759, 0, -1},
        // 760 to 839
        {760, 5, 4},
        {760, 8, 12},
        {760, 28, 21},
        {760, 6, -1},
        {839, 47, 6},
        // 840 to 860
        {840, 4, 6},
        {840, 8, 15},
        {840, 51, 5},
        {860, 45, 18},
        // 861 to 899
        {861, 8, 12},
        {861, 16, 17},
        {861, 47, -1},
        {899, 46, 21},
        // 900 to 1035: identity up to 42, then 51 -> 10 and 10 -> 11
        {900, 9, 9},
        {900, 10, 11},
        {900, 11, 11},
        {900, 42, 42},
        {900, 51, 10},
        {1035, 43, -1},
        // 1036 to 1054: from 11 up one more
        {1036, 10, 10},
        {1036, 11, 12},
        {1054, 42, 43},
        {1036, 51, -1},
        // 1055 to 1093
        {1055, 10, 11},
        {1055, 50, 20},
        {1055, 21, 23},
        {1055, 40, 42},
        {1093, 41, -1},
        {1055, 43, -1},
        // 1094 and above: 41 too
        {1094, 41, 43},
        {1300, 50, 20},
        // Outside the modes.
        {1094, 52, -1},
        {1094, 255, -1},
        {1094, -1, -1},
        {760, 1000, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " mode " << c.mode);
        // Each row builds its own table, so rows can be added or moved freely; the versions next
        // to a boundary, such as 839 and 840, pin where a range ends.
        messagemode::buildTranslation(c.version);
        EXPECT_EQ(messagemode::toServer(c.mode), c.serverByte);
    }
}

// Modes 10 and 11 both send byte 11 at version 900, so reading 11 back has to choose, and gives
// 10. A byte that no mode sends reads as 255.
TEST_F(MessageModes, AByteSharedByModesReadsAsTheLowest)
{
    struct Case
    {
        int version, serverByte, mode;
    };
    const Case cases[] = {
        {759, 1, 255},  {0, 0, 255},    {760, 4, 4},    {760, 11, 14},   {760, 12, 8},    {760, 26, 255},
        {840, 6, 4},    {840, 14, 14},  {840, 5, 51},   {861, 6, 4},     {861, 11, 14},   {861, 23, 255},
        {900, 11, 10},  {900, 10, 51},  {900, 42, 42},  {900, 43, 255},  {1036, 11, 255}, {1036, 12, 11},
        {1036, 43, 42}, {1055, 10, 51}, {1055, 20, 50}, {1055, 43, 255}, {1094, 43, 41},  {1094, 255, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " byte " << c.serverByte);
        messagemode::buildTranslation(c.version);
        EXPECT_EQ(messagemode::fromServer(static_cast<uint8>(c.serverByte)), c.mode);
    }
}

// At 1094 mode 41 sends 43 and 43 reads as 41. Neither direction may keep that pair once the table
// for 760, which lacks it, is built.
TEST_F(MessageModes, ANewVersionReplacesTheWholeTable)
{
    messagemode::buildTranslation(1094);
    messagemode::buildTranslation(760);
    EXPECT_EQ(messagemode::toServer(41), -1);
    EXPECT_EQ(messagemode::fromServer(43), 255);
    // Version 700 translates nothing, so this build must empty the table that 760 filled.
    messagemode::buildTranslation(700);
    EXPECT_EQ(messagemode::toServer(0), -1);
    EXPECT_EQ(messagemode::fromServer(0), 255);
}

} // namespace
