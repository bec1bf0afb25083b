// The PNG codec on real files from the machine (icons, backgrounds, pictures of the documentation)
// beside libpng doing the same job in the same run: decoding to 8-bit RGBA (goal: at most 1.2x
// libpng), encoding the decoded pixels, and decoding beside an inflate-only floor (zlib alone on the
// files' image data). Counters: "ratio" = subject time / yardstick time, "goal_max" and the verdict in
// the label where a goal is set.
// VELORIX_PNG_DIR names another folder to search; without files the real-file benchmarks skip.
#include <algorithm>
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tests/support/PngFiles.h>

namespace {

// Subject and yardstick alternate over several rounds of one run each (a run decodes whole files);
// the best round of each side counts, so a busy machine disturbs the ratio less.
template<class Subject, class Yardstick>
void compareByRounds(benchmark::State& state, Subject&& subject, Yardstick&& yardstick, double goal)
{
    // The framework's own time column covers the subject alone. The ratio comes from the separate
    // rounds after this loop, so the yardstick's cost never enters that column.
    for (auto _ : state)
        subject();
    // Index 0 is the subject and 1 the yardstick. The start value of 1e9 only has to exceed a real
    // measurement, so that the first round replaces it.
    double best[2] = {1e9, 1e9};
    for (int round = 0; round < 5; ++round) {
        // Each side keeps its own minimum, so the two bests may come from different rounds:
        // subject times 12, 10, 11 against yardstick times 9, 8, 10 would give 10 / 8 = 1.25.
        best[0] = std::min(best[0], measureSubject(subject, 1));
        best[1] = std::min(best[1], measureYardstick(yardstick, 1));
    }
    reportRatio(state, best[0] / best[1], goal);
}

struct RealFile
{
    std::string name, bytes;
    pngtest::LibpngImage pixels;
    std::string idat; // the concatenated image data, for the inflate floor
    // Capacity offered to uncompress for the inflated rows, an upper bound and not the exact size.
    size_t rawSize = 0;
};

// Walks the chunks that follow the 8-byte PNG signature: 4 bytes of length, 4 of type, the data, 4
// of CRC. A PNG may cut its single zlib stream over several IDAT chunks, so their data must be
// joined in file order before it can be inflated. The loop condition keeps the length and type
// bytes inside the string, and substr shortens a chunk that runs past the end.
std::string idatOf(const std::string& png)
{
    std::string out;
    for (size_t at = 8; at + 12 <= png.size();) {
        const auto* p = reinterpret_cast<const uint8*>(png.data() + at);
        // The length is big-endian: bytes 0, 0, 1, 2 give 258. Widening to size_t before the shift
        // keeps a first byte of 128 or more from overflowing an int.
        const size_t length = (size_t(p[0]) << 24) | (size_t(p[1]) << 16) | (size_t(p[2]) << 8) | p[3];
        if (png.compare(at + 4, 4, "IDAT") == 0) out += png.substr(at + 8, length);
        // The 12 bytes are length, type and CRC. An IHDR with 13 bytes of data at offset 8 puts
        // the next chunk at 33.
        at += 12 + length;
    }
    return out;
}

// Gathers at most 40 files over all roots together, in directory order, so early roots can use up
// the whole allowance. Everything the benchmarks need from a file is prepared here, outside the
// timed code.
std::vector<RealFile> findFiles()
{
    namespace fs = std::filesystem;
    const char* dir = std::getenv("VELORIX_PNG_DIR");
    const std::vector<std::string> roots =
        dir ? std::vector<std::string>{dir}
            : std::vector<std::string>{"/usr/share/icons", "/usr/share/backgrounds", "/usr/share/pixmaps",
                                       "/usr/share/doc",   "/usr/share/info",        "/usr/share/images"};
    std::vector<RealFile> files;
    for (const auto& root : roots) {
        // With an error code the iterator reports a missing folder instead of throwing. The
        // variable is new for each root, so one that can't be opened doesn't end the search of the
        // others.
        std::error_code ec;
        for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end && files.size() < 40;
             it.increment(ec)) {
            if (!it->is_regular_file(ec) || it->path().extension() != ".png" || it->file_size(ec) < 20 * 1024) continue;
            std::ifstream in(it->path(), std::ios::binary);
            RealFile f{it->path().string(), std::string(std::istreambuf_iterator<char>(in), {}), {}, {}, 0};
            // A file libpng refuses is left out, so each kept file has reference pixels and a
            // yardstick that can decode it.
            if (!pngtest::libpngDecode(f.bytes, f.pixels)) continue;
            // A difference from libpng is only printed; the file stays in the list and is still
            // timed.
            if (pngtest::decode(f.bytes).slot(0) != f.pixels.rgba)
                std::fprintf(stderr, "png_bench: %s decodes unlike libpng\n", f.name.c_str());
            f.idat = idatOf(f.bytes);
            // The largest format takes 8 bytes a pixel (RGBA with 16 bits a channel) plus one
            // filter byte a row, and the doubling leaves room for the extra rows of interlaced
            // passes. A 100 x 50 picture gets 50 * 801 * 2 = 80,100 bytes.
            f.rawSize = size_t(f.pixels.height) * (f.pixels.width * 8 + 1) * 2; // room for any format
            files.push_back(std::move(f));
        }
    }
    return files;
}

