// The client's messages as they leave ProtocolGame: every sender's bytes under the features and
// protocol versions that change them, read back from the session's packet recorder (the message
// before framing, after the send gate), and the senders that refuse: talk too long, a feature that is
// off, extended opcodes not yet enabled, outfit extensions without their features, over-long strings.
#include <client/session/ProtocolGame.h>
#include <client/view/Outfit.h>
#include <filesystem>
#include <framework/net/PacketRecorder.h>
#include <functional>
#include <gmock/gmock.h>
#include <support/Errors.h>
#include <support/GameLuaTest.h>
#include <support/LogLines.h>
#include <support/PlayingGame.h>
#include <unistd.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// A protocol of g_game's whose sent messages are recorded to a file and read back as hex.
class ClientMessages : public GameLuaTest
{
protected:
    void SetUp() override
    {
        GameLuaTest::SetUp();
        // The process id keeps test processes that run side by side from writing to one another's
        // recording.
        m_file = "client_messages_" + std::to_string(getpid());
        const PacketRecorderPtr recorder(new PacketRecorder(m_file));
        recorder->passOverOutput(); // the first message is not the login here
        m_protocol->setRecorder(recorder);
    }
    void TearDown() override
    {
        // The recorder goes first, so that the protocol no longer writes to the file when it is
        // removed. It was created with a bare name, but its file lies in records/.
        m_protocol->setRecorder(nullptr);
        std::filesystem::remove("records/" + m_file);
        // g_game outlives the test, so features that a case switched on would otherwise change the
        // messages of later tests.
        g_game.resetFeatures();
        GameLuaTest::TearDown();
    }

    // The messages sent since the previous call, each as spaced upper-case hex ("64 03 03").
    std::vector<std::string> sent()
    {
        // m_taken remembers how far earlier calls have read; the file itself keeps growing through
        // the test.
        return recordedMessages(m_file, m_taken);
    }

    struct Case
    {
        const char* name;
        std::vector<int> features;
        int version;
        std::function<void(ProtocolGame&)> send;
        std::string bytes; // "" when nothing may be sent
    };
    void check(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Features would otherwise pile up down the table: "attack with sequence" turns on 32,
            // and the plain "follow" right after it must go out without a sequence number.
            g_game.resetFeatures();
            for (int feature : c.features)
                g_game.enableFeature(Kav::GameFeature(feature));
            g_game.setProtocolVersion(c.version);
            c.send(*m_protocol);
            // ElementsAre with one string asks for exactly one message, so a sender that sent its
            // bytes twice or in two parts fails here as well.
            if (!c.bytes.empty())
                EXPECT_THAT(sent(), ElementsAre(c.bytes));
            else
                EXPECT_TRUE(sent().empty());
        }
    }

    ProtocolGamePtr m_protocol{new ProtocolGame};
    std::string m_file;
    size_t m_taken = 0;
};

// The four coordinate bytes all differ, so a swapped axis or byte order shows at once: this
// position is written 34 12 78 56 07, low byte first.
const Position kPos(0x1234, 0x5678, 7);

TEST_F(ClientMessages, OpcodeOnlyMessages)
{
    using Sender = void (ProtocolGame::*)();
    // None of these senders takes an argument, so one member pointer type fits the whole table.
    // Each message must be its opcode byte and nothing more.
    const std::pair<Sender, const char*> senders[] = {
        {&ProtocolGame::sendEnterGame, "0F"},
        {&ProtocolGame::sendLogout, "14"},
        {&ProtocolGame::sendPing, "1D"},
        {&ProtocolGame::sendPingBack, "1E"},
        {&ProtocolGame::sendWalkNorth, "65"},
        {&ProtocolGame::sendWalkEast, "66"},
        {&ProtocolGame::sendWalkSouth, "67"},
        {&ProtocolGame::sendWalkWest, "68"},
        {&ProtocolGame::sendStop, "69"},
        {&ProtocolGame::sendWalkNorthEast, "6A"},
        {&ProtocolGame::sendWalkSouthEast, "6B"},
        {&ProtocolGame::sendWalkSouthWest, "6C"},
        {&ProtocolGame::sendWalkNorthWest, "6D"},
        {&ProtocolGame::sendTurnNorth, "6F"},
        {&ProtocolGame::sendTurnEast, "70"},
        {&ProtocolGame::sendTurnSouth, "71"},
        {&ProtocolGame::sendTurnWest, "72"},
        {&ProtocolGame::sendCloseNpcTrade, "7C"},
        {&ProtocolGame::sendAcceptTrade, "7F"},
        {&ProtocolGame::sendRejectTrade, "80"},
        {&ProtocolGame::sendRequestChannels, "97"},
        {&ProtocolGame::sendCancelRuleViolation, "9D"},
        {&ProtocolGame::sendCloseNpcChannel, "9E"},
        {&ProtocolGame::sendLeaveParty, "A7"},
        {&ProtocolGame::sendOpenOwnChannel, "AA"},
        {&ProtocolGame::sendCancelAttackAndFollow, "BE"},
        {&ProtocolGame::sendRequestOutfit, "D2"},
        {&ProtocolGame::sendCloseImbuingWindow, "D7"},
        {&ProtocolGame::sendPreyRequest, "ED"},
        {&ProtocolGame::sendRequestQuestLog, "F0"},
    };
    for (const auto& [sender, bytes] : senders) {
        (m_protocol.get()->*sender)();
        EXPECT_THAT(sent(), ElementsAre(bytes));
    }
}

