#include <algorithm>
#include <filesystem>
#include <framework/core/Clock.h>
#include <framework/stdext/Logger.h>
#include <framework/net/InputMessage.h>
#include <framework/net/OutputMessage.h>
#include <framework/net/PacketRecorder.h>
#include <framework/stdext/format.h>

std::string PacketRecorder::filePath(const std::string& name)
{
    // The file system would take the name as ending at the NUL: the name of another record.
    if (name.find('\0') != std::string::npos) return {};
    for (size_t start = 0; start <= name.size();) {
        const size_t end = std::min(name.find('/', start), name.size());
        if (name.compare(start, end - start, "..") == 0) return {};
        start = end + 1;
    }
    return "records/" + name;
}

PacketRecorder::PacketRecorder(const std::string& file) : m_start(g_clock.millis())
{
    const std::string path = filePath(file);
    if (path.empty()) {
        g_logger.error(stdext::format("unable to open record file '%s': it names no file inside \"records\"", file));
        m_stream.setstate(std::ios::failbit); // records nothing
        return;
    }
    std::error_code ignored; // an existing directory, or one that cannot be made: the open tells
    std::filesystem::create_directory("records", ignored);
    m_path = path;
    m_stream.open(path, std::ios::binary | std::ios::trunc);
    if (!m_stream) g_logger.error(stdext::format("unable to open record file '%s'", path));
}

void PacketRecorder::addInputPacket(const InputMessagePtr& message)
{
    writeLine('<', message->getReadBuffer(), static_cast<size_t>(std::max(message->getUnreadSize(), 0)));
}

void PacketRecorder::addOutputPacket(const OutputMessagePtr& message)
{
    if (m_skipFirstOutput) {
        m_skipFirstOutput = false;
        return;
    }
    writeLine('>', message->getHeaderBuffer(), message->getMessageSize());
}

void PacketRecorder::writeLine(char direction, const uint8* bytes, size_t size)
{
    if (!m_stream) return;
    static constexpr char digits[] = "0123456789abcdef";
    std::string line;
    line.reserve(size * 2 + 32);
    line += direction;
    line += ' ';
    line += std::to_string(g_clock.millis() - m_start);
    line += ' ';
    for (size_t i = 0; i < size; ++i) {
        line += digits[bytes[i] >> 4];
        line += digits[bytes[i] & 15];
    }
    line += '\n';
    m_stream.write(line.data(), static_cast<std::streamsize>(line.size()));
    m_stream.flush();
    // A full disk ends the record: said once, so that a cut record does not pass for a whole one.
    if (!m_stream) g_logger.error(stdext::format("unable to write record file '%s': the record ends here", m_path));
}
