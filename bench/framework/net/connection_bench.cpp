// An idle Connection::poll against a bare io_context restart + poll: the cost the logic frame pays
// twice when nothing arrives. The poll also records a statistics sample ("PollConnection"), whose
// clock reads dominate on machines with a slow clock, so the second yardstick adds exactly that
// sample to the bare loop: the network part itself should cost nothing more.
#include <bench/support/Compare.h>
#include <boost/asio/io_context.hpp>
#include <framework/net/Connection.h>
#include <framework/stdext/ProfileScope.h>

namespace {

void BM_IdlePoll(benchmark::State& state)
{
    boost::asio::io_context bare(1);
    auto baseline = [&] {
        bare.restart();
        bare.poll();
    };
    auto subject = [] { Connection::poll(); };
    compare(state, subject, baseline);
    auto sampled = [&] {
        ProfileScope scope(1, "PollConnection");
        bare.restart();
        bare.poll();
    };
    const int64_t runs = std::max<int64_t>(state.iterations(), 1000);
    state.counters["ratio_to_sampled"] = secondsFor(subject, runs) / secondsFor(sampled, runs);
    state.SetLabel("goal: ratio_to_sampled <= 1.2");
}
BENCHMARK(BM_IdlePoll);

} // namespace
