#pragma once

// The emitter behind ZUMLNode::emit and ZUMLDocument::emit, and what the reader shares with it
// (internal to the markup layer).
#include <framework/markup/declarations.h>

#include <string>
#include <string_view>

namespace zuml {

// Appends the text of the node at the depth (-1 for a document: its children at depth 0).
// atEnd: nothing but one line feed follows in the final text (a "|+" block there would absorb it).
void emitNode(const ZUMLNode& node, int depth, bool atEnd, std::string& out);

// The value text as value<std::string>() resolves a raw value (quotes removed, escapes resolved).
std::string unquote(const std::string& raw);

// The escapes of a quoted tag (one the writer could not write as it stands), resolved by the reader
// in one pass: each character with the letter that follows '\\' for it.
inline constexpr std::string_view kTagEscaped = "\\\"\n\r\t";
inline constexpr std::string_view kTagEscapeLetters = "\\\"nrt";

} // namespace zuml
