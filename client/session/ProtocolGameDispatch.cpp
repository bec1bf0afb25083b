// The server-message loop: one statistics sample per opcode, the game start by the first opcode above
// 50, the script's "onOpcode" hook, the parser table, and the report of a message that fails (the log
// line and its dump in "packet.log").
#include <array>
#include <client/session/Game.h>
#include <client/session/ProtocolGame.h>
#include <cstdio>
#include <filesystem>
#include <framework/net/InputMessage.h>
#include <framework/scripting/LuaException.h>
#include <framework/scripting/LuaFieldCalls.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/ProfileScope.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <fstream>
#include <string_view>

namespace {

// The per-opcode statistics type.
constexpr int kOpcodeStats = 6;
// The highest opcode that does not start the game when feature 35 is off.
constexpr int kLastLoginOpcode = 50;
// "packet.log" stops growing here: a server that sends nothing but broken messages must not fill the disk.
constexpr uintmax_t kPacketLogLimit = 16u << 20;

// The statistics names: the opcodes in decimal, made once with their lengths so that a sample costs
// no allocation and no measuring.
std::string_view opcodeName(int opcode)
{
    struct Name
    {
        std::array<char, 4> text;
        size_t size;
    };
    static const auto names = [] {
        std::array<Name, 256> out{};
        for (int i = 0; i < 256; ++i)
            out[i].size = size_t(std::snprintf(out[i].text.data(), out[i].text.size(), "%d", i));
        return out;
    }();
    return std::string_view(names[opcode].text.data(), names[opcode].size);
}

// Each opcode's statistics entry, kept so that a sample does not hash its name.
thread_local std::array<Stats::EntryCache, 256> t_opcodeEntries{};

// Where the loop stood when a message failed. Positions count from the message's first byte (the
// frame's header bytes included); -1 for none.
struct FailurePoint
{
    int opcode = -1;
    int prevOpcode = -1;
    int64 opcodePos = -1;
    int64 prevOpcodePos = -1;
};

void dumpToPacketLog(InputMessage& msg, const FailurePoint& at, const std::string& error)
{
    const std::filesystem::path path = "packet.log";
    std::error_code ignored;
    const uintmax_t size = std::filesystem::file_size(path, ignored);
    if (!ignored && size >= kPacketLogLimit) return;
    std::ofstream out(path, std::ios::binary | std::ios::app);
    if (!out) return;

    out << stdext::format("ProtocolGame parse message exception (%d bytes, %d unread, last opcode is 0x%02x (%d), prev "
                          "opcode is 0x%02x (%d), proto: %i): %s\n",
                          static_cast<int>(msg.getMessageSize()), msg.getUnreadSize(), at.opcode, at.opcode,
                          at.prevOpcode, at.prevOpcode, g_game.getProtocolVersion(), error);
    static constexpr char digits[] = "0123456789abcdef";
    const std::string bytes = msg.getBuffer();
    std::string line;
    line.reserve(bytes.size() * 3 + 4);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto position = static_cast<int64>(i);
        if (i != 0 && (position == at.prevOpcodePos || position == at.opcodePos)) line += '\n';
        const auto byte = static_cast<unsigned char>(bytes[i]);
        line += digits[byte >> 4];
        line += digits[byte & 15];
        line += ' ';
    }
    line += "\n\n";
    out << line;
}

void reportFailure(InputMessage& msg, const FailurePoint& at, const std::string& error)
{
    g_logger.error(stdext::format("ProtocolGame parse message exception (%d bytes, %d unread, last opcode is 0x%02x "
                                  "(%d), prev opcode is 0x%02x (%d)): %s\nPacket has been saved to packet.log, you "
                                  "can use it to find what was wrong. (Protocol: %i)",
                                  static_cast<int>(msg.getMessageSize()), msg.getUnreadSize(), at.opcode, at.opcode,
                                  at.prevOpcode, at.prevOpcode, error, g_game.getProtocolVersion()));
    dumpToPacketLog(msg, at, error);
}

} // namespace

// ---------------------------------------------------------------- the table