// Walk codes run counter-clockwise from east: east 1, north-east 2, north 3, north-west 4, west 5,
// south-west 6, south 7, south-east 8.
TEST_F(ClientMessages, WalkingAndPositions)
{
    using D = Kav::Direction;
    // In the browse field cases x 0x12345 goes out as 45 23, y -1 as FF FF and z 0x10F as 0F: each
    // keeps only the low bits its field can hold. The same call without feature 58 must send
    // nothing, as must a range change without feature 30.
    check({
        {"auto walk north, east, south-west",
         {},
         860,
         [](ProtocolGame& p) {
             p.sendAutoWalk({D::North, D::East, D::SouthWest});
         },
         "64 03 03 01 06"},
        {"every walk code, and 0 for direction 8",
         {},
         860,
         [](ProtocolGame& p) {
             // The ninth step is not dropped: it counts towards the 09 and is sent as 00.
             p.sendAutoWalk({D::North, D::East, D::South, D::West, D::NorthEast, D::SouthEast, D::SouthWest,
                             D::NorthWest, D::InvalidDirection});
         },
         "64 09 03 01 07 05 02 08 06 04 00"},
        {"the count keeps its low byte",
         {},
         860,
         [](ProtocolGame& p) { p.sendAutoWalk(std::vector<Kav::Direction>(257, D::East)); },
         "64 01" +
             [] {
                 // 257 is 0x101, so the count byte is 01, yet all 257 steps still follow it.
                 std::string steps;
                 for (int i = 0; i < 257; ++i)
                     steps += " 01";
                 return steps;
             }()},
        {"walk with walk ids",
         {90},
         1281,
         [](ProtocolGame& p) {
             // The first two numbers are U32 and come before the position. After the byte 4 stands
             // a U16 count, 02 00, where the plain auto walk has a single byte. The steps use the
             // same codes, west 5 and north-west 4.
             p.sendNewWalk(0x01020304, 5, kPos, 4, {D::West, D::NorthWest});
         },
         "45 04 03 02 01 05 00 00 00 34 12 78 56 07 04 02 00 05 04"},
        {"positions keep their low bits",
         {},
         860,
         [](ProtocolGame& p) { p.sendBrowseField(Position(0x12345, -1, 0x10F)); },
         ""},
        {"browse field",
         {58},
         860,
         [](ProtocolGame& p) { p.sendBrowseField(Position(0x12345, -1, 0x10F)); },
         "CB 45 23 FF FF 0F"},
        {"aware range needs feature 30", {}, 860, [](ProtocolGame& p) { p.sendChangeMapAwareRange(19, 15); }, ""},
        {"aware range", {30}, 860, [](ProtocolGame& p) { p.sendChangeMapAwareRange(19, 15); }, "42 13 0F"},
    });
}

