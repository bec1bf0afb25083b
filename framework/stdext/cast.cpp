/*
 * Prints a failed cast's message to standard error, flushing it.
 */
#include <framework/stdext/cast.h>

#include <iostream>

namespace stdext::detail {

void report_cast_error(const cast_exception& e)
{
    std::cerr << "CAST ERROR: " << e.what() << std::endl;
}

} // namespace stdext::detail
