/*
 * Turns style words into enumeration values by searching small constant tables, one inside each
 * translate function. Each function normalises its own copy of the word, then passes it to lookup
 * with the value to give when nothing matches. The table words are lower-case and hold no blanks,
 * so a new entry must be spelt that way or it can never match.
 */
#include <algorithm>
#include <framework/stdext/text.h>
#include <framework/ui/UITranslator.h>
#include <utility>

namespace {

// Compares whole words in table order, so the first match wins. E is deduced from both the table
// and the fallback, which must therefore be of the same enumeration.
template<typename E, size_t N>
E lookup(const std::pair<const char*, E> (&names)[N], const std::string& word, E otherwise)
{
    for (const auto& [name, value] : names) {
        if (word == name) return value;
    }
    return otherwise;
}

// Blanks inside the word stay: " First " matches "first", but "fi rst" matches nothing.
std::string lowerTrimmed(std::string word)
{
    stdext::tolower(word);
    stdext::trim(word);
    return word;
}

std::string lowerWithoutBlanks(std::string word)
{
    stdext::tolower(word);
    // std::remove only shifts the kept characters forward; erase then cuts the leftover tail.
    word.erase(std::remove(word.begin(), word.end(), ' '), word.end());
    return word;
}

} // namespace

Fw::WidgetState Fw::translateState(std::string state)
{
    static const std::pair<const char*, WidgetState> names[] = {
        {"active", ActiveState},   {"focus", FocusState},         {"hover", HoverState},
        {"pressed", PressedState}, {"checked", CheckedState},     {"disabled", DisabledState},
        {"on", OnState},           {"first", FirstState},         {"middle", MiddleState},
        {"last", LastState},       {"alternate", AlternateState}, {"dragging", DraggingState},
        {"hidden", HiddenState},   {"mobile", MobileState},
    };
    return lookup(names, lowerTrimmed(std::move(state)), InvalidState);
}

Fw::AutoFocusPolicy Fw::translateAutoFocusPolicy(std::string policy)
{
    static const std::pair<const char*, AutoFocusPolicy> names[] = {{"first", AutoFocusFirst}, {"last", AutoFocusLast}};
    // "none" needs no entry, as it falls through to AutoFocusNone.
    return lookup(names, lowerTrimmed(std::move(policy)), AutoFocusNone);
}

Fw::AlignmentFlag Fw::translateAlignment(std::string align)
{
    // A side word centres the other axis.
    static const std::pair<const char*, AlignmentFlag> names[] = {
        {"topleft", AlignTopLeft},         {"topright", AlignTopRight},   {"bottomleft", AlignBottomLeft},
        {"bottomright", AlignBottomRight}, {"left", AlignLeftCenter},     {"right", AlignRightCenter},
        {"top", AlignTopCenter},           {"bottom", AlignBottomCenter}, {"center", AlignCenter},
    };
    return lookup(names, lowerWithoutBlanks(std::move(align)), AlignNone);
}

Fw::AnchorEdge Fw::translateAnchorEdge(std::string anchorEdge)
{
    static const std::pair<const char*, AnchorEdge> names[] = {
        {"left", AnchorLeft},
        {"right", AnchorRight},
        {"top", AnchorTop},
        {"bottom", AnchorBottom},
        {"horizontalcenter", AnchorHorizontalCenter},
        {"verticalcenter", AnchorVerticalCenter},
    };
    // "Horizontal Center" becomes "horizontalcenter" and gives AnchorHorizontalCenter.
    return lookup(names, lowerWithoutBlanks(std::move(anchorEdge)), AnchorNone);
}