// Feature 108 widens item counts. 300 is 0x12C: as a U8 only 2C is left, as a U16 it is 2C 01.
// Use, rotate, wrap and look name their thing by position, U16 id and one further byte, while a
// creature is named by its U32 id alone.
TEST_F(ClientMessages, ThingsAndContainers)
{
    // In a move the count stands last, after the target position, so 1000 ends the message with E8
    // 03 where 5 ends it with a single 05. Strings go out as a U16 length and then their bytes: hi
    // is 02 00 68 69.
    check({
        {"equip, U8 count", {}, 860, [](ProtocolGame& p) { p.sendEquipItem(0x0BB8, 300); }, "77 B8 0B 2C"},
        {"equip, U16 count", {108}, 1281, [](ProtocolGame& p) { p.sendEquipItem(0x0BB8, 300); }, "77 B8 0B 2C 01"},
        {"move",
         {},
         860,
         [](ProtocolGame& p) { p.sendMove(kPos, 0x0C, 2, Position(1, 2, 3), 5); },
         "78 34 12 78 56 07 0C 00 02 01 00 02 00 03 05"},
        {"move, U16 count",
         {108},
         1281,
         [](ProtocolGame& p) { p.sendMove(kPos, 0x0C, 2, Position(1, 2, 3), 1000); },
         "78 34 12 78 56 07 0C 00 02 01 00 02 00 03 E8 03"},
        {"use", {}, 860, [](ProtocolGame& p) { p.sendUseItem(kPos, 0x0102, 1, 9); }, "82 34 12 78 56 07 02 01 01 09"},
        {"use with",
         {},
         860,
         [](ProtocolGame& p) { p.sendUseItemWith(kPos, 0x0102, 1, Position(1, 2, 3), 0x63, 4); },
         "83 34 12 78 56 07 02 01 01 01 00 02 00 03 63 00 04"},
        {"use on creature",
         {},
         860,
         [](ProtocolGame& p) { p.sendUseOnCreature(kPos, 0x0102, 1, 0x10000001); },
         "84 34 12 78 56 07 02 01 01 01 00 00 10"},
        {"rotate", {}, 860, [](ProtocolGame& p) { p.sendRotateItem(kPos, 0x0102, 3); }, "85 34 12 78 56 07 02 01 03"},
        {"wrap", {}, 860, [](ProtocolGame& p) { p.sendWrapItem(kPos, 0x0102, 3); }, "8B 34 12 78 56 07 02 01 03"},
        {"look", {}, 860, [](ProtocolGame& p) { p.sendLook(kPos, 0x0102, 3); }, "8C 34 12 78 56 07 02 01 03"},
        {"look at a creature", {}, 860, [](ProtocolGame& p) { p.sendLookCreature(0x40000002); }, "8D 02 00 00 40"},
        {"close container", {}, 860, [](ProtocolGame& p) { p.sendCloseContainer(3); }, "87 03"},
        {"open parent", {}, 860, [](ProtocolGame& p) { p.sendOpenParentContainer(3); }, "88 03"},
        {"refresh", {}, 860, [](ProtocolGame& p) { p.sendRefreshContainer(3); }, "CA 03"},
        {"seek needs feature 40", {}, 860, [](ProtocolGame& p) { p.sendSeekInContainer(3, 20); }, ""},
        {"seek", {40}, 1098, [](ProtocolGame& p) { p.sendSeekInContainer(3, 0x0120); }, "CC 03 20 01"},
        {"edit text", {}, 860, [](ProtocolGame& p) { p.sendEditText(7, "hi"); }, "89 07 00 00 00 02 00 68 69"},
        {"edit list", {}, 860, [](ProtocolGame& p) { p.sendEditList(1, 7, "hi"); }, "8A 01 07 00 00 00 02 00 68 69"},
        {"item information", {}, 1098, [](ProtocolGame& p) { p.sendRequestItemInfo(2, 0x0BB8, 1); }, "F3 02 B8 0B 01"},
    });
}

// The two sell cases look alike at the end for different reasons. Without feature 39 the amount
// 300 is cut to 2C, and the 01 after it is the flag, true. With the feature 2C 01 is the whole
// amount, and the 00 after it is the flag, false.
TEST_F(ClientMessages, Trading)
{
    // Inspecting widens its count with feature 108 on, selling its amount with 39. Buying 100
    // gives 64 and then the two flags in argument order, 01 and 00.
    check({
        {"inspect, U8 count", {}, 860, [](ProtocolGame& p) { p.sendInspectNpcTrade(0x0BB8, 2); }, "79 B8 0B 02"},
        {"inspect, U16 count",
         {108},
         1281,
         [](ProtocolGame& p) { p.sendInspectNpcTrade(0x0BB8, 2); },
         "79 B8 0B 02 00"},
        {"buy", {}, 860, [](ProtocolGame& p) { p.sendBuyItem(0x0BB8, 1, 100, true, false); }, "7A B8 0B 01 64 01 00"},
        {"sell, U8 amount",
         {},
         860,
         [](ProtocolGame& p) { p.sendSellItem(0x0BB8, 1, 300, true); },
         "7B B8 0B 01 2C 01"},
        {"sell, U16 amount",
         {39},
         1098,
         [](ProtocolGame& p) { p.sendSellItem(0x0BB8, 1, 300, false); },
         "7B B8 0B 01 2C 01 00"},
        {"request trade",
         {},
         860,
         [](ProtocolGame& p) { p.sendRequestTrade(kPos, 0x0102, 1, 0x10000001); },
         "7D 34 12 78 56 07 02 01 01 01 00 00 10"},
        {"inspect trade", {}, 860, [](ProtocolGame& p) { p.sendInspectTrade(true, 4); }, "7E 01 04"},
    });
}

