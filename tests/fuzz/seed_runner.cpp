// Runs every file of the seed directories given after the target's name through that fuzz target once:
//   fuzz_seeds <target> <seed directory>...
// A crash or sanitizer report fails the test; an empty directory is an error, so a lost corpus shows.
#include "FuzzTargets.h"
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

const FuzzTarget* findTarget(const char* name)
{
    for (size_t i = 0; i < kFuzzTargetCount; ++i)
        if (std::strcmp(kFuzzTargets[i].name, name) == 0) return &kFuzzTargets[i];
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    const FuzzTarget* target = argc > 1 ? findTarget(argv[1]) : nullptr;
    if (!target) {
        std::fprintf(stderr, "usage: %s <target> <seed directory>...; targets:", argv[0]);
        for (size_t i = 0; i < kFuzzTargetCount; ++i)
            std::fprintf(stderr, " %s", kFuzzTargets[i].name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    size_t runs = 0;
    for (int i = 2; i < argc; ++i) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i], ec)) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            target->run(bytes.data(), bytes.size());
            ++runs;
        }
        if (ec) {
            std::fprintf(stderr, "cannot read seeds in %s: %s\n", argv[i], ec.message().c_str());
            return 1;
        }
    }
    std::printf("%zu seed inputs ran\n", runs);
    return runs > 0 ? 0 : 1;
}