const std::vector<RealFile>& realFiles()
{
    // The search runs once, on the first call, and every benchmark then shares the same list.
    // haveFiles makes that call before any measuring, which keeps the disk reads out of the times.
    static const std::vector<RealFile> files = [] {
        auto found = findFiles();
        size_t bytes = 0;
        for (const auto& f : found)
            bytes += f.bytes.size();
        std::fprintf(stderr, "png_bench: %zu real PNG files, %zu KiB\n", found.size(), bytes / 1024);
        return found;
    }();
    return files;
}

// Call this first and return at once on false: the benchmark is then already marked as skipped,
// and the encode benchmark's size ratio would have no bytes to divide by.
bool haveFiles(benchmark::State& state)
{
    if (!realFiles().empty()) return true;
    state.SkipWithError("no PNG files of 20 KiB or more on this machine (set VELORIX_PNG_DIR): skipped");
    return false;
}

void decodeAll()
{
    for (const auto& f : realFiles()) {
        PngCodec::MemoryInput in(f.bytes.data(), f.bytes.size());
        PngFrames frames;
        benchmark::DoNotOptimize(PngCodec::decode(in, frames));
        // Releasing the frames belongs to the timed work, as the yardstick's image is also
        // destroyed after each file.
        PngCodec::freeFrames(frames);
    }
}