TEST_F(ClientMessages, TalkAndChannels)
{
    // Version 860's server bytes: mode 1 is 1, mode 5 is 6, mode 7 is 7, mode 9 has none.
    using M = Kav::MessageMode;
    const auto talk = [](int mode) {
        // Every mode gets the same channel, receiver, place and facing, so the fields that appear
        // are the mode's own choice, or feature 90's. Channel 0x10009 does not fit its U16 and
        // leaves as 09 00.
        return [mode](ProtocolGame& p) { p.sendTalk(M(mode), 0x10009, "Bob", "hi", kPos, Kav::SouthWest); };
    };
    // A mode without a server byte is still sent, as FF. Feature 90 appends the position and the
    // facing; south-west is 05 there, although a walk step to the south-west is 06. Empty text
    // sends nothing, and 255 bytes is the longest text accepted: RefusalsAreLoggedAndSendNothing
    // shows 256 being refused.
    check({
        {"mode 1 names nothing", {}, 860, talk(1), "96 01 02 00 68 69"},
        {"mode 5 names the receiver", {}, 860, talk(5), "96 06 03 00 42 6F 62 02 00 68 69"},
        {"mode 7 names the channel", {}, 860, talk(7), "96 07 09 00 02 00 68 69"},
        {"a mode without a server byte", {}, 860, talk(9), "96 FF 02 00 68 69"},
        {"feature 90 adds the place and facing", {90}, 860, talk(1), "96 01 02 00 68 69 34 12 78 56 07 05"},
        {"empty text", {}, 860, [](ProtocolGame& p) { p.sendTalk(M(1), 0, "", "", kPos, Kav::North); }, ""},
        {"255 bytes",
         {},
         860,
         [](ProtocolGame& p) { p.sendTalk(M(1), 0, "", std::string(255, 'a'), kPos, Kav::North); },
         "96 01 FF 00" +
             [] {
                 std::string text;
                 for (int i = 0; i < 255; ++i)
                     text += " 61";
                 return text;
             }()},
        {"join", {}, 860, [](ProtocolGame& p) { p.sendJoinChannel(0x0102); }, "98 02 01"},
        {"leave", {}, 860, [](ProtocolGame& p) { p.sendLeaveChannel(0x0102); }, "99 02 01"},
        {"private channel", {}, 860, [](ProtocolGame& p) { p.sendOpenPrivateChannel("Bob"); }, "9A 03 00 42 6F 62"},
        {"open rule violation", {}, 860, [](ProtocolGame& p) { p.sendOpenRuleViolation("Bob"); }, "9B 03 00 42 6F 62"},
        {"close rule violation",
         {},
         860,
         [](ProtocolGame& p) { p.sendCloseRuleViolation("Bob"); },
         "9C 03 00 42 6F 62"},
        {"invite", {}, 860, [](ProtocolGame& p) { p.sendInviteToOwnChannel("Bob"); }, "AB 03 00 42 6F 62"},
        {"exclude", {}, 860, [](ProtocolGame& p) { p.sendExcludeFromOwnChannel("Bob"); }, "AC 03 00 42 6F 62"},
    });
}

