// Each benchmark runs beside its baseline; the "ratio" counter is subject time / baseline time over
// the same number of runs.
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <cstring>
#include <framework/resources/BinaryTree.h>
#include <framework/resources/FileStream.h>
#include <framework/resources/ResourceManager.h>
#include <zip.h>
#include <zlib.h>

namespace {

// Times typed stream reads, a node tree walk and a file read from a mounted archive, each against
// a minimal loop or zlib call over the same bytes. The inputs are generated from fixed seeds and
// held in function-local statics, so they are built on first use and shared by later calls. The
// tree is written through OutputBinaryTree and read back through FileStream, while the archive is
// built in memory with libzip and mounted from there. The archive benchmark also needs g_resources
// initialised before mounting and terminated on each way out.
constexpr size_t kStreamBytes = 64u << 20;

std::string noiseBytes(size_t n, uint32 seed)
{
    std::string out(n, '\0');
    uint32 state = seed;
    for (auto& c : out) {
        // The multiplication wraps modulo 2^32, and the top byte is taken because the low bits of
        // such a generator repeat after short periods. Seed 7 gives the state 3429651764, whose
        // top byte is 0xCC.
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return out;
}

const std::string& streamBytes()
{
    static const std::string bytes = noiseBytes(kStreamBytes, 7);
    return bytes;
}

// 16 bytes a record: u8, u16, u32, u64, u8.
constexpr size_t kRecord = 1 + 2 + 4 + 8 + 1;

// Against a plain pointer cursor with the same bounds test per value.
void BM_StreamTypedReads(benchmark::State& state)
{
    const std::string& bytes = streamBytes();
    FileStreamPtr fin(new FileStream("bench.bin", bytes));
    // 64 MiB / 16 = 4194304 records with no remainder, so the last read ends exactly at the end of
    // the data and neither side runs past it.
    const size_t records = kStreamBytes / kRecord;
    compare(
        state,
        [&] {
            // The stream keeps its position between runs, and the previous run left it at the end.
            fin->seek(0);
            uint64 sum = 0;
            for (size_t i = 0; i < records; ++i) {
                sum += fin->getU8();
                sum += fin->getU16();
                sum += fin->getU32();
                sum += fin->getU64();
                sum += fin->getU8();
            }
            benchmark::DoNotOptimize(sum);
        },
        [&] {
            const char* p = bytes.data();
            const char* end = p + bytes.size();
            uint64 sum = 0;
            // The argument only selects the type to read; its zero is overwritten. memcpy is
            // needed because fields are unaligned: within a record the u16 starts at offset 1, the
            // u32 at 3 and the u64 at 7.
            auto take = [&](auto v) {
                if (p + sizeof(v) > end) throw std::runtime_error("read failed");
                std::memcpy(&v, p, sizeof(v));
                p += sizeof(v);
                return v;
            };
            for (size_t i = 0; i < records; ++i) {
                sum += take(uint8{});
                sum += take(uint16{});
                sum += take(uint32{});
                sum += take(uint64{});
                sum += take(uint8{});
            }
            benchmark::DoNotOptimize(sum);
        },
        0, 1);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * records * kRecord));
}
BENCHMARK(BM_StreamTypedReads)->Unit(benchmark::kMillisecond);

// About 50 MB: 2000 nodes of 1000 children, each child with 25 attribute bytes (some escaped)
// and one grandchild of 4 bytes.
const std::string& treeBytes()
{
    static const std::string bytes = [] {
        FileStreamPtr out(new FileStream("tree.bin", std::string()));
        OutputBinaryTree tree(out);
        const std::string attributes = noiseBytes(25, 3);
        for (int a = 0; a < 2000; ++a) {
            tree.startNode(1);
            tree.addU16(static_cast<uint16>(a));
            for (int b = 0; b < 1000; ++b) {
                tree.startNode(2);
                tree.addBytes(reinterpret_cast<const uint8*>(attributes.data()), attributes.size());
                tree.startNode(3);
                tree.addU32(static_cast<uint32>(b));
                tree.endNode();
                tree.endNode();
            }
            tree.endNode();
        }
        // The loops close every node they open, so this extra end belongs to a node opened outside
        // them, the one around all 2000.
        tree.endNode();
        std::string bytes(out->size(), '\0');
        // Writing left the position at the end, so the stream is rewound before it is read back
        // whole.
        out->seek(0);
        out->read(bytes.data(), 1, out->size());
        return bytes;
    }();
    return bytes;
}

// Adds up the content sizes of a node and all its descendants, depth first. The recursion goes as
// deep as the nodes are nested, which is shallow for treeBytes.
uint64 walk(const BinaryTreePtr& node)
{
    uint64 total = node->size();
    for (const auto& child : node->getChildren())
        total += walk(child);
    return total;
}

