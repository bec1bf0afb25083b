// The protocol's receive path per frame (size field, checksum, XTEA, inflate, delivery into its one
// input message) against a plain-C pipeline of the same steps: memcpy of the frame, zlib adler32, a
// reference XTEA loop, zlib inflate into a buffer and memcpy of the result behind the header.
// Four kinds of frame at 64 B, 1 KiB, 16 KiB and 60 KiB of payload; a compressed frame comes from a
// fresh deflate stream, so it can be fed to one continuous inflate stream again and again.
// Also the load of a record file against fread and a plain-C hex decoder.
#include <bench/support/Compare.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <framework/net/InputMessage.h>
#include <framework/net/PacketPlayer.h>
#include <framework/net/Protocol.h>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <support/GameServer.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

enum Mode
{
    Plain,
    Checksum,
    ChecksumXtea,
    CompressedXtea,
};

constexpr uint32 Key[4] = {0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210};

// ---------------------------------------------------------------- the plain-C side

// The reference XTEA loop.
void xteaDecipher(uint8* data, size_t size)
{
    for (size_t at = 0; at + 8 <= size; at += 8) {
        uint32 y, z, sum = 0xC6EF3720;
        std::memcpy(&y, data + at, 4);
        std::memcpy(&z, data + at + 4, 4);
        for (int i = 0; i < 32; ++i) {
            z -= (((y << 4) ^ (y >> 5)) + y) ^ (sum + Key[(sum >> 11) & 3]);
            sum -= 0x9E3779B9;
            y -= (((z << 4) ^ (z >> 5)) + z) ^ (sum + Key[sum & 3]);
        }
        std::memcpy(data + at, &y, 4);
        std::memcpy(data + at + 4, &z, 4);
    }
}

// Game-like bytes: ids, counts and names, compressible as server messages are.
std::string payloadOf(size_t size)
{
    std::string out;
    uint32 seed = 12345;
    while (out.size() < size) {
        seed = seed * 1103515245 + 12345;
        out += static_cast<char>(0x60 + (seed >> 16) % 8);
        out += static_cast<char>(seed >> 8);
        out += "item";
        out += static_cast<char>('a' + (seed >> 20) % 26);
    }
    out.resize(size);
    return out;
}

// Built as the game-server stand-in of the tests builds its frames.
std::string frameOf(Mode mode, const std::string& payload)
{
    const bool compressed = mode == CompressedXtea;
    std::optional<standin::XteaKey> key;
    if (mode == ChecksumXtea || compressed) key = standin::XteaKey{Key[0], Key[1], Key[2], Key[3]};
    return standin::gameFrame(compressed ? standin::Deflater().compress(payload) : payload,
                              {.checksum = mode != Plain, .xtea = key, .compressedMark = compressed});
}

// The same steps as the protocol, written plainly; returns the payload's length.
struct PlainPipeline
{
    PlainPipeline() : message(std::make_unique<uint8[]>(0x50000)), inflated(std::make_unique<uint8[]>(0x50000))
    {
        inflateInit2(&stream, -15);
    }
    ~PlainPipeline() { inflateEnd(&stream); }

    size_t run(Mode mode, const std::string& frame)
    {
        uint8* buffer = message.get() + 12 - 2 - (mode == Plain ? 0 : 4) - (mode >= ChecksumXtea ? 2 : 0);
        std::memcpy(buffer, frame.data(), frame.size());
        uint16 length;
        std::memcpy(&length, buffer, 2);
        uint8* at = buffer + 2;
        uint8* end = at + length;
        bool compressed = false;
        if (mode != Plain) {
            uint32 checksum;
            std::memcpy(&checksum, at, 4);
            at += 4;
            if (checksum == 0)
                compressed = true;
            else if (checksum != adler32(1, at, static_cast<uInt>(end - at)))
                std::abort();
        }
        if (mode >= ChecksumXtea) {
            xteaDecipher(at, static_cast<size_t>(end - at));
            uint16 inner;
            std::memcpy(&inner, at, 2);
            at += 2;
            end = at + inner;
        }
        if (!compressed) return static_cast<size_t>(end - at);
        std::memcpy(end, "\x00\x00\xff\xff", 4);
        stream.next_in = at;
        stream.avail_in = static_cast<uInt>(end + 4 - at);
        stream.next_out = inflated.get();
        stream.avail_out = 0x50000;
        if (inflate(&stream, Z_SYNC_FLUSH) != Z_OK) std::abort();
        const size_t produced = 0x50000 - stream.avail_out;
        std::memcpy(at, inflated.get(), produced);
        return produced;
    }

