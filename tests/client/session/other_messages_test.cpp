// The server messages of no family, read by the game protocol from a replayed session: GM actions by
// version, tutorial hints, automap marks and the kinds skipped, the server time, the message left to
// scripts, and every message read only to be skipped, each followed by a world-light message that
// shows it took exactly its fields. The extended-opcode exchange runs against the game-server stand-in.
#include <framework/stdext/format.h>
#include <set>
#include <support/MapMessagesTest.h>

using namespace mapmsg;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Makes the check that a case runs after its messages. The list is captured by value, because the
// temporary it comes from is gone by the time the closure runs. The whole list must match in
// order, so told({}) demands that no script was called.
std::function<void()> told(std::vector<std::string> calls)
{
    return [calls] { EXPECT_THAT(callbacksAfterStart(), ElementsAreArray(calls)); };
}

class OtherMessages : public MapMessagesTest
{
};

// The message carries no count of its flags: the version alone decides how many bytes belong to
// it, 32 at 839, 23 from 840 and 20 from 850. The pairs 839/840 and 849/850 hold both boundaries.
TEST_F(OtherMessages, GMActionsCountByVersion)
{
    struct Case
    {
        int version;
        int count;
    };
    for (const Case& c : {Case{839, 32}, Case{840, 23}, Case{849, 23}, Case{850, 20}, Case{1281, 20}}) {
        // The flags are numbered from 1, so the last one read equals the count. At 849 the bytes
        // are 1 to 23 and back() must be 23; a list shifted by one byte would end in another
        // value.
        std::string flags;
        for (int i = 1; i <= c.count; ++i)
            flags += u8(i);
        runCases({{"GM actions", c.version, {}, {u8(0x0B) + flags}, nullptr, [&] {
                       const std::vector<uint8> actions = g_game.getGMActions();
                       // ASSERT leaves the lambda on a wrong size, so back() is not called on a
                       // list that may be empty.
                       ASSERT_EQ(actions.size(), size_t(c.count)) << c.version;
                       EXPECT_EQ(actions.back(), c.count);
                       EXPECT_TRUE(g_game.isGM());
                   }}});
    }
}

// The layout grows with the features: 38 appends a byte that tells adding (0) from removing (1),
// and 89 puts a kind byte in front. Kind 0 is then the same mark as before, while the other kinds
// here are read past without a call to any script.
TEST_F(OtherMessages, AutomapMarksAndTheKindsSkipped)
{
    // Position, one byte and a text, in the order in which they come back as the callback's
    // arguments. The removal carries the same three, so the rows with feature 38 differ in their
    // last byte alone.
    const std::string mark = pos(10, 20, 7) + u8(3) + str("cave");
    const std::string added = "onAddAutomapFlag({x=10,y=20,z=7}, 3, cave)";
    // Puts the opcode and the kind byte before the fields. It suits rows with feature 89 alone:
    // without it the kind byte would be taken for the start of the position.
    const auto kind = [](int kind, const std::string& fields) { return u8(0xDD) + u8(kind) + fields; };
    // Kind 6 is sent with feature 38 on and still has no fields, which shows that the
    // add-or-remove byte belongs to the mark and not to the whole opcode.
    runCases({
        {"a mark", 860, {}, {u8(0xDD) + mark}, nullptr, told({added})},
        {"remove flag 0 adds", 860, {38}, {u8(0xDD) + mark + u8(0)}, nullptr, told({added})},
        {"remove flag 1 removes", 860, {38}, {u8(0xDD) + mark + u8(1)}, nullptr,
         told({"onRemoveAutomapFlag({x=10,y=20,z=7}, 3, cave)"})},
        {"kind 0 is a mark", 1281, {89, 38}, {kind(0, mark + u8(0))}, nullptr, told({added})},
        {"kind 1", 1281, {89}, {kind(1, u16(1) + "\1\2\3\4" + u16(2) + u16(5) + u16(6) + u16(1) + u16(7))}, nullptr,
         told({})},
        {"kind 2", 1281, {89}, {kind(2, pos(1, 2, 3) + u8(4))}, nullptr, told({})},
        {"kind 3", 1281, {89}, {kind(3, "\1\2\3")}, nullptr, told({})},
        {"kind 4", 1281, {89}, {kind(4, "\1\2\3")}, nullptr, told({})},
        {"kind 5", 1281, {89}, {kind(5, u16(1) + u8(2) + u8(2) + pos(1, 2, 3) + u8(4) + pos(5, 6, 7) + u8(8))},
         nullptr, told({})},
        {"kind 6", 1281, {89, 38}, {kind(6, "")}, nullptr, told({})},
        {"kind 8", 1281, {89}, {kind(8, "")}, nullptr, told({})},
        {"kind 9", 1281, {89}, {kind(9, u32(1) + u32(2) + u8(1) + u16(3) + u32(4) + u32(5) + u8(6) + u16(7))},
         nullptr, told({})},
        {"kind 10", 1281, {89}, {kind(10, u16(1))}, nullptr, told({})},
        {"kind 11 reads nothing more", 1281, {89}, {kind(11, "")}, nullptr, told({})},
    });
}

