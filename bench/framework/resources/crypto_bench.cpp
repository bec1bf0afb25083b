// Each benchmark runs beside its baseline; the "ratio" counter is subject time / baseline time over
// the same number of runs.
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <cstring>
#include <framework/resources/Crypt.h>
#include <framework/resources/Encryption.h>
#include <random>
#include <vector>
#include <zlib.h>

namespace {

// Times block encryption and container unpacking, each against a bare counterpart working on the
// same content. textLike supplies repeatable input for both. For encryption, two copies of 1 MiB
// are encrypted in place over and over, so each run starts from the previous run's output. For
// unpacking, the 50 MiB text is packed once before the timing, as a container and as a plain zlib
// stream, and every run restores it into a new buffer.
constexpr size_t kCipherBytes = 1u << 20;
constexpr size_t kContainerPlainBytes = 50u << 20;
constexpr uint64 kValue = 0x0123456789ABCDEFULL;

// Text-like content that compresses about as well as scripts and markup do.
std::string textLike(size_t n)
{
    static const char* const words[] = {"local ",
                                        "function ",
                                        "widget",
                                        ":setText(",
                                        "end\n",
                                        "return ",
                                        "self.",
                                        "anchors.fill: parent\n",
                                        "  margin-top: 4\n",
                                        "if ",
                                        " then\n",
                                        "g_game"};
    // The fixed seed yields the same text in every process, so separate runs measure the same
    // input.
    std::mt19937 random(11);
    std::string out;
    // The loop ends once n is reached, and one turn adds at most 22 characters (21 for the anchors
    // line, plus a letter), so 32 spare bytes rule out a reallocation.
    out.reserve(n + 32);
    while (out.size() < n) {
        out += words[random() % 12];
        out += char('a' + random() % 26);
    }
    out.resize(n);
    return out;
}

void referenceXxtea(uint32_t* v, uint32_t n, const uint32_t key[4])
{
    const uint32_t delta = 0x9E3779B9;
    // Integer division: the 262144 words passed here give 6 + 0 = 6 rounds, while 2 words would
    // give 6 + 26 = 32. n must not be zero.
    uint32_t y, z, sum = 0, p, e, rounds = 6 + 52 / n;
    z = v[n - 1];
    do {
        sum += delta;
        e = (sum >> 2) & 3;
        for (p = 0; p < n - 1; p++) {
            y = v[p + 1];
            z = v[p] += (((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z)));
        }
        // The last word's right neighbour wraps round to the first, already changed in this round;
        // inside the loop it would be read from v[n]. p still holds n - 1 from the loop and
        // selects the key word here.
        y = v[0];
        z = v[n - 1] += (((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z)));
    } while (--rounds);
}

void BM_BlockEncrypt(benchmark::State& state)
{
    std::string data = textLike(kCipherBytes);
    // The published algorithm over native, aligned words: no byte order handling, no tail.
    std::vector<uint32_t> words(kCipherBytes / 4);
    std::memcpy(words.data(), data.data(), kCipherBytes);
    // The first two key words are the halves of kValue, high half first: 0x01234567, then
    // 0x89ABCDEF.
    const uint32_t key[4] = {uint32_t(kValue >> 32), uint32_t(kValue), 0x2C93A57Bu, 0x8F4B1E6Du};
    compare(
        state,
        [&] {
            g_crypt.blockEncrypt(reinterpret_cast<uint8*>(data.data()), int(data.size()), kValue);
            benchmark::ClobberMemory();
        },
        [&] {
            referenceXxtea(words.data(), uint32_t(words.size()), key);
            benchmark::ClobberMemory();
        });
    state.SetBytesProcessed(int64_t(state.iterations() * kCipherBytes));
}
BENCHMARK(BM_BlockEncrypt)->Unit(benchmark::kMicrosecond);

const std::string& plainContent()
{
    static const std::string plain = textLike(kContainerPlainBytes);
    return plain;
}

// Against zlib's uncompress of the same stream into a buffer of the plain size, nothing else. Each
// side also fills a fresh 50 MB buffer: the container is unpacked in place, from a copy.
void BM_ContainerUnpack(benchmark::State& state)
{
    const std::string& plain = plainContent();
    std::string container = plain;
    if (!Encryption::encryptBuffer(container, 0)) {
        state.SkipWithError("packing failed");
        return;
    }
    // Goes in as the room available, zlib's worst case for this input, and comes back as the bytes
    // written, to which the stream is then cut.
    uLongf length = compressBound(uLong(plain.size()));
    std::string stream(length, '\0');
    compress(reinterpret_cast<Bytef*>(stream.data()), &length, reinterpret_cast<const Bytef*>(plain.data()),
             uLong(plain.size()));
    stream.resize(length);
    compare(
        state,
        [&] {
            std::string buffer = container;
            uint32 mask = 0;
            if (!Encryption::decryptBuffer(buffer, mask)) state.SkipWithError("unpacking failed");
            benchmark::DoNotOptimize(buffer.data());
        },
        [&] {
            std::string out(plain.size(), '\0');
            uLongf outLength = uLongf(out.size());
            if (uncompress(reinterpret_cast<Bytef*>(out.data()), &outLength,
                           reinterpret_cast<const Bytef*>(stream.data()), uLong(stream.size())) != Z_OK)
                state.SkipWithError("uncompress failed");
            benchmark::DoNotOptimize(out.data());
        },
        0, 1);
    state.SetBytesProcessed(int64_t(state.iterations() * kContainerPlainBytes));
    state.counters["stream_MB"] = double(container.size()) / (1 << 20);
}
BENCHMARK(BM_ContainerUnpack)->Unit(benchmark::kMillisecond);

} // namespace
