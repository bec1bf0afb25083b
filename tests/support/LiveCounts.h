#pragma once

// How many objects of a kind live now, as the statistics' object report counts them ("Creatures",
// "Things"): tests that leave the world check that nothing they made stays behind.
#include <string_view>

// A test failure, and -1, when the report has no line for the kind.
int liveCount(std::string_view kind);