// The hint and the time hand their bytes straight to the callback. 0xD9 differs: the client logs
// that a script should take the message and consumes nothing, so any fields a server sent after it
// would be read as opcodes.
TEST_F(OtherMessages, HintsTimeAndTheMessageLeftToScripts)
{
    runCases({
        {"tutorial hint", 860, {}, {u8(0xDC) + u8(5)}, nullptr, told({"onTutorialHint(5)"})},
        {"server time", 860, {}, {u8(0xEF) + u8(13) + u8(37)}, nullptr, told({"onServerTime(13, 37)"})},
        {"0xD9 reads nothing: the next byte is an opcode", 860, {}, {u8(0xD9)},
         "parseCyclopediaNewDetails should be implemented in lua", told({})},
    });
}

// Each message read and dropped, under the version and features it varies with; the light message
// after it must be read as the next opcode, with nothing logged and nothing told.
TEST_F(OtherMessages, SkippedMessagesTakeExactlyTheirFields)
{
    // The defaults are version 860 without features, so a row names a version or a feature just
    // where the layout depends on it.
    struct Row
    {
        int opcode;
        std::string fields;
        int version = 860;
        std::vector<int> features = {};
    };
    // An item in a skipped message is still built in order to find its end, as the test with the
    // invalid id below shows, so the rows need a real one.
    const std::string plain = item(Plain);
    // Layouts that change with the version have a row on each side: 0x2A takes one byte at 1219
    // and two at 1220. Counted lists hold real entries where possible: 0xCD starts with 2 and then
    // has two pairs of U16 and U32. In 0xE2 the fourth field decides whether a text follows, so
    // both 0 and 1 are covered.
    const std::vector<Row> rows = {
        {0x19, "\1\2"},
        {0x29, u16(2) + u16(1) + u32(2) + u16(3) + u32(4) + u16(5)},
        {0x2A, "\1", 1219},
        {0x2A, "\1\2", 1220},
        {0x63, u32(1) + u8(2)},
        {0x76, plain + str("a sword")},
        {0x98, u32(1) + u8(2)},
        {0x9A, ""},
        {0x9B, u8(2) + u16(1) + u8(2) + u16(3) + u8(4) + "123456789" + u8(1) + u32(5) + u8(6) + str("x")},
        {0x9B, u8(1) + u16(1) + u8(2) + u8(3) + "123456789" + u8(0), 1220},
        {0x9D, u32(1)},
        {0x9E, u8(2) + "\1\2" + u8(3), 1096},
        {0x9E, u8(0), 1097},
        {0xA8, "\1"},
        {0xA9, "\1\2" + str("x")},
        {0xBB, ""},
        {0xC0, u8(1) + u8(2) + u8(3) + u16(4) + u8(5) + u16(6)},
        {0xC5, "\1\2"},
        {0xCC, u8(1) + u32(2)},
        {0xCD, u16(2) + u16(1) + u32(2) + u16(3) + u32(4)},
        {0xCE, u16(1)},
        {0xCF, u8(1) + u8(2) + str("x") + plain + u8(3) + u8(1) + str("a") + str("b")},
        {0xCF, u8(1) + u8(9) + u8(2) + str("x") + plain + u8(3) + u8(0), 1220, {89}},
        {0xCF, u8(1) + u8(2) + str("x") + plain + u8(3) + u8(0), 1219, {89}},
        {0xD0, u8(1) + u16(2)},
        {0xD1, str("x") + u16(1) + "12345" + u8(2) + plain + item(Ground)},
        {0xDA, u16(1)},
        {0xDE, "\1"},
        {0xE1, u32(1) + u8(2)},
        {0xE2, u8(1) + u32(2) + u8(3) + u8(0) + u32(4) + u16(5) + u16(6)},
        {0xE2, u8(1) + u32(2) + u8(3) + u8(1) + str("x") + u32(4) + u16(5) + u16(6)},
        {0xE4, "\1"},
        {0xE5, u8(1) + u32(2) + u8(3) + str("x") + u16(4)},
        {0xEA, u32(1) + str("x")},
        {0xED, u8(1) + str("x")},
        {0xF2, "\1"},
        {0xF5, u16(1) + u16(2) + u8(3) + u16(4)},
    };
    std::set<int> opcodes;
    std::vector<Case> cases;
    std::vector<std::string> names;
    // The cases keep bare c_str() pointers into these strings. Without the reserve a growing
    // vector would move the strings, and the pointers of earlier cases would dangle; for the same
    // reason names has to outlive runCases.
    names.reserve(rows.size());
    for (const Row& row : rows) {
        opcodes.insert(row.opcode);
        names.push_back(stdext::format("0x%02X at %d", row.opcode, row.version));
        cases.push_back({names.back().c_str(), row.version, row.features, {u8(row.opcode) + row.fields}, nullptr,
                         told({})});
    }
    // The 37 rows cover 31 different opcodes, since some have a row per version or per branch. A
    // new opcode in the table needs this number raised, and a row lost by accident is noticed
    // here.
    EXPECT_EQ(opcodes.size(), 31u);
    runCases(cases);
}

