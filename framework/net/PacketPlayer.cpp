#include <algorithm>
#include <array>
#include <boost/asio/error.hpp>
#include <charconv>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <framework/core/Clock.h>
#include <framework/core/EventDispatcher.h>
#include <framework/stdext/Logger.h>
#include <framework/net/OutputMessage.h>
#include <framework/net/PacketPlayer.h>
#include <framework/net/PacketRecorder.h>
#include <framework/stdext/format.h>
#include <fstream>
#include <vector>

namespace {

constexpr int StartDelay = 50; // ms from start to the first delivery
constexpr uint8 LogoutMessage = 0x14;

constexpr std::array<int8, 256> hexValues = [] {
    std::array<int8, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 10; ++i)
        values['0' + i] = static_cast<int8>(i);
    for (int i = 0; i < 6; ++i) {
        values['a' + i] = static_cast<int8>(10 + i);
        values['A' + i] = static_cast<int8>(10 + i);
    }
    return values;
}();

// False for an odd number of digits or a character that is no hex digit.
bool decodeHex(std::string_view text, std::vector<uint8>& bytes)
{
    if (text.size() % 2 != 0) return false;
    bytes.resize(text.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int high = hexValues[static_cast<uint8>(text[2 * i])];
        const int low = hexValues[static_cast<uint8>(text[2 * i + 1])];
        if ((high | low) < 0) return false;
        bytes[i] = static_cast<uint8>(high << 4 | low);
    }
    return true;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The next blank-separated word of the line, consumed from it.
std::string_view nextWord(std::string_view& line)
{
    size_t begin = 0;
    while (begin < line.size() && isBlank(line[begin]))
        ++begin;
    size_t end = begin;
    while (end < line.size() && !isBlank(line[end]))
        ++end;
    const std::string_view word = line.substr(begin, end - begin);
    line.remove_prefix(end);
    return word;
}

// start + millis - now, held at the ends of the 64-bit range where it would overflow: a time far in
// the past is due at once, one far in the future waits as long as a delay can.
int64 dueIn(int64 start, int64 millis, int64 now)
{
    int64 due = 0, wait = 0;
    if (__builtin_add_overflow(start, millis, &due)) return millis < 0 ? INT64_MIN : INT64_MAX;
    if (__builtin_sub_overflow(due, now, &wait)) return now > 0 ? INT64_MIN : INT64_MAX;
    return wait;
}

} // namespace

PacketPlayer::PacketPlayer(const std::string& file)
{
    const std::string path = PacketRecorder::filePath(file);
    if (path.empty()) {
        g_logger.error(stdext::format("unable to play record file '%s': it names no file inside \"records\"", file));
        return;
    }
    // A directory opens as a stream too (an empty name names "records/" itself), with no size to read.
    // Still played, as a record with nothing in it, but said: a mistyped name must not pass for one.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        const std::string reason = ec ? ec.message() : "it is not a file";
        g_logger.error(stdext::format("unable to play record file '%s': %s", path, reason));
        return;
    }
    std::ifstream stream(path, std::ios::binary | std::ios::ate);
    if (!stream) {
        g_logger.error(stdext::format("unable to play record file '%s'", path));
        return;
    }
    std::string text(static_cast<size_t>(std::max<std::streamoff>(stream.tellg(), 0)), '\0');
    stream.seekg(0);
    stream.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(stream.gcount()));
    m_input = parseRecord(text, path);
}

std::deque<PacketPlayer::Entry> PacketPlayer::parseRecord(std::string_view text, const std::string& name)
{
    std::deque<Entry> entries;
    int lineNumber = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;

        const std::string_view direction = nextWord(line);
        if (direction.empty()) continue;
        const std::string_view time = nextWord(line);
        int64 millis = 0;
        const auto [rest, error] = std::from_chars(time.data(), time.data() + time.size(), millis);
        if (time.empty() || error != std::errc() || rest != time.data() + time.size()) {
            g_logger.warning(stdext::format("record '%s' line %d skipped: no readable time", name, lineNumber));
            continue;
        }
        if (direction != "<") continue; // sent messages are not replayed; other lines are skipped

        const std::string_view hex = nextWord(line);
        auto bytes = std::make_shared<std::vector<uint8>>();
        if (!decodeHex(hex, *bytes) || !nextWord(line).empty()) {
            g_logger.warning(stdext::format("record '%s' line %d skipped: bad hexadecimal text", name, lineNumber));
            continue;
        }
        entries.push_back({millis, std::move(bytes)});
    }
    return entries;
}

void PacketPlayer::start(const PacketCallback& packetCallback, const DisconnectCallback& disconnectCallback)
{
    if (m_event) m_event->cancel();
    m_start = g_clock.millis();
    m_packetCallback = packetCallback;
    m_disconnectCallback = disconnectCallback;
    m_event = g_dispatcher.scheduleEvent(
        "start", [self = PacketPlayerPtr(this)] { self->process(); }, StartDelay);
}

void PacketPlayer::stop()
{
    if (m_event) {
        m_event->cancel();
        m_event = nullptr;
    }
    m_packetCallback = nullptr;
    m_disconnectCallback = nullptr;
}

void PacketPlayer::process()
{
    m_event = nullptr;
    while (!m_input.empty()) {
        const int64 wait = dueIn(m_start, m_input.front().millis, g_clock.millis());
        if (wait > 1) {
            const int delay = static_cast<int>(std::min<int64>(wait, INT_MAX));
            m_event = g_dispatcher.scheduleEvent(
                "process", [self = PacketPlayerPtr(this)] { self->process(); }, delay);
            return;
        }
        const SharedBytes bytes = std::move(m_input.front().bytes);
        m_input.pop_front();
        // A copy: the receiver may stop the replay, which drops the stored callback.
        if (PacketCallback callback = m_packetCallback) callback(bytes);
        if (!m_packetCallback) return;
    }
    if (DisconnectCallback callback = m_disconnectCallback) callback(boost::asio::error::eof);
    stop();
}

void PacketPlayer::onOutputPacket(const OutputMessagePtr& message)
{
    if (!message || message->getMessageSize() == 0 || message->getHeaderBuffer()[0] != LogoutMessage) return;
    if (DisconnectCallback callback = m_disconnectCallback) callback(boost::asio::error::eof);
    stop();
}