void BM_PngDecodeRealFilesVsLibpng(benchmark::State& state)
{
    if (!haveFiles(state)) return;
    compareByRounds(
        state, decodeAll,
        [] {
            for (const auto& f : realFiles()) {
                pngtest::LibpngImage image;
                benchmark::DoNotOptimize(pngtest::libpngDecode(f.bytes, image));
            }
        },
        1.2);
}
// The count is fixed because one iteration already decodes the whole list; the five rounds of
// comparison come on top.
BENCHMARK(BM_PngDecodeRealFilesVsLibpng)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PngDecodeRealFilesVsInflateFloor(benchmark::State& state)
{
    if (!haveFiles(state)) return;
    // Declared outside the lambda so that its capacity survives: after the first pass over the
    // files no resize has to allocate.
    std::vector<uint8> out;
    compareByRounds(
        state, decodeAll,
        [&] {
            for (const auto& f : realFiles()) {
                out.resize(f.rawSize);
                // uncompress reads this as the room available and overwrites it with the bytes
                // produced, so it must be set anew for each file.
                uLongf size = uLongf(out.size());
                uncompress(out.data(), &size, reinterpret_cast<const Bytef*>(f.idat.data()), uLong(f.idat.size()));
                benchmark::DoNotOptimize(size);
            }
        },
        0);
}
BENCHMARK(BM_PngDecodeRealFilesVsInflateFloor)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PngEncodeRealFilesVsLibpng(benchmark::State& state)
{
    if (!haveFiles(state)) return;
    size_t ours = 0, theirs = 0;
    compareByRounds(
        state,
        [&] {
            // Each run starts its total from zero, as does the yardstick's, so after all rounds
            // both hold the bytes of one pass and can be compared.
            ours = 0;
            for (const auto& f : realFiles()) {
                std::ostringstream out;
                PngCodec::encode(out, int(f.pixels.width), int(f.pixels.height), 4, f.pixels.rgba.data());
                ours += size_t(out.tellp());
            }
        },
        [&] {
            theirs = 0;
            for (const auto& f : realFiles()) {
                const std::string rows(f.pixels.rgba.begin(), f.pixels.rgba.end());
                theirs += pngtest::libpngEncode({f.pixels.width, f.pixels.height, 8, 6, 0, rows, {}, {}}).size();
            }
        },
        0);
    // Above 1 means that our files come out larger than libpng's. It puts the time ratio in
    // context, since an encoder can trade size for speed.
    state.counters["size_ratio"] = double(ours) / double(theirs);
}
BENCHMARK(BM_PngEncodeRealFilesVsLibpng)->Unit(benchmark::kMillisecond)->Iterations(2);

// ---- A screenshot-sized picture, which needs no files ----------------------------------------------

std::vector<uint8> picture(int side)
{
    std::vector<uint8> pixels(size_t(side) * side * 4);
    // The fixed seed makes the picture identical in every run, so its times can be compared
    // between runs.
    uint32 noise = 12345;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Unsigned arithmetic wraps at 2^32, which this generator relies on.
            noise = noise * 1103515245 + 12345;
            uint8* p = &pixels[(size_t(y) * side + x) * 4];
            p[0] = uint8(x);
            p[1] = uint8(y);
            // A pattern plus noise of 0 to 7 keeps the blue channel from being perfectly regular.
            // At x = 5, y = 3 the pattern is 6, so the value lies between 6 and 13; sums above 255
            // wrap.
            p[2] = uint8((x ^ y) + ((noise >> 16) & 7));
            p[3] = 255;
        }
    return pixels;
}

void BM_PngDecodePictureVsLibpng(benchmark::State& state)
{
    const int side = int(state.range(0));
    const auto pixels = picture(side);
    std::ostringstream out;
    // Our own encoder makes the input once, before the timing, and both decoders then read the
    // same bytes.
    PngCodec::encode(out, side, side, 4, pixels.data());
    const std::string png = out.str();
    compareByRounds(
        state,
        [&] {
            PngCodec::MemoryInput in(png.data(), png.size());
            PngFrames frames;
            benchmark::DoNotOptimize(PngCodec::decode(in, frames));
        },
        [&] {
            pngtest::LibpngImage image;
            benchmark::DoNotOptimize(pngtest::libpngDecode(png, image));
        },
        1.2);
    // Throughput counts raw RGBA bytes, not compressed ones: 512 * 512 * 4 = 1,048,576 for each
    // iteration of the State loop. The comparison rounds aren't included.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(BM_PngDecodePictureVsLibpng)->Arg(512)->Unit(benchmark::kMillisecond);

void BM_PngEncodePictureVsLibpng(benchmark::State& state)
{
    const int side = int(state.range(0));
    const auto pixels = picture(side);
    const std::string rows(pixels.begin(), pixels.end());
    compareByRounds(
        state,
        [&] {
            std::ostringstream out;
            PngCodec::encode(out, side, side, 4, pixels.data());
            benchmark::DoNotOptimize(out.tellp());
        },
        [&] {
            benchmark::DoNotOptimize(pngtest::libpngEncode({uint32(side), uint32(side), 8, 6, 0, rows, {}, {}}));
        },
        0);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(BM_PngEncodePictureVsLibpng)->Arg(512)->Unit(benchmark::kMillisecond);

} // namespace
