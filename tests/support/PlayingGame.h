#pragma once

// g_game in a game, as the tests of the player's actions need it: online, with a living local player,
// over a protocol connected to a listener on 127.0.0.1 that stays quiet, so the game-action rule holds.
// What the protocol sends is recorded by its packet recorder (each message before framing, after the
// send gate) and read back as spaced upper-case hex. Needs the open Lua state; the session's protocol
// is disconnected and the record file removed with the object.
#include <cctype>
#include <client/session/Game.h>
#include <client/session/ProtocolGame.h>
#include <client/world/LocalPlayer.h>
#include <filesystem>
#include <framework/net/PacketRecorder.h>
#include <fstream>
#include <memory>
#include <string>
#include <support/GameTestState.h>
#include <support/LoopbackPeer.h>
#include <support/ProtocolTest.h>
#include <unistd.h>
#include <vector>

// The messages a packet recorder wrote to "records/<file>" after the first `taken`, each as spaced
// upper-case hex ("64 03 03"); `taken` moves past them.
inline std::vector<std::string> recordedMessages(const std::string& file, size_t& taken)
{
    std::ifstream in("records/" + file);
    std::vector<std::string> messages;
    std::string direction, millis, hex;
    for (size_t line = 0; in >> direction >> millis >> hex; ++line) {
        if (line < taken) continue;
        std::string spaced;
        for (size_t i = 0; i < hex.size(); i += 2)
            spaced += (i ? " " : "") + hex.substr(i, 2);
        for (char& c : spaced)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        messages.push_back(spaced);
    }
    taken += messages.size();
    return messages;
}

class PlayingGame
{
public:
    explicit PlayingGame(LocalPlayerPtr player = LocalPlayerPtr(new LocalPlayer))
        : m_player(std::move(player)), m_file("playing_game_" + std::to_string(getpid()))
    {
        m_protocol->connect("127.0.0.1", m_listener.port());
        m_connected = pollLogicUntil([&] { return m_protocol->isConnected(); });
        const PacketRecorderPtr recorder(new PacketRecorder(m_file));
        recorder->passOverOutput(); // the first message is not the login here
        m_protocol->setRecorder(recorder);
        GameTestState::setProtocol(g_game, m_protocol);
        m_player->setHealthPercent(100);
        GameTestState::setLocalPlayer(g_game, m_player);
        GameTestState::setOnline(g_game, true);
    }
    ~PlayingGame()
    {
        m_protocol->setRecorder(nullptr);
        m_protocol->disconnect();
        std::filesystem::remove("records/" + m_file);
    }
    PlayingGame(const PlayingGame&) = delete;
    PlayingGame& operator=(const PlayingGame&) = delete;

    bool connected() const { return m_connected; }
    // The server's side of the session's connection, to read the frames as they go out.
    PeerSocket acceptServerSide() { return m_listener.accept(); }
    const LocalPlayerPtr& player() const { return m_player; }

    // The messages sent since the previous call, each as spaced upper-case hex ("64 03 03").
    std::vector<std::string> sent()
    {
        return recordedMessages(m_file, m_taken);
    }

private:
    // A game protocol that stays quiet once connected: the game-action rule only asks for the connection.
    class QuietProtocol : public ProtocolGame
    {
    protected:
        void onConnect() override {}
    };

    LoopbackListener m_listener;
    ProtocolGamePtr m_protocol{new QuietProtocol};
    LocalPlayerPtr m_player;
    std::string m_file;
    bool m_connected = false;
    size_t m_taken = 0;
};
