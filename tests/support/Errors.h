#pragma once

// The message of what a piece of native code throws.
#include <framework/stdext/exception.h>

#include <functional>
#include <string>

// The message of the stdext::exception that `work` throws; "(nothing thrown)" when it returns.
inline std::string thrownMessage(const std::function<void()>& work)
{
    try {
        work();
    } catch (const stdext::exception& e) {
        return e.what();
    }
    return "(nothing thrown)";
}
