#pragma once

// A game-server stand-in that plays whole sessions: the world-name line, the challenge, the login
// message (checked byte by byte, its RSA blocks decrypted with the test's private key), the switch to
// XTEA, compression and sequence numbers after the login, then scripted server messages and expected
// client messages (patterns that can leave key bytes, ping ids and the like open). Its codec is that of
// GameServer.h (zlib's adler32 and deflate, its own XTEA) plus OpenSSL's BN_mod_exp, all apart from the
// client's code. The frame layout follows the client's feature set, which the test hands in as a
// Profile and sets on g_game alike.
// The script plays to the first client on the stand-in's thread; the test polls the client meanwhile
// and reads the results (failure, recorded payloads) after finish().
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <support/GameServer.h>
#include <support/LoopbackPeer.h>
#include <thread>
#include <vector>

namespace standin {

// ---------------------------------------------------------------- payload pieces

inline std::string u8(uint32_t v)
{
    return le(v, 1);
}
inline std::string u16(uint32_t v)
{
    return le(v, 2);
}
inline std::string u32(uint32_t v)
{
    return le(v, 4);
}
// A U16 length and the bytes.
inline std::string str(const std::string& text)
{
    return u16(static_cast<uint32_t>(text.size())) + text;
}

// Bytes a client payload must hold; open positions match any byte.
class Pattern
{
public:
    Pattern() = default;
    Pattern(std::string bytes) : m_bytes(std::move(bytes)), m_open(m_bytes.size(), false) {}
    Pattern(const char* bytes) : Pattern(std::string(bytes)) {}
    static Pattern any(size_t count)
    {
        Pattern p(std::string(count, '\0'));
        p.m_open.assign(count, true);
        return p;
    }
    Pattern operator+(const Pattern& other) const
    {
        Pattern p = *this;
        p.m_bytes += other.m_bytes;
        p.m_open.insert(p.m_open.end(), other.m_open.begin(), other.m_open.end());
        return p;
    }
    bool matches(const std::string& payload) const
    {
        if (payload.size() != m_bytes.size()) return false;
        for (size_t i = 0; i < payload.size(); ++i)
            if (!m_open[i] && payload[i] != m_bytes[i]) return false;
        return true;
    }
    // Hex with "??" for the open bytes.
    std::string text() const;

private:
    std::string m_bytes;
    std::vector<bool> m_open;
};

// ---------------------------------------------------------------- the client's settings

struct Profile
{
    const char* name;
    int version;
    std::set<int> features;

    bool has(int feature) const { return features.count(feature) != 0; }
};

// What the login message must carry besides what the profile decides.
struct LoginExpectation
{
    std::string account;
    std::string password;
    std::string characterName;
    std::string worldName;
    std::string authenticatorToken;
    std::string sessionKey;
    int os = 21;
    uint32_t clientVersion = 0;
    uint16_t contentRevision = 0;
    // "" for "Kavex" and the build number.
    std::string extendedData;
    uint16_t buildNumber = 320;
};

// A raw private key: decimal n and d, as RsaTestKey holds them; with the primes p and q the
// decryption takes the faster way through the remainders.
struct RsaPrivateKey
{
    std::string n;
    std::string d;
    std::string p = {};
    std::string q = {};
};

// Raw RSA with the private key: the block as the client encrypted it, decrypted to the key's size.
std::string rsaDecrypt(const std::string& block, const RsaPrivateKey& key);

// ---------------------------------------------------------------- the codec's state

// How the frames of one direction are laid out at one point of the session.
struct FrameState
{
    bool big = false;
    bool checksum = false;
    bool sequence = false;
    std::optional<XteaKey> xtea;
    bool compress = false; // server to client: every payload deflated
    uint32_t sequenceNumber = 0;
};

// A client frame (size field included) taken apart: the payload, or "" with `error` set.
std::string decodeClientFrame(const std::string& frame, FrameState& state, std::string& error);

// Faults the stand-in can put into a frame on command.
enum class Fault
{
    Checksum,    // the checksum field off by one
    XteaLength,  // the enciphered part 3 bytes longer than a multiple of 8 (the checksum made to fit)
    CutMidFrame, // the frame's first half, then the connection closes
    FirstSize,   // the first message's size prefix one too large (feature 61)
};

// ---------------------------------------------------------------- the stand-in

class GameSessionServer
{
public:
    GameSessionServer(Profile profile, RsaPrivateKey key);
    ~GameSessionServer();
    GameSessionServer(const GameSessionServer&) = delete;
    GameSessionServer& operator=(const GameSessionServer&) = delete;

