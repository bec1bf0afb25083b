// Animator blocks of thing-type files: the first byte is the phase count the record gives, the rest
// the block. Any bytes give an error of ours or an animator whose phases all have a duration, whose
// walk stays inside its phases, and which writes back a block that reads as itself.
#include <client/data/Animator.h>
#include <cstdint>
#include <cstdlib>
#include <framework/core/Clock.h>
#include <framework/core/Timer.h>
#include <framework/resources/FileStream.h>
#include <framework/stdext/exception.h>
#include <string>

namespace {

bool inside(const Animator& animator, int phase)
{
    return phase >= 0 && phase < animator.getAnimationPhases();
}

std::string written(const Animator& animator)
{
    const FileStreamPtr out(new FileStream("out", std::string()));
    animator.serialize(out);
    std::string bytes(out->size(), '\0');
    out->seek(0);
    out->read(bytes.data(), 1, out->size());
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const int phases = data[0];
    const std::string block(reinterpret_cast<const char*>(data) + 1, size - 1);
    const AnimatorPtr animator(new Animator);
    try {
        animator->unserialize(phases, FileStreamPtr(new FileStream("fuzz", block)));
    } catch (const stdext::exception&) {
        return 0;
    }
    if (animator->getPhaseDurations().size() != static_cast<size_t>(phases) || !inside(*animator, animator->getPhase()))
        std::abort();
    for (const auto& duration : animator->getPhaseDurations())
        if (duration.minimum < 0 || duration.range < 0) std::abort();

    const std::string out = written(*animator);
    const AnimatorPtr again(new Animator);
    again->unserialize(phases, FileStreamPtr(new FileStream("again", out)));
    if (written(*again) != out) std::abort();

    // Walk the phases on a clock that moves by amounts taken from the block.
    ticks_t now = 1000;
    g_clock.updateTo(now * 1000);
    animator->resetAnimation();
    MilliTimer timer;
    for (size_t i = 1; i < size; ++i) {
        now += data[i] * (i % 3 == 0 ? 97 : 1);
        g_clock.updateTo(now * 1000);
        if (!inside(*animator, animator->currentPhase())) std::abort();
        if (i % 5 == 0) animator->setPhase(data[i]);
        const int after = animator->phaseAfterTime(timer, data[i] % (phases + 1));
        if (after != 0 && !inside(*animator, after)) std::abort();
    }
    return 0;
}