const ProtocolGame::ParserTable& ProtocolGame::parsers()
{
    static const ParserTable table = [] {
        ParserTable rows{};
        addLoginParsers(rows);
        addMapParsers(rows);
        addCreatureParsers(rows);
        addChatParsers(rows);
        addOtherParsers(rows);
        addStoreParsers(rows);
        addPreyParsers(rows);
        addWindowParsers(rows);
        addPlayerParsers(rows);
        addContainerParsers(rows);
        return rows;
    }();
    return table;
}

void ProtocolGame::addRows(ParserTable& table, std::initializer_list<ParserRow> rows)
{
    for (const ParserRow& row : rows) {
        if (table[row.opcode])
            throw std::logic_error(stdext::format("opcode 0x%02x has two parsers", static_cast<int>(row.opcode)));
        table[row.opcode] = row.parser;
    }
}

// ---------------------------------------------------------------- the loop

void ProtocolGame::parseMessage(const InputMessagePtr& msg)
{
    const ProtocolGamePtr self = asProtocolGame(); // a handler may end the session
    FailurePoint at;
    try {
        // A session ended by a handler takes no further message: a later one would act on the next.
        while (!msg->eof() && !isDisconnected()) {
            at.prevOpcodePos = at.opcodePos;
            at.opcodePos = msg->getReadSize();
            at.opcode = msg->getU8();
            EntryProfileScope sample(kOpcodeStats, opcodeName(at.opcode), t_opcodeEntries[at.opcode]);
            if (at.opcode == 0) {
                compileServerChunk(msg);
            } else {
                if (!m_gameStarted && at.opcode > kLastLoginOpcode && !g_game.getFeature(Kav::GameLoginPending)) {
                    m_gameStarted = true;
                    g_game.processGameStart();
                    if (isDisconnected()) break; // its handler ended the session: the opcode has none to act on
                }
                // A hook that ended the session leaves the opcode to nobody, as a handler does.
                if (!offerToScript(at.opcode, msg) && !isDisconnected()) dispatchOpcode(at.opcode, msg);
            }
            at.prevOpcode = at.opcode;
        }
    } catch (const std::exception& e) {
        reportFailure(*msg, at, e.what());
    }
}

// The hook is looked up as any field call's handler: the object's own field, else the class's method
// of that name, so a hook defined on ProtocolGame serves every protocol. Most sessions have no hook:
// told from the cached class look-ups, an opcode then costs no field call.
bool ProtocolGame::offerToScript(int opcode, const InputMessagePtr& msg)
{
    static const std::string field = "onOpcode";
    static luabinder::NilFieldMemo noHook;
    if (!luabinder::may_have_field_handler(*this, field, noHook)) return false;
    luabinder::FieldCallScope scope(*this, field);
    if (!luabinder::push_field_handler(scope, *this, field, 2)) return false;
    // Thrown here, where the engine's own field call would only log it: such a hook fails the message.
    if (!g_lua.isFunction(-2) && !g_lua.isTable(-2)) {
        g_lua.pop(2);
        throw LuaException("attempt to call a non function value", 0);
    }
    const uint32 readPos = msg->getReadPos();
    const int numArgs = 1 + luabinder::push_field_arguments(2, opcode, msg);
    if (luabinder::pop_results_truth(g_lua.callHandlers(numArgs, -1))) return true;
    msg->skipBytes(readPos - msg->getReadPos()); // back (the difference wraps) to the byte after the opcode
    return false;
}

void ProtocolGame::dispatchOpcode(int opcode, const InputMessagePtr& msg)
{
    const Parser parser = parsers()[opcode];
    if (!parser) stdext::throw_exception(stdext::format("unhandled opcode %d", opcode));
    (this->*parser)(msg);
}

// The server may send script text: it is compiled and dropped, never kept or run, and never as
// precompiled bytecode, which Lua would load unchecked.
void ProtocolGame::compileServerChunk(const InputMessagePtr& msg)
{
    const std::string text = msg->getString();
    const std::string chunkName = msg->getString();
    const size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    if (text.size() > start && text[start] == '\x1B') {
        g_logger.warning(stdext::format("refused a precompiled Lua chunk '%s' from the server", chunkName));
        return;
    }
    if (!g_lua.isOpen()) return;
    try {
        g_lua.compileChunk(text, chunkName);
        g_lua.pop();
    } catch (const std::exception&) {
        // A chunk that does not compile changes nothing.
    }
}