    uint16_t port() const { return m_listener.port(); }
    const Profile& profile() const { return m_profile; }

    // --- steps, played in order

    // Exactly these bytes, outside any frame (the world-name line).
    GameSessionServer& expectRaw(std::string bytes);
    // The next client frame's payload.
    GameSessionServer& expect(Pattern payload);
    // The next client frame whose payload matches, passing over frames that match `passedOver` (what
    // the client sends on its own clock, such as its pings).
    GameSessionServer& expectPassing(Pattern payload, Pattern passedOver);
    // The next client frame, kept as it came (rawFrames) and taken apart with the current state.
    GameSessionServer& expectFrame();
    // World-name line (feature 82), challenge (feature 3) and the login message; then the switch.
    GameSessionServer& expectLogin(const LoginExpectation& login, uint32_t challengeTimestamp = 0x5F3A1B2C,
                                   uint8_t challengeRandom = 0x7E);
    // The challenge message 0x1F alone, framed as the frames then stand.
    GameSessionServer& sendChallenge(uint32_t timestamp, uint8_t random);
    GameSessionServer& send(std::string payload);
    // Several server messages in one frame.
    GameSessionServer& sendMany(const std::vector<std::string>& payloads);
    GameSessionServer& sendRaw(std::string bytes);
    GameSessionServer& sendFaulty(std::string payload, Fault fault);
    // The first `bytes` bytes of the client payload recorded at `index` (payloads()), sent back: a
    // numbered ping's answer.
    GameSessionServer& echo(size_t bytes, size_t index);
    // Waits until the test calls resume (once per pause).
    GameSessionServer& pause();
    GameSessionServer& sleep(int ms);
    GameSessionServer& close();
    // The client closes the connection without sending anything more.
    GameSessionServer& expectClosed();

    // --- playing

    void start();
    // Steps played so far, and steps added so far (the index of the next one added).
    size_t played() const { return m_played.load(); }
    size_t stepCount() const { return m_steps.size(); }
    bool done() const { return m_done.load(); }
    void resume();
    // "" when every step passed, else what went wrong first. Joins the thread.
    std::string finish();

    // After finish: every client payload taken apart, in order (the login as decrypted), and the raw
    // frames of expectFrame.
    const std::vector<std::string>& payloads() const { return m_payloads; }
    const std::vector<std::string>& rawFrames() const { return m_rawFrames; }
    // The client's XTEA key from its login.
    const XteaKey& clientKey() const { return m_key; }

    // The login answer (0x17, or 0x0A without feature 35) of this profile.
    std::string loginAnswer(uint32_t playerId, uint16_t serverBeat, bool canReportBugs = true) const;

private:
    struct Session;
    using Step = std::function<std::string(Session&)>;

    GameSessionServer& add(Step step);
    std::string play();

    Profile m_profile;
    RsaPrivateKey m_rsa;
    LoopbackListener m_listener;
    std::vector<Step> m_steps;
    std::thread m_thread;
    std::atomic<size_t> m_played{0};
    std::atomic<bool> m_done{false};
    std::atomic<int> m_resumes{0};
    int m_pauses = 0;
    std::string m_failure;
    std::vector<std::string> m_payloads;
    std::vector<std::string> m_rawFrames;
    XteaKey m_key{};
};

} // namespace standin
