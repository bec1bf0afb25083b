#pragma once

// Writes the messages of a game session to "records/<name>", relative to the process's current
// directory, one text line each: direction ("<" received, ">" sent), the milliseconds of g_clock
// since the recorder was made, and the bytes as lower-case hex. A received message is its payload
// after the frame was taken apart; a sent one is the message before framing. The first sent message
// (the login) is not written. Each line is flushed, so a crash keeps what was recorded.
// Logic thread (inside the protocol's send and receive paths).
#include <framework/net/declarations.h>
#include <framework/scripting/LuaObject.h>
#include <fstream>
#include <string>

class PacketRecorder : public LuaObject
{
public:
    // Creates "records" when it is missing and replaces the file; a file that cannot be opened, or
    // written on, is logged once and records nothing more.
    explicit PacketRecorder(const std::string& file);
    // "records/<name>", or "" for a name that would leave that folder or holds a NUL byte: the name
    // comes from a script.
    static std::string filePath(const std::string& name);

    void addInputPacket(const InputMessagePtr& message);
    void addOutputPacket(const OutputMessagePtr& message);
    // A sent message that is never written; it takes the place of the first one, which then counts
    // as passed over.
    void passOverOutput() { m_skipFirstOutput = false; }

private:
    void writeLine(char direction, const uint8* bytes, size_t size);

    int64 m_start;
    std::string m_path;
    std::ofstream m_stream;
    bool m_skipFirstOutput = true;
};
