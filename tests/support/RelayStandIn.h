#pragma once

// Relay server stand-ins for the relay tests, built apart from the client's code. A RelayNetwork runs
// on an asio thread of its own and stands behind any number of relays (RelayStandIn), each listening
// on 127.0.0.1 at an ephemeral port and keeping its latest client.
// A relay records every frame its clients send, answers pings (or holds the pongs back), and sends
// whatever frames or raw bytes a test asks for. The network carries the sessions that clients open:
// data frames that arrive over any relay are taken in order, each number once, acknowledgements
// forget what the network has sent; what the game server sends goes back as data frames numbered by
// the network, over every relay whose client has opened the session (a relay opened later first gets
// every frame not yet acknowledged), each relay dropping, duplicating or swapping frames as its faults
// say. With forwarding on, a session goes to the game server on 127.0.0.1 at the session's port; the
// server's closing ends the session on every relay, and the session leaves the server once no client
// has it open (closed by a close-session frame or by the client's connection ending).
// Every call blocks until the stand-in's thread has done it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace standin {

// One relay frame: what a client sent a relay stand-in.
struct RelayFrame
{
    uint32_t sessionId = 0;
    uint32_t packetNumber = 0;
    uint32_t third = 0; // acknowledgement, client instance id or port
    std::string payload;
    int connection = 0; // which client of the relay sent it: 1 for the first
};

// length | session id | packet number | third field | payload, all little-endian.
std::string relayFrame(uint32_t sessionId, uint32_t packetNumber, uint32_t third, const std::string& payload = {});

// What a relay does to the data frames it sends to its client.
struct RelayFaults
{
    std::set<uint32_t> drop; // these packet numbers never go out over this relay
    bool duplicate = false;  // each frame twice
    bool reorder = false;    // frames in swapped pairs: 2, 1, 4, 3
};

class RelayNetwork
{
public:
    RelayNetwork();
    ~RelayNetwork();
    RelayNetwork(const RelayNetwork&) = delete;
    RelayNetwork& operator=(const RelayNetwork&) = delete;

    // Sessions opened from now on go to the game server at their port, which sends game frames with a
    // size field of `sizeWidth` bytes (4: big packets).
    void forwardToServers(bool forward, size_t sizeWidth = 2);
    // As if the game server had sent this game frame on the session; nothing for a session that no
    // client has opened.
    void serverSends(uint32_t sessionId, const std::string& gameFrame);
    // The game frames the session's clients sent, in order and each once, as the server gets them.
    std::vector<std::string> delivered(uint32_t sessionId) const;

private:
    friend class RelayStandIn;
    struct Relay;
    struct Peer;
    struct Session;

    // Runs `work` on the stand-in's thread and waits for it.
    void run(const std::function<void()>& work) const;
    void accept(const std::shared_ptr<Relay>& relay);
    void readFrame(const std::shared_ptr<Relay>& relay, const std::shared_ptr<Peer>& client);
    void onFrame(Relay& relay, Peer& client, RelayFrame frame);
    void onOpen(Relay& relay, Peer& client, uint32_t sessionId, uint16_t port);
    void onData(const RelayFrame& frame);
    void sendFromServer(uint32_t sessionId, const std::string& gameFrame);
    void sendData(Relay& relay, uint32_t packetNumber, const std::string& frame);
    void connectServer(uint32_t sessionId, const std::shared_ptr<Session>& session);
    void readServer(uint32_t sessionId, const std::shared_ptr<Session>& session);
    void endSession(uint32_t sessionId);
    void closeUnused(uint32_t sessionId);

    struct Loop;
    std::unique_ptr<Loop> m_loop;
};

class RelayStandIn
{
public:
    // With a network of its own, or beside other relays of one network.
    RelayStandIn();
    explicit RelayStandIn(std::shared_ptr<RelayNetwork> network);
    ~RelayStandIn();
    RelayStandIn(const RelayStandIn&) = delete;
    RelayStandIn& operator=(const RelayStandIn&) = delete;

    RelayNetwork& network() const { return *m_network; }
    std::shared_ptr<RelayNetwork> sharedNetwork() const { return m_network; }
    uint16_t port() const { return m_port; }

    // On the current client. Holding keeps pings unanswered; releasing answers the ones held so far,
    // and only those.
    void holdPongs(bool hold);
    void releasePongs();
    void setFaults(const RelayFaults& faults);
    void send(const std::string& bytes);
    void endSession(uint32_t sessionId);
    void closeClient();

    std::vector<RelayFrame> frames() const;
    std::vector<RelayFrame> pings() const;
    // Frames received so far, without copying them.
    size_t frameCount() const;
    // Clients accepted so far.
    int connections() const;
    // Whether the latest client is still connected (false once it has closed).
    bool clientOpen() const;

private:
    std::shared_ptr<RelayNetwork> m_network;
    std::shared_ptr<RelayNetwork::Relay> m_relay;
    uint16_t m_port = 0;
};

// Evaluates `condition` every millisecond until it holds or the limit passes.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10));

} // namespace standin