    std::unique_ptr<uint8[]> message, inflated;
    z_stream stream{};
};

// ---------------------------------------------------------------- the protocol side

class BenchProtocol final : public Protocol
{
public:
    explicit BenchProtocol(Mode mode)
    {
        m_checksumEnabled = mode != Plain;
        m_xteaEncryptionEnabled = mode >= ChecksumXtea;
        setXteaKey(Key[0], Key[1], Key[2], Key[3]);
    }
    using Protocol::recvFrame;
    size_t delivered = 0;

protected:
    void onRecv(const InputMessagePtr& message) override { delivered = message->getUnreadSize(); }
};

void BM_ReceiveFrame(benchmark::State& state)
{
    const auto mode = static_cast<Mode>(state.range(0));
    const size_t size = static_cast<size_t>(state.range(1));
    const std::string payload = payloadOf(size);
    const std::string frame = frameOf(mode, payload);

    stdext::shared_object_ptr<BenchProtocol> protocol(new BenchProtocol(mode));
    auto subject = [&] {
        protocol->recvFrame(reinterpret_cast<const uint8*>(frame.data()), static_cast<uint32>(frame.size()));
        if (protocol->delivered != size) std::abort();
    };
    PlainPipeline plain;
    auto baseline = [&] {
        if (plain.run(mode, frame) != size) std::abort();
    };
    compare(state, subject, baseline);
    static const char* const names[] = {"plain", "checksum", "checksum+xtea", "compressed+xtea"};
    state.SetLabel(std::string(names[mode]) + ", goal: ratio <= 1.3");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_ReceiveFrame)->ArgsProduct({{Plain, Checksum, ChecksumXtea, CompressedXtea}, {64, 1024, 16384, 61440}});

// ---------------------------------------------------------------- record files

// A record of `lines` messages of 16 to 400 bytes, in a scratch directory made current.
class RecordFile
{
public:
    explicit RecordFile(int lines)
    {
        m_previous = std::filesystem::current_path();
        m_dir = std::filesystem::temp_directory_path() / ("velorix_bench_records_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir / "records");
        std::filesystem::current_path(m_dir);
        std::ofstream out("records/bench", std::ios::binary);
        static const char digits[] = "0123456789abcdef";
        for (int i = 0; i < lines; ++i) {
            const std::string bytes = payloadOf(16 + (i * 37) % 384);
            out << (i % 4 == 3 ? "> " : "< ") << i * 13 << ' ';
            for (unsigned char c : bytes)
                out << digits[c >> 4] << digits[c & 15];
            out << '\n';
        }
    }
    ~RecordFile()
    {
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_dir);
    }

private:
    std::filesystem::path m_previous, m_dir;
};

int hexValue(int c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// fread and a hex decoder into one output buffer; returns the received messages' byte count.
size_t plainLoad(const char* path, std::vector<uint8>& out)
{
    FILE* file = std::fopen(path, "rb");
    std::fseek(file, 0, SEEK_END);
    const long length = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    char* text = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
    const size_t got = std::fread(text, 1, static_cast<size_t>(length), file);
    std::fclose(file);
    text[got] = '\0';
    size_t bytes = 0;
    char* at = text;
    while (*at) {
        const char direction = *at;
        char* next;
        std::strtoll(at + 2, &next, 10);
        at = next + 1;
        while (*at != '\n' && *at) {
            const int high = hexValue(at[0]), low = hexValue(at[1]);
            if (direction == '<') out[bytes++] = static_cast<uint8>(high << 4 | low);
            at += 2;
        }
        if (*at) ++at;
    }
    std::free(text);
    return bytes;
}

void BM_LoadRecord(benchmark::State& state)
{
    RecordFile record(static_cast<int>(state.range(0)));
    std::vector<uint8> out(64 << 20);
    const size_t expected = plainLoad("records/bench", out);
    auto subject = [&] {
        PacketPlayerPtr player(new PacketPlayer("bench"));
        benchmark::DoNotOptimize(player->queuedCount());
    };
    auto baseline = [&] {
        if (plainLoad("records/bench", out) != expected) std::abort();
    };
    compare(state, subject, baseline);
    state.SetLabel("goal: ratio <= 1.3");
}
BENCHMARK(BM_LoadRecord)->Arg(20000);

} // namespace
