// Network message field access against the plain-C way of moving the same bytes (memcpy at an
// advancing offset, each value used on its own as a parser uses it), and the creation of a message
// against a raw allocation of its size: a message must not pay for clearing its 320 KiB buffer.
// The raw loop keeps its offset in a register; a message keeps its position in the object, where the
// next call must find it, so each field waits for the previous store. The second yardstick
// (ratio_to_cursor) is the same unchecked memcpy loop with its offset in an object: what the checks
// themselves cost.
#include <bench/support/Compare.h>
#include <cstring>
#include <framework/net/InputMessage.h>
#include <framework/net/OutputMessage.h>
#include <memory>
#include <vector>

namespace {

constexpr int Fields = 1024;

// An unchecked cursor that lives in memory, as a message's position does.
struct Cursor
{
    uint32 position = 0;
    uint32 size = 0;
    uint8 bytes[Fields * 4];
};

template<class Subject, class Raw, class InObject>
void compareBoth(benchmark::State& state, Subject&& subject, Raw&& raw, InObject&& inObject)
{
    compare(state, subject, raw);
    const int64_t runs = std::max<int64_t>(state.iterations(), 1000);
    state.counters["ratio_to_cursor"] = secondsFor(subject, runs) / secondsFor(inObject, runs);
    state.SetLabel("goal: ratio_to_cursor <= 1.5");
}

void BM_GetU32(benchmark::State& state)
{
    std::string payload(Fields * 4, '\0');
    for (int i = 0; i < Fields * 4; ++i)
        payload[i] = char(i * 31);
    InputMessagePtr message(new InputMessage);
    message->setBuffer(payload);
    auto subject = [m = message.get()] {
        for (int i = 0; i < Fields; ++i)
            benchmark::DoNotOptimize(m->getU32());
        m->skipBytes(0u - Fields * 4); // back to the start
    };
    auto baseline = [&] {
        size_t position = 0;
        for (int i = 0; i < Fields; ++i) {
            uint32 value;
            std::memcpy(&value, payload.data() + position, 4);
            position += 4;
            benchmark::DoNotOptimize(value);
        }
    };
    auto cursor = std::make_unique<Cursor>();
    std::memcpy(cursor->bytes, payload.data(), payload.size());
    auto inObject = [c = cursor.get()] {
        for (int i = 0; i < Fields; ++i) {
            uint32 value;
            std::memcpy(&value, c->bytes + c->position, 4);
            c->position += 4;
            benchmark::DoNotOptimize(value);
        }
        c->position = 0;
    };
    compareBoth(state, subject, baseline, inObject);
}
BENCHMARK(BM_GetU32);

void BM_AddU32(benchmark::State& state)
{
    OutputMessagePtr message(new OutputMessage);
    std::vector<uint8> raw(Fields * 4);
    auto subject = [m = message.get()] {
        for (int i = 0; i < Fields; ++i) {
            uint32 value = uint32(i);
            benchmark::DoNotOptimize(value);
            m->addU32(value);
        }
        m->reset();
    };
    auto baseline = [&] {
        size_t position = 0;
        for (int i = 0; i < Fields; ++i) {
            uint32 value = uint32(i);
            benchmark::DoNotOptimize(value);
            std::memcpy(raw.data() + position, &value, 4);
            position += 4;
        }
        benchmark::ClobberMemory();
    };
    auto cursor = std::make_unique<Cursor>();
    auto inObject = [c = cursor.get()] {
        for (int i = 0; i < Fields; ++i) {
            uint32 value = uint32(i);
            benchmark::DoNotOptimize(value);
            const uint32 position = c->position;
            c->position = position + 4;
            std::memcpy(c->bytes + position, &value, 4);
            c->size += 4; // apart from the position update, or both become one slow vector add
        }
        c->position = c->size = 0;
    };
    compareBoth(state, subject, baseline, inObject);
}
BENCHMARK(BM_AddU32);

void BM_CreateOutputMessage(benchmark::State& state)
{
    auto subject = [] {
        OutputMessagePtr message(new OutputMessage);
        benchmark::DoNotOptimize(message.get());
    };
    // The same bytes from the allocator, left as they come.
    auto baseline = [] {
        std::unique_ptr<uint8[]> raw(new uint8[sizeof(OutputMessage)]);
        benchmark::DoNotOptimize(raw.get());
    };
    compare(state, subject, baseline);
    // For scale: the same allocation cleared, as a value-initialised buffer would be.
    auto cleared = [] {
        std::unique_ptr<uint8[]> raw(new uint8[sizeof(OutputMessage)]());
        benchmark::DoNotOptimize(raw.get());
    };
    const int64_t runs = std::max<int64_t>(state.iterations() / 10, 1000);
    state.counters["ratio_to_cleared"] = secondsFor(subject, runs) / secondsFor(cleared, runs);
    state.SetLabel("goal: ratio <= 2 (reference count and virtual destructor on top), ratio_to_cleared far below 1");
}
BENCHMARK(BM_CreateOutputMessage);

} // namespace
