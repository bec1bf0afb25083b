// Text to int: the engine's cast (character check + conversion) against std::from_chars; the
// "ratio" counter is subject time / baseline time over the same number of runs.
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <charconv>
#include <framework/stdext/cast.h>

namespace {

const std::string kTexts[] = {"0", "-12", "65535", "123456789", "-2000000000", "42"};

void BM_FromStringInt(benchmark::State& state)
{
    compare(
        state,
        [] {
            for (const auto& text : kTexts)
                benchmark::DoNotOptimize(stdext::from_string<int>(text));
        },
        [] {
            for (const auto& text : kTexts) {
                int value = 0;
                std::from_chars(text.data(), text.data() + text.size(), value);
                benchmark::DoNotOptimize(value);
            }
        });
}
BENCHMARK(BM_FromStringInt);

} // namespace
