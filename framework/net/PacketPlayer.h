#pragma once

// Plays a record file (see PacketRecorder) back into a protocol: the received ("<") messages of
// "records/<name>", relative to the process's current directory, are delivered at the pace they were
// recorded, the first no sooner than 50 ms after start; a message less than 2 ms from due goes at
// once. Then the end of file is reported. Sent (">") lines are not replayed.
// Logic thread: deliveries run in logic-dispatcher events ("start", "process") on the cached clock.
// The callbacks are released when the replay ends or stops, so the player does not keep its protocol.
#include <deque>
#include <framework/core/declarations.h>
#include <framework/net/declarations.h>
#include <framework/scripting/LuaObject.h>
#include <functional>
#include <string>
#include <string_view>

namespace boost::system {
class error_code;
}

class PacketPlayer : public LuaObject
{
public:
    using PacketCallback = std::function<void(const SharedBytes&)>;
    using DisconnectCallback = std::function<void(const boost::system::error_code&)>;

    struct Entry
    {
        int64 millis; // since the start of the recording
        SharedBytes bytes;
    };

    // A file that cannot be opened is logged and leaves nothing to replay.
    explicit PacketPlayer(const std::string& file);

    // The received messages of a record's text, in file order. A line with bad hex or without a
    // readable time (one that does not fit 64 bits among them) is skipped with a warning naming `name`
    // and the line; the rest plays.
    static std::deque<Entry> parseRecord(std::string_view text, const std::string& name);

    void start(const PacketCallback& packetCallback, const DisconnectCallback& disconnectCallback);
    // Cancels the pending event; nothing is delivered or reported afterwards.
    void stop();
    // The game's logout message (first byte 0x14) ends the replay with the end of file.
    void onOutputPacket(const OutputMessagePtr& message);

    size_t queuedCount() const { return m_input.size(); }

private:
    void process();

    int64 m_start = 0;
    ScheduledEventPtr m_event;
    std::deque<Entry> m_input;
    PacketCallback m_packetCallback;
    DisconnectCallback m_disconnectCallback;
};
