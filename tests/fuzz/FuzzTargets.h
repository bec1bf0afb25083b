#pragma once

// The fuzz targets of the seed runner: each target's LLVMFuzzerTestOneInput, renamed after it.
#include <cstddef>
#include <cstdint>

struct FuzzTarget
{
    const char* name;
    int (*run)(const uint8_t* data, size_t size);
};

extern const FuzzTarget kFuzzTargets[];
extern const size_t kFuzzTargetCount;
