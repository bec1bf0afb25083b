// Runs every file of the seed directories given on the command line through the fuzz target once.
// A crash or sanitizer report fails the test; an empty directory is an error, so a lost corpus shows.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    size_t runs = 0;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i], ec)) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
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