// Skipping does not mean jumping over bytes: the item is created, and an id without an item type
// makes the whole message fail. Each row places the bad item where that message expects one. The
// closing false goes with the cases whose message is meant to fail.
TEST_F(OtherMessages, InvalidItemInsideASkippedMessageFailsIt)
{
    const std::string bad = u16(999) + u32(0);
    // The dispatcher's report names the message.
    runCases({
        {"0x76", 860, {}, {u8(0x76) + bad + str("x")},
         "last opcode is 0x76 (118), prev opcode is 0xffffffff (-1)): unable to create item with invalid id 999",
         told({}), false},
        {"0xCF", 860, {}, {u8(0xCF) + u8(1) + u8(2) + str("x") + bad + u8(3) + u8(0)},
         "last opcode is 0xcf (207), prev opcode is 0xffffffff (-1)): unable to create item with invalid id 999",
         told({}), false},
        {"0xD1", 860, {}, {u8(0xD1) + str("x") + u16(1) + "12345" + u8(1) + bad},
         "last opcode is 0xd1 (209), prev opcode is 0xffffffff (-1)): unable to create item with invalid id 999",
         told({}), false},
    });
}

// ---------------------------------------------------------------- extended opcodes

class ExtendedOpcodes : public GameSessionTest
{
protected:
    // Waits for at least count entries and then takes all of them, so a surplus call reaches the
    // caller's ElementsAre too. The result of the wait is dropped: when it runs out, the caller's
    // comparison fails on the short list.
    std::vector<std::string> traceOf(size_t count)
    {
        pollLogicUntil([&] { return std::stoul(eval("return #gameCallbacks")) >= count; });
        return takeGameCallbacks();
    }
};

// Receiving and sending are gated differently. The client hands any opcode but 0 to the script
// from the start, but sends nothing until the server's opcode 0 has arrived. The server's steps
// are queued up front, and each pause() holds it until the test calls resume(), so the client can
// be examined between two messages.
TEST_F(ExtendedOpcodes, ServerEnablesSendingWithOpcodeZero)
{
    using standin::str;
    using standin::u8;
    const standin::Profile& profile = sessiontest::Classic;
    useProfile(profile);
    standin::GameSessionServer server(profile, privateKey());
    server.expectLogin(loginOf(profile)).send(server.loginAnswer(7, 50)).send("\x0f");
    // The length is given because the literal holds a zero byte, at which a plain conversion to
    // std::string would stop after two bytes.
    server.expect(std::string("\xa0\x02\x00\x01", 4)).pause();
    server.send(u8(0x32) + u8(1) + str("early")).pause();
    // The next extended opcode the server accepts is 5 with 'ping'. Had the client sent the
    // refused opcode 2 all the same, that would arrive first and fail this step.
    server.send(u8(0x32) + u8(0) + str("ignored")).expect(u8(0x32) + u8(5) + str("ping"));
    server.send(u8(0x32) + u8(5) + str("pong")).pause().close();
    loginTo(server, loginOf(profile));
    ASSERT_TRUE(pollLogicUntil([] { return g_game.isOnline(); }));
    // Drops the calls made during login, so that traceOf counts from zero.
    takeGameCallbacks();
    // The handler sits on the protocol object, which exists once the login has begun, and writes
    // into the same list that traceOf polls.
    run(R"(g_game.getProtocolGame().onExtendedOpcode = function(protocol, opcode, buffer)
             gameCallbacks[#gameCallbacks + 1] = 'extended ' .. opcode .. ' ' .. buffer
           end)");

    server.resume(); // an opcode other than 0 reaches the script before sending is enabled
    EXPECT_THAT(traceOf(1), ElementsAre("extended 1 early"));
    {
        LogLines log;
        run("g_game.getProtocolGame():sendExtendedOpcode(2, 'too soon')");
        EXPECT_TRUE(log.contains(
            "Unable to send extended opcode 2, extended opcodes are not enabled on this server."));
    }
    server.resume();
    // Opcode 0 leaves no entry in the callback list to wait for, so the wait is for the flag
    // itself.
    ASSERT_TRUE(pollLogicUntil([] { return g_game.getProtocolGame()->isExtendedOpcodesEnabled(); }));
    EXPECT_THAT(takeGameCallbacks(), IsEmpty()); // opcode 0 calls no script
    // This ping meets the server's pending expectation and so releases the pong.
    run("g_game.getProtocolGame():sendExtendedOpcode(5, 'ping')");
    EXPECT_THAT(traceOf(1), ElementsAre("extended 5 pong"));
    // Lets the server go from its last pause to closing. An empty string from driveToEnd means
    // that it met none but the expected messages.
    server.resume();
    EXPECT_EQ(driveToEnd(server), "");
}

} // namespace
