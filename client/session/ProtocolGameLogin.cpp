// The login message and the world-name line. The login's first block (and the device block) go under
// RSA with feature 63; a block the key cannot hold is refused before anything is sent, because raw
// RSA over its last bytes would leave the XTEA key and the credentials in the clear.
#include <algorithm>
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <client/session/ProtocolGame.h>
#include <framework/app/GraphicalApplication.h>
#include <framework/net/OutputMessage.h>
#include <framework/platform/Platform.h>
#include <framework/resources/Crypt.h>
#include <framework/scripting/LuaFieldCalls.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Device-block limits.
constexpr size_t kDeviceNameBytes = 20;
constexpr size_t kMaxMacAddresses = 4;
constexpr double kBytesPerMiB = 1048576.0;
// How long a read of the machine's facts serves later logins without a new read.
constexpr std::chrono::seconds kDeviceFactsLifetime{60};

// "3.2" gives 320, "3.21" 321, "3" 3: the first word without its dots, a "0" appended when two
// characters remain, then its leading digits.
uint16 buildNumber(const std::string& version)
{
    std::string word = version.substr(0, version.find(' '));
    word.erase(std::remove(word.begin(), word.end(), '.'), word.end());
    if (word.size() == 2) word += '0';
    uint64 number = 0;
    for (char c : word) {
        if (c < '0' || c > '9') break;
        number = std::min<uint64>(number * 10 + static_cast<uint64>(c - '0'), UINT32_MAX);
    }
    return static_cast<uint16>(number);
}

// The account text as the number older servers take: 0 unless the whole text is a decimal that fits
// 32 bits.
uint32 accountNumber(const std::string& account)
{
    if (account.empty()) return 0;
    uint64 number = 0;
    for (char c : account) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + static_cast<uint64>(c - '0');
        if (number > UINT32_MAX) return 0;
    }
    return static_cast<uint32>(number);
}

} // namespace

void ProtocolGame::sendWorldName()
{
    const OutputMessagePtr msg(new OutputMessage);
    msg->addRawString(m_worldName + "\n");
    sendSecret(msg, true);
}

void ProtocolGame::sendLoginPacket(uint32 challengeTimestamp, uint8 challengeRandom)
{
    const OutputMessagePtr msg(new OutputMessage);
    msg->addU8(0x0A);
    msg->addU16(static_cast<uint16>(g_game.getOs()));
    msg->addU16(static_cast<uint16>(g_game.getCustomProtocolVersion()));
    if (g_game.getFeature(Kav::GameClientVersion)) msg->addU32(static_cast<uint32>(g_game.getClientVersion()));
    if (g_game.getFeature(Kav::GameNewestGeneration) && g_game.getProtocolVersion() > 1239)
        msg->addString(std::to_string(g_game.getClientVersion()));
    if (g_game.getFeature(Kav::GameContentRevision)) msg->addU16(g_things.getContentRevision());
    if (g_game.getFeature(Kav::GamePreviewState)) msg->addU8(0);

    const uint32 blockStart = msg->getMessageSize();
    msg->addU8(0); // the decrypted block starts with 0
    const bool encrypted = g_game.getFeature(Kav::GameLoginPacketEncryption);
    if (encrypted) {
        generateXteaKey();
        for (uint32 word : getXteaKey())
            msg->addU32(word);
        msg->addU8(0);
    }
    if (g_game.getFeature(Kav::GameSessionKey)) {
        msg->addString(m_sessionKey);
        msg->addString(m_characterName);
    } else {
        if (g_game.getFeature(Kav::GameAccountNames))
            msg->addString(m_accountName);
        else
            msg->addU32(accountNumber(m_accountName));
        msg->addString(m_characterName);
        msg->addString(m_accountPassword);
        if (g_game.getFeature(Kav::GameAuthenticator)) msg->addString(m_authenticatorToken);
    }
    if (g_game.getFeature(Kav::GameChallengeOnLogin)) {
        msg->addU32(challengeTimestamp);
        msg->addU8(challengeRandom);
    }
    addLoginIdentity(*msg);
    if (encrypted) encryptRsaBlock(*msg, blockStart);
    if (g_game.getFeature(Kav::GameLoginDeviceInfo)) addDeviceBlock(*msg);

    if (g_game.getFeature(Kav::GameProtocolChecksum)) enableChecksum();
    sendSecret(msg, false);

    if (encrypted) enableXteaEncryption();
    if (g_game.getFeature(Kav::GameCompression)) m_compression = true;
    if (g_game.getFeature(Kav::GameSequencedPackets)) {
        m_sequencedPackets = true;
        // The 4-byte field after the size counts in the received header only with the checksum flag.
        m_checksumEnabled = true;
    }
}