// Feature 32 appends the sequence number as a U32 to attack and follow; without it the 9 passed in
// is dropped. Following creature 0 is still a message, with four zero bytes as the id.
TEST_F(ClientMessages, CombatPartyVipsAndReports)
{
    // Two version limits are pinned from both sides: share experience loses its trailing 00 at
    // 910, and a bug report gains the byte 03 only above 1000. An empty string in a debug report
    // still writes its length, 00 00, so the string after it stays in place.
    check({
        {"attack", {}, 860, [](ProtocolGame& p) { p.sendAttack(0x10000001, 9); }, "A1 01 00 00 10"},
        {"attack with sequence",
         {32},
         860,
         [](ProtocolGame& p) { p.sendAttack(0x10000001, 9); },
         "A1 01 00 00 10 09 00 00 00"},
        {"follow", {}, 860, [](ProtocolGame& p) { p.sendFollow(0, 9); }, "A2 00 00 00 00"},
        {"follow with sequence", {32}, 860, [](ProtocolGame& p) { p.sendFollow(0, 9); }, "A2 00 00 00 00 09 00 00 00"},
        {"invite", {}, 860, [](ProtocolGame& p) { p.sendInviteToParty(5); }, "A3 05 00 00 00"},
        {"join", {}, 860, [](ProtocolGame& p) { p.sendJoinParty(5); }, "A4 05 00 00 00"},
        {"revoke", {}, 860, [](ProtocolGame& p) { p.sendRevokeInvitation(5); }, "A5 05 00 00 00"},
        {"pass leadership", {}, 860, [](ProtocolGame& p) { p.sendPassLeadership(5); }, "A6 05 00 00 00"},
        {"share experience at 909", {}, 909, [](ProtocolGame& p) { p.sendShareExperience(true); }, "A8 01 00"},
        {"share experience at 910", {}, 910, [](ProtocolGame& p) { p.sendShareExperience(true); }, "A8 01"},
        {"add VIP", {}, 860, [](ProtocolGame& p) { p.sendAddVip("Bob"); }, "DC 03 00 42 6F 62"},
        {"remove VIP", {}, 860, [](ProtocolGame& p) { p.sendRemoveVip(5); }, "DD 05 00 00 00"},
        {"edit VIP",
         {},
         1098,
         [](ProtocolGame& p) { p.sendEditVip(5, "ok", 3, true); },
         "DE 05 00 00 00 02 00 6F 6B 03 00 00 00 01"},
        {"bug report at 1000", {}, 1000, [](ProtocolGame& p) { p.sendBugReport("x"); }, "E6 01 00 78"},
        {"bug report above 1000", {}, 1001, [](ProtocolGame& p) { p.sendBugReport("x"); }, "E6 03 01 00 78"},
        {"rule violation",
         {},
         860,
         [](ProtocolGame& p) { p.sendRuleViolation("Bob", 4, 2, "c", "s", 0x0102, true); },
         "E7 03 00 42 6F 62 04 02 01 00 63 01 00 73 02 01 01"},
        {"debug report",
         {},
         860,
         [](ProtocolGame& p) { p.sendDebugReport("a", "b", "", "d"); },
         "E8 01 00 61 01 00 62 00 00 01 00 64"},
        {"new ping", {}, 1098, [](ProtocolGame& p) { p.sendNewPing(7, 0x0102, 60); }, "40 07 00 00 00 02 01 3C 00"},
        {"fight modes",
         {},
         860,
         [](ProtocolGame& p) {
             // PVP mode 2 is passed in but must not appear in the bytes, since feature 50 is off.
             p.sendChangeFightModes(Kav::FightModes(1), Kav::ChaseModes(1), true, Kav::PVPModes(2));
         },
         "A0 01 01 01"},
        {"fight modes with PVP",
         {50},
         1098,
         [](ProtocolGame& p) {
             p.sendChangeFightModes(Kav::FightModes(1), Kav::ChaseModes(0), false, Kav::PVPModes(2));
         },
         "A0 01 00 00 02"},
    });
}

