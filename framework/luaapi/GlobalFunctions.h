#pragma once

// The framework's global Lua functions as plain native functions (any thread; no shared state).
// The text parsers never fail: a bad text writes one "CAST ERROR: " line to standard error and gives
// the type's default. Addresses are IPv4 numbers whose lowest byte is the first octet.
#include <framework/stdext/color.h>
#include <framework/stdext/point.h>
#include <framework/stdext/rect.h>
#include <framework/stdext/size.h>
#include <framework/stdext/types.h>
#include <string>
#include <vector>

namespace luaapi {

Rect toRect(const std::string& text);
Point toPoint(const std::string& text);
Color toColor(const std::string& text);
Size toSize(const std::string& text);
std::string rectToString(const Rect& rect);
std::string pointToString(const Point& point);
std::string colorToString(const Color& color);
std::string sizeToString(const Size& size);
std::string ipToString(uint32 ip);
// Strict dotted-decimal; other text throws stdext::exception.
uint32 stringToIp(const std::string& text);
// Prefixes below 12 (over a million candidates, and /0 never ended) throw stdext::exception.
std::vector<uint32> listSubnetAddresses(uint32 ip, uint8 prefixBits);
std::string ucwords(std::string text);
// Every match (at most 10000) as the whole match and its groups; a bad pattern ends the search.
std::vector<std::vector<std::string>> regexMatch(const std::string& text, const std::string& pattern);

} // namespace luaapi