// Against one pass that unescapes every node's content into its own buffer.
void BM_NodeTreeWalk(benchmark::State& state)
{
    const std::string& bytes = treeBytes();
    compare(
        state,
        [&] {
            FileStreamPtr fin(new FileStream("tree.bin", bytes));
            benchmark::DoNotOptimize(walk(fin->getBinaryTree()));
        },
        [&] {
            std::string copy = bytes; // the walk copies the bytes into its stream too
            // One buffer per node still open, innermost last. Content goes to the innermost, so a
            // parent resumes its own buffer once a child has closed. The stream must begin with a
            // start mark and have balanced marks, or back() would be called on an empty vector.
            std::vector<std::string> open;
            uint64 total = 0;
            for (size_t i = 0; i < copy.size(); ++i) {
                const uint8 c = static_cast<uint8>(copy[i]);
                if (c == 0xFE) {
                    open.emplace_back();
                } else if (c == 0xFF) {
                    total += open.back().size();
                    open.pop_back();
                } else {
                    // 0xFD makes the next byte plain content, and the increment keeps that byte
                    // from being taken as a mark. FE 02 FD FE 41 FF thus opens a node, stores 02
                    // FE 41 and adds 3 to the total.
                    open.back().push_back(c == 0xFD ? copy[++i] : copy[i]);
                }
            }
            benchmark::DoNotOptimize(total);
        },
        0, 1);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_NodeTreeWalk)->Unit(benchmark::kMillisecond);

// A 16 MiB file that deflates to about a quarter, first in an archive mounted from memory.
struct ZipFixture
{
    std::string plain;
    std::string archive;
    size_t dataOffset = 0;
    size_t compressedSize = 0;

    ZipFixture()
    {
        const std::string noise = noiseBytes(4u << 20, 11);
        plain.reserve(16u << 20);
        // Each noise byte is cut to 64 possible values and written four times, turning 4 MiB into
        // 16 MiB that deflate can shrink.
        for (size_t i = 0; i < noise.size(); ++i)
            plain.append(4, static_cast<char>(static_cast<uint8>(noise[i]) & 0x3F));

        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &error);
        zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &error);
        const std::string init = "-- bench";
        // Added first, so its index is 0 for the compression call below and its header opens the
        // archive. The final 0 leaves the buffer owned by the caller: it must stay alive until
        // zip_close, which does the writing.
        zip_file_add(za, "big.bin", zip_source_buffer(za, plain.data(), plain.size(), 0), 0);
        zip_set_file_compression(za, 0, ZIP_CM_DEFLATE, 6);
        zip_file_add(za, "init.lua", zip_source_buffer(za, init.data(), init.size(), 0), 0);
        // zip_close drops the archive's reference to the source; this extra one keeps the finished
        // bytes readable afterwards and is released by zip_source_free.
        zip_source_keep(src);
        zip_close(za);
        zip_source_open(src);
        zip_source_seek(src, 0, SEEK_END);
        archive.resize(static_cast<size_t>(zip_source_tell(src)));
        zip_source_seek(src, 0, SEEK_SET);
        zip_source_read(src, archive.data(), archive.size());
        zip_source_close(src);
        zip_source_free(src);

        uint16 nameLength, extraLength;
        uint32 compressed;
        // Fields of the first entry's local header, 30 fixed bytes followed by name and extra
        // field. With the 7 letters of big.bin and no extra field, the data would start at 37. The
        // plain copies need a little-endian host, and the size must be in this header, not in a
        // descriptor after the data.
        std::memcpy(&compressed, archive.data() + 18, 4);
        std::memcpy(&nameLength, archive.data() + 26, 2);
        std::memcpy(&extraLength, archive.data() + 28, 2);
        dataOffset = 30u + nameLength + extraLength;
        compressedSize = compressed;
    }
};

const ZipFixture& zipFixture()
{
    static const ZipFixture fixture;
    return fixture;
}

// Against zlib's raw inflate of the same compressed bytes into a buffer of the file's size.
void BM_ReadFromMountedArchive(benchmark::State& state)
{
    const ZipFixture& zip = zipFixture();
    g_resources.init(nullptr);
    auto bytes = std::make_shared<ResourceManager::ByteVector>(zip.archive.begin(), zip.archive.end());
    if (!g_resources.mountMemoryData(bytes)) {
        state.SkipWithError("archive did not mount");
        g_resources.terminate();
        return;
    }
    compare(
        state,
        [&] {
            std::string content = g_resources.readFileContents("/big.bin");
            benchmark::DoNotOptimize(content.data());
        },
        [&] {
            std::string content(zip.plain.size(), '\0');
            z_stream zs{};
            // Negative window bits select raw deflate, the form zip entries use, without zlib
            // header or checksum; 15 allows the full 32 KiB window.
            inflateInit2(&zs, -15);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.archive.data() + zip.dataOffset));
            zs.avail_in = static_cast<uInt>(zip.compressedSize);
            zs.next_out = reinterpret_cast<Bytef*>(content.data());
            zs.avail_out = static_cast<uInt>(content.size());
            // Input and output are both supplied whole, so a single call has to reach the end of
            // the stream; any other result means that the offset or a size is off.
            if (inflate(&zs, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
            inflateEnd(&zs);
            benchmark::DoNotOptimize(content.data());
        },
        0, 1);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * zip.plain.size()));
    g_resources.terminate();
}
BENCHMARK(BM_ReadFromMountedArchive)->Unit(benchmark::kMillisecond);

} // namespace