TEST_F(ClientMessages, OutfitsAndWindows)
{
    // One outfit with all these parts set serves every case, so a part missing from the bytes was
    // left out because of the features or version, not for want of a value.
    Outfit outfit;
    outfit.setId(0x0180);
    outfit.setHead(1);
    outfit.setBody(2);
    outfit.setLegs(3);
    outfit.setFeet(4);
    outfit.setAddons(3);
    outfit.setMount(0x0170);
    outfit.setWings(5);
    outfit.setAura(6);
    outfit.setBirds(7);
    outfit.setShader("glow");
    outfit.setHealthBar(8);
    outfit.setManaBar(9);
    const auto change = [outfit](ProtocolGame& p) { p.sendChangeOutfit(outfit); };
    // With every extension on, seven bytes leave for these six numbers: 01, FF, 02, FF, 03, FF,
    // 04, where -1 is written as FF. The FF between 02 and 03 stands for none of the arguments; it
    // is the last of the three bytes that feature 104 adds.
    const auto extensions = [](ProtocolGame& p) { p.sendOutfitExtensionStatus(1, -1, 2, 3, -1, 4); };
    // Look type 0x0180 is cut to 80 as a U8 and is 80 01 with feature 42. With feature 89 a 00
    // precedes it at 1220, but not yet at 1219. For prey, actions 2 and 5 write the option as one
    // byte, action 4 writes 0x0305 as 05 03, and action 0 leaves it out. 258 is 0x102, so its low
    // byte is 02; -252 plus 256 is 4.
    check({
        {"outfit, U8 look type", {}, 860, change, "D3 80 01 02 03 04"},
        {"outfit with addons and mount", {42, 44, 12}, 1098, change, "D3 80 01 01 02 03 04 03 70 01"},
        {"outfit of the newest generation",
         {89, 42, 44, 12, 104, 106, 113},
         1220,
         change,
         "D3 00 80 01 01 02 03 04 03 70 01 05 00 06 00 07 00 04 00 67 6C 6F 77 08 00 09 00"},
        {"feature 89 at 1219 has no lead byte", {89, 42}, 1219, change, "D3 80 01 01 02 03 04"},
        {"mount on, features 12 and 104",
         {12, 104},
         1098,
         [](ProtocolGame& p) { p.sendOutfitExtensionStatus(1, -1, -1, -1, -1, -1); },
         "D4 01 FF FF FF"},
        {"every extension", {12, 104, 106, 113}, 1281, extensions, "D4 01 FF 02 FF 03 FF 04"},
        {"shaders alone", {106}, 1281, extensions, "D4 03"},
        {"apply imbuement",
         {},
         1098,
         [](ProtocolGame& p) { p.sendApplyImbuement(1, 0x01020304, true); },
         "D5 01 04 03 02 01 01"},
        {"clear imbuement", {}, 1098, [](ProtocolGame& p) { p.sendClearImbuement(2); }, "D6 02"},
        {"prey, action 2", {}, 1098, [](ProtocolGame& p) { p.sendPreyAction(1, 2, 0x0305); }, "EB 01 02 05"},
        {"prey, action 5", {}, 1098, [](ProtocolGame& p) { p.sendPreyAction(1, 5, 3); }, "EB 01 05 03"},
        {"prey, action 4", {}, 1098, [](ProtocolGame& p) { p.sendPreyAction(1, 4, 0x0305); }, "EB 01 04 05 03"},
        {"prey, action 0", {}, 1098, [](ProtocolGame& p) { p.sendPreyAction(1, 0, 0x0305); }, "EB 01 00"},
        // The option follows the action byte the server reads, not the number the script passed.
        {"prey, action 258 goes as action 2",
         {},
         1098,
         [](ProtocolGame& p) { p.sendPreyAction(1, 258, 3); },
         "EB 01 02 03"},
        {"prey, action -252 goes as action 4",
         {},
         1098,
         [](ProtocolGame& p) { p.sendPreyAction(1, -252, 0x0305); },
         "EB 01 04 05 03"},
        {"quest line", {}, 1098, [](ProtocolGame& p) { p.sendRequestQuestLine(0x0102); }, "F1 02 01"},
        {"modal dialog answer",
         {},
         1098,
         [](ProtocolGame& p) { p.sendAnswerModalDialog(7, 1, 2); },
         "F9 07 00 00 00 01 02"},
    });
}

