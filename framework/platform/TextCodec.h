#pragma once

// Conversions between the engine's byte text (one byte per character, Windows-1252 / Latin-1) and the
// UTF-8 that SDL and the desktop speak. Pure functions; any thread.
#include <string>
#include <vector>

namespace TextCodec {

// True when the bytes form valid UTF-8 (plain ASCII included).
bool isValidUtf8(const std::string& text);
// Each byte taken as its Latin-1 character.
std::string latin1ToUtf8(const std::string& text);
// For texts headed to the desktop: valid UTF-8 passes unchanged, anything else is read as Latin-1.
std::string toDisplayUtf8(const std::string& text);
// Decodes UTF-8 into code points; malformed sequences are skipped byte by byte.
std::vector<char32_t> decodeUtf8(const std::string& text);
// The Windows-1252 byte of a code point, or -1 when it has none (C0/C1 controls included).
int codePointToCp1252(char32_t cp);
// UTF-8 to Windows-1252 bytes, the inverse of cp1252ToUtf8; other characters without a byte are dropped.
// Bytes that start no valid UTF-8 sequence are kept as they are.
std::string utf8ToCp1252(const std::string& text);
// Windows-1252 bytes to UTF-8; the five unassigned bytes map to their Latin-1 code points.
std::string cp1252ToUtf8(const std::string& text);

} // namespace TextCodec
