#pragma once

// The game-server protocol of one session: it connects, sends the world-name line and the login
// message (at once, or on the server's challenge), turns the frame's XTEA, compression and sequence
// numbers on by feature, hands every received message to the dispatcher and carries the client's
// messages through a gate that asks the bot-protection rule. g_game owns the session's protocol;
// scripts may make their own (ProtocolGame.create). Logic thread only.
// Split by topic: ProtocolGame.cpp (connection, the send gate, receiving), ProtocolGameLogin.cpp (the
// login message), ProtocolGameDispatch.cpp (the server-message loop, its table and the failure
// report), ProtocolGameParseLogin.cpp (the login-phase messages), ProtocolGameSend.cpp (client
// messages). Each further family of server messages adds its parsers in a ProtocolGameParse<Topic>.cpp
// with an add<Topic>Parsers that fills its rows, called where the table is built.
#include <array>
#include <client/declarations.h>
#include <client/session/GameTypes.h>
#include <framework/net/Protocol.h>
#include <initializer_list>
#include <string>

class ProtocolGame : public Protocol
{
public:
    ProtocolGame();
    ~ProtocolGame() override;

    // Keeps the six strings for the login message and connects.
    void login(const std::string& accountName, const std::string& accountPassword, const std::string& host, uint16 port,
               const std::string& characterName, const std::string& authenticatorToken, const std::string& sessionKey,
               const std::string& worldName);

    // The gate: dropped when the bot-protection rule refuses the call (the rule logs it).
    void send(const OutputMessagePtr& outputMessage, bool rawPacket = false) override;

    // --- the login (ProtocolGameLogin.cpp)

    // Builds the login message and sends it; XTEA, compression and sequence numbers go on after it.
    // Throws before sending anything when the message cannot be built (a block longer than the RSA
    // key among others). Neither the login nor the world-name line reaches a packet recorder.
    void sendLoginPacket(uint32 challengeTimestamp, uint8 challengeRandom);
    // "<world name>\n", raw.
    void sendWorldName();

    // --- client messages of the session (ProtocolGameSend.cpp)

    void sendEnterGame();
    void sendLogout();
    // Not gated: the bot-protection rule never holds a ping back.
    void sendPing();
    void sendPingBack();
    void sendNewPing(uint32 pingId, uint16 ping, uint16 fps);
    void sendChangeFightModes(Kav::FightModes fightMode, Kav::ChaseModes chaseMode, bool safeFight,
                              Kav::PVPModes pvpMode);
    void sendDebugReport(const std::string& a, const std::string& b, const std::string& c, const std::string& d);

    // --- the dispatcher (ProtocolGameDispatch.cpp)

    // Reads and handles every server message of the network message; a failure ends the message with
    // a logged report and a dump in "packet.log", never the connection.
    void parseMessage(const InputMessagePtr& msg);

    bool isGameStarted() const { return m_gameStarted; }
    bool isMapKnown() const { return m_mapKnown; }
    bool isExtendedOpcodesEnabled() const { return m_extendedOpcodesEnabled; }
    const LocalPlayerPtr& getLocalPlayer() const { return m_localPlayer; }
    uint32 getReceivedPacketsCount() const { return m_receivedPacketsCount; }
    uint32 getReceivedPacketsSize() const { return m_receivedPacketsSize; }

    ProtocolGamePtr asProtocolGame() { return ProtocolGamePtr(this); }

    // A parser reads its message's fields from the byte after the opcode.
    using Parser = void (ProtocolGame::*)(const InputMessagePtr&);
    using ParserTable = std::array<Parser, 256>;
    struct ParserRow
    {
        uint8 opcode;
        Parser parser;
    };

protected:
    void onConnect() override;
    void onRecv(const InputMessagePtr& inputMessage) override;
    void onError(const boost::system::error_code& error) override;

private:
    // --- the dispatch table (ProtocolGameDispatch.cpp)

    static const ParserTable& parsers();
    // Refuses an opcode that already has a parser: two families never claim the same message.
    static void addRows(ParserTable& table, std::initializer_list<ParserRow> rows);
    void dispatchOpcode(int opcode, const InputMessagePtr& msg);
    // The script's "onOpcode" field: true when it handled the opcode.
    bool offerToScript(int opcode, const InputMessagePtr& msg);
    void compileServerChunk(const InputMessagePtr& msg);

    // --- login-phase messages (ProtocolGameParseLogin.cpp)

    static void addLoginParsers(ParserTable& table);
    void parseLoginOrPendingGame(const InputMessagePtr& msg);
    void parseLogin(const InputMessagePtr& msg);
    void parseEnterGame(const InputMessagePtr& msg);
    void parseUpdateNeeded(const InputMessagePtr& msg);
    void parseLoginError(const InputMessagePtr& msg);
    void parseLoginAdvice(const InputMessagePtr& msg);
    void parseLoginWait(const InputMessagePtr& msg);
    void parseLoginToken(const InputMessagePtr& msg);
    // 0x1D and 0x1E: which is the ping and which its answer depends on feature 24.
    void parsePingOpcode(const InputMessagePtr& msg);
    void parsePingBackOpcode(const InputMessagePtr& msg);
    void parseChallenge(const InputMessagePtr& msg);
    void parseNewPingBack(const InputMessagePtr& msg);

    // --- the login (ProtocolGameLogin.cpp)

    // The login as onConnect and the challenge send it: a message that cannot be built is logged,
    // told to scripts ("onLoginError") and ends the connection.
    void sendLoginOrFail(uint32 challengeTimestamp, uint8 challengeRandom);
    void addLoginIdentity(OutputMessage& msg);
    void addDeviceBlock(OutputMessage& msg);
    // Pads the block that starts at `blockStart` to the key's size and encrypts it.
    static void encryptRsaBlock(OutputMessage& msg, uint32 blockStart);
    // Sends through the gate, kept out of the recorder.
    void sendSecret(const OutputMessagePtr& msg, bool raw);

    bool m_extendedOpcodesEnabled = false;
    bool m_gameStarted = false;
    bool m_mapKnown = false;
    bool m_firstRecv = true;
    std::string m_accountName;
    std::string m_accountPassword;
    std::string m_authenticatorToken;
    std::string m_sessionKey;
    std::string m_characterName;
    std::string m_worldName;
    LocalPlayerPtr m_localPlayer;
    uint32 m_receivedPacketsCount = 0;
    uint32 m_receivedPacketsSize = 0;
};
