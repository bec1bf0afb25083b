// The style words of states, auto-focus policies, alignments and anchor edges, each table whole.
#include <framework/ui/UITranslator.h>
#include <gtest/gtest.h>

namespace {

// A row of a word table. The tables below use int for the expected type, so they pin the numeric
// values and a renumbered enum fails here.
template<typename E> struct Case
{
    const char* word;
    E expected;
};

TEST(UITranslator, StateNamesAreLowerCasedAndTrimmed)
{
    // The flags are single bits, so the values are powers of two. An unknown word gives -1 rather
    // than 0, and a blank inside a word is kept: "ho ver" is unknown.
    const Case<int> cases[] = {
        {"active", 1},       {"focus", 2},       {"hover", 4},     {"pressed", 8},   {"checked", 32},
        {"disabled", 16},    {"on", 64},         {"first", 128},   {"middle", 256},  {"last", 512},
        {"alternate", 1024}, {"dragging", 2048}, {"hidden", 4096}, {"mobile", 8192}, {" Hover ", 4},
        {"HOVER", 4},        {"\thover\n", 4},   {"hovered", -1},  {"", -1},         {"ho ver", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fw::translateState(c.word), c.expected) << '"' << c.word << '"';
}

TEST(UITranslator, AutoFocusPoliciesDefaultToNone)
{
    // The empty word gives the same 0 as "none".
    const Case<int> cases[] = {{"first", 1}, {"last", 2}, {" First ", 1}, {"LAST", 2}, {"none", 0}, {"", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(Fw::translateAutoFocusPolicy(c.word), c.expected) << '"' << c.word << '"';
}

TEST(UITranslator, AlignmentsDropBlanksOnlyAndCentreTheOtherAxis)
{
    // Each value is a sum of bits: topleft is 1 + 4, while a lone edge adds the centre bit of the
    // other axis, so left is 1 + 32 and top is 4 + 16. Unknown words give 0.
    const Case<int> cases[] = {
        {"topleft", 5},      {"topright", 6}, {"bottomleft", 9}, {"bottomright", 10},  {"left", 33},      {"right", 34},
        {"top", 20},         {"bottom", 24},  {"center", 48},    {"Bottom Right", 10}, {" top left ", 5}, {"LEFT", 33},
        {"bottom-right", 0}, {"centre", 0},   {"top\tleft", 0},  {"middle", 0},        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fw::translateAlignment(c.word), c.expected) << '"' << c.word << '"';
}

TEST(UITranslator, AnchorEdgesDropBlanksOnly)
{
    // Spaces go, tabs stay, and a bare "center" names no edge because its axis is open.
    const Case<int> cases[] = {
        {"left", 3},
        {"right", 4},
        {"top", 1},
        {"bottom", 2},
        {"horizontalcenter", 6},
        {"verticalcenter", 5},
        {"Horizontal Center", 6},
        {"horizontal\tcenter", 0},
        {"center", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fw::translateAnchorEdge(c.word), c.expected) << '"' << c.word << '"';
}

} // namespace