TEST_F(ClientMessages, Store)
{
    // The two history page cases have the same length but divide it differently: at 1097 page 2 is
    // a U32 and 20 a byte, at 1096 page 2 is a U16 and 20 a U32. Of the product types 0, 1 and 2
    // only 1 carries the name, and 257, which is 0x101, counts as 1. Feature 75 puts the service
    // type right after the opcode.
    check({
        {"transfer coins",
         {},
         1098,
         [](ProtocolGame& p) { p.sendTransferCoins("Bob", 0x0102); },
         "EF 03 00 42 6F 62 02 01"},
        {"open store", {}, 1098, [](ProtocolGame& p) { p.sendOpenStore(2); }, "FA"},
        {"open store with service type", {75}, 1098, [](ProtocolGame& p) { p.sendOpenStore(2); }, "FA 02"},
        {"offers", {}, 1098, [](ProtocolGame& p) { p.sendRequestStoreOffers(2, "c"); }, "FB 01 00 63"},
        {"offers with service type",
         {75},
         1098,
         [](ProtocolGame& p) { p.sendRequestStoreOffers(2, "c"); },
         "FB 02 01 00 63"},
        {"buy, product type 0",
         {},
         1098,
         [](ProtocolGame& p) { p.sendBuyStoreOffer(9, 0, "Name"); },
         "FC 09 00 00 00 00"},
        {"buy, product type 1",
         {},
         1098,
         [](ProtocolGame& p) { p.sendBuyStoreOffer(9, 1, "N"); },
         "FC 09 00 00 00 01 01 00 4E"},
        {"buy, product type 2", {}, 1098, [](ProtocolGame& p) { p.sendBuyStoreOffer(9, 2, "N"); }, "FC 09 00 00 00 02"},
        // The name follows the type byte the server reads, not the number the script passed.
        {"buy, product type 257 goes as type 1",
         {},
         1098,
         [](ProtocolGame& p) { p.sendBuyStoreOffer(9, 257, "N"); },
         "FC 09 00 00 00 01 01 00 4E"},
        {"history", {}, 1098, [](ProtocolGame& p) { p.sendOpenTransactionHistory(20); }, "FD 14"},
        {"history page at 1097",
         {},
         1097,
         [](ProtocolGame& p) { p.sendRequestTransactionHistory(2, 20); },
         "FE 02 00 00 00 14"},
        {"history page at 1096",
         {},
         1096,
         [](ProtocolGame& p) { p.sendRequestTransactionHistory(2, 20); },
         "FE 02 00 14 00 00 00"},
    });
}

TEST_F(ClientMessages, RefusalsAreLoggedAndSendNothing)
{
    // The test switches no feature on, which is what the refusal of the outfit extensions depends
    // on.
    g_game.setProtocolVersion(1098);
    LogLines log;
    m_protocol->sendTalk(Kav::MessageMode(1), 0, "", std::string(256, 'a'), kPos, Kav::North);
    m_protocol->sendExtendedOpcode(7, "x");
    m_protocol->sendOutfitExtensionStatus(1, 1, 1, 1, 1, 1);
    EXPECT_TRUE(sent().empty());
    EXPECT_THAT(log.firstLines(),
                ElementsAre(HasSubstr("message too large"),
                            "ERROR: Unable to send extended opcode 7, extended opcodes are not enabled on this server.",
                            "ERROR: ProtocolGame::sendOutfitExtensionStatus does not support the current protocol."));
    // The sender's name is looked for in the entry as a whole, apart from the check on how the
    // entry begins.
    EXPECT_THAT(log.lines()[0], HasSubstr("ProtocolGame::sendTalk"));

    // A string over 65535 bytes throws to the caller; a script sees it as its error.
    EXPECT_EQ(thrownMessage([&] { m_protocol->sendAddVip(std::string(65536, 'a')); }), "string length > 65535");
    // The length goes out as a U16, so 65536 is the first that does not fit. The throw comes
    // before anything is sent, so no half-built message reaches the recorder.
    EXPECT_TRUE(sent().empty());
}

TEST_F(ClientMessages, ScriptsWritePositionsAndExtendedOpcodesLeaveTheGateArmed)
{
    // In the check below, x 0x11234 loses its top bit and is written 3412, then come 7856 and 07,
    // with no opcode or length in front. The parentheses around the Lua gsub keep only its first
    // result, the string, and drop the number of replacements.
    g_game.setProtocolVersion(1098);
    // Scripts build messages of their own with the protocol's position writer.
    EXPECT_EQ(eval("local m = OutputMessage.create() "
                   "ProtocolGame.create():addPosition(m, {x = 0x11234, y = 0x5678, z = 7}) "
                   "return (m:getBuffer():gsub('.', function(c) return string.format('%02X', c:byte()) end))"),
              "3412785607");

    // Refused or not, an extended opcode leaves the bot-protection rule armed.
    EXPECT_FALSE(std::get<3>(GameTestState::sessionFields(g_game)));
    // The script makes a protocol of its own, apart from m_protocol. Nothing here has enabled
    // extended opcodes, so this is the refused case.
    run("protocol = ProtocolGame.create() protocol:sendExtendedOpcode(3, 'x')");
    // The same field was false just before, so the refused call alone has set it.
    EXPECT_TRUE(std::get<3>(GameTestState::sessionFields(g_game)));
}

} // namespace