// The script's "getLoginExtendedData" alone when it gives a text, else "Kavex" and the build number.
void ProtocolGame::addLoginIdentity(OutputMessage& msg)
{
    std::string extended;
    if (const int count = invokeField("getLoginExtendedData"); count > 0) {
        struct PopResults
        {
            int count;
            ~PopResults() { g_lua.pop(count); }
        } pop{count};
        extended = g_lua.readValue<std::string>(-count);
    }
    if (!extended.empty()) {
        msg.addString(extended);
        return;
    }
    msg.addString("Kavex");
    msg.addU16(buildNumber(g_app.getVersion()));
}

// ---------------------------------------------------------------- the device block

struct ProtocolGame::DeviceFacts
{
    std::string userName;
    std::string cpuName;
    double memoryBytes = 0;
    std::vector<std::string> macAddresses;
};

// The newest complete read and the read in flight, for the process: the machine's facts do not wait
// for the login, which waits only for the process's first read.
struct ProtocolGame::DeviceFactsRead
{
    std::optional<DeviceFacts> last;
    std::future<DeviceFacts> reading; // waits for its thread when dropped unread
    std::chrono::steady_clock::time_point started; // of the newest read
};

ProtocolGame::DeviceFactsRead& ProtocolGame::deviceFactsRead()
{
    static DeviceFactsRead read;
    return read;
}

// Reads only files and system calls, so it may run off the logic thread.
ProtocolGame::DeviceFacts ProtocolGame::readDeviceFacts()
{
    return {g_platform.getUserName(), g_platform.getCPUName(), g_platform.getTotalSystemMemory(),
            g_platform.getMacAddresses()};
}

// A login starts a read unless one runs or the newest is recent, so that a changed adapter shows in
// a later login without a thread for every login.
void ProtocolGame::startReadingDeviceFacts()
{
    DeviceFactsRead& read = deviceFactsRead();
    const auto now = std::chrono::steady_clock::now();
    if (read.reading.valid() || (read.last && now - read.started < kDeviceFactsLifetime)) return;
    try {
        read.reading = std::async(std::launch::async, &ProtocolGame::readDeviceFacts);
    } catch (const std::system_error&) {
        return; // at the limit of threads: the login reads them itself when it is sent
    }
    read.started = now;
}

// The read started at login when it is done, else the newest earlier one; waits only when there is
// none (the process's first login), and reads now when no read was started (a replay).
ProtocolGame::DeviceFacts ProtocolGame::takeDeviceFacts()
{
    DeviceFactsRead& read = deviceFactsRead();
    if (read.reading.valid() &&
        (!read.last || read.reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready))
        read.last = read.reading.get();
    if (!read.last) read.last = readDeviceFacts();
    return *read.last;
}

void ProtocolGame::addDeviceBlock(OutputMessage& msg)
{
    DeviceFacts facts = takeDeviceFacts();
    const uint32 blockStart = msg.getMessageSize();
    msg.addU8(0);
    msg.addString(facts.userName.substr(0, kDeviceNameBytes));
    msg.addString(facts.cpuName.substr(0, kDeviceNameBytes));
    const double mebibytes = facts.memoryBytes / kBytesPerMiB;
    msg.addU32(mebibytes > 0 ? static_cast<uint32>(std::min(mebibytes, double(UINT32_MAX))) : 0);
    std::vector<std::string>& addresses = facts.macAddresses;
    if (addresses.size() > kMaxMacAddresses) addresses.resize(kMaxMacAddresses);
    msg.addU8(static_cast<uint8>(addresses.size()));
    for (const std::string& address : addresses)
        msg.addString(address);
    if (g_game.getFeature(Kav::GameLoginPacketEncryption)) encryptRsaBlock(msg, blockStart);
}

void ProtocolGame::encryptRsaBlock(OutputMessage& msg, uint32 blockStart)
{
    const int keySize = g_crypt.rsaGetSize();
    if (keySize <= 0) stdext::throw_exception("no RSA key is set for the login");
    const uint32 blockSize = msg.getMessageSize() - blockStart;
    if (blockSize > static_cast<uint32>(keySize)) stdext::throw_exception("login block exceeds RSA key size");
    msg.addPaddingBytes(keySize - static_cast<int>(blockSize), 0);
    msg.encryptRsa();
}

void ProtocolGame::sendSecret(const OutputMessagePtr& msg, bool raw)
{
    if (!g_game.checkBotProtection()) return;
    sendUnrecorded(msg, raw);
}

void ProtocolGame::sendLoginOrFail(uint32 challengeTimestamp, uint8 challengeRandom)
{
    const ProtocolGamePtr self = asProtocolGame(); // "onLoginError" may end the session
    try {
        sendLoginPacket(challengeTimestamp, challengeRandom);
    } catch (const std::exception& e) {
        // A replay sends its login nowhere, so a login it cannot build (no server key) refuses nothing.
        if (isReplaying()) return;
        g_logger.logFunc(Fw::LogError, stdext::format("unable to log in: %s", e.what()),
                         "ProtocolGame::sendLoginPacket");
        g_game.processLoginError(e.what());
        disconnect();
    }
}
