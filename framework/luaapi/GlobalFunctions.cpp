#include <framework/luaapi/GlobalFunctions.h>
#include <framework/stdext/cast.h>
#include <framework/stdext/format.h>
#include <framework/stdext/net.h>
#include <framework/stdext/text.h>

// Boost.Regex matches without recursion: long texts cannot overflow the stack, and a search too
// complex for it throws instead.
#include <boost/regex.hpp>

namespace luaapi {

Rect toRect(const std::string& text)
{
    return stdext::from_string_or<Rect>(text, Rect());
}
Point toPoint(const std::string& text)
{
    return stdext::from_string_or<Point>(text, Point());
}
Color toColor(const std::string& text)
{
    return stdext::from_string_or<Color>(text, Color::white);
}
Size toSize(const std::string& text)
{
    return stdext::from_string_or<Size>(text, Size());
}

std::string rectToString(const Rect& rect)
{
    // Sizes in 64 bits, as getRect gives them: the corners may lie at both ends of the int range.
    return stdext::format("%d %d %lld %lld", rect.x(), rect.y(), static_cast<long long>(rect.right()) - rect.left() + 1,
                          static_cast<long long>(rect.bottom()) - rect.top() + 1);
}

std::string pointToString(const Point& point)
{
    return stdext::format("%d %d", point.x, point.y);
}

std::string sizeToString(const Size& size)
{
    return stdext::format("%d %d", size.width(), size.height());
}

std::string colorToString(const Color& color)
{
    // Truncated, as every 8-bit read of a colour is: a script's 255 (0.999855) writes "fe".
    return color.toHexString();
}

std::string ipToString(uint32 ip)
{
    return stdext::format("%u.%u.%u.%u", ip & 0xFF, (ip >> 8) & 0xFF, (ip >> 16) & 0xFF, ip >> 24);
}

uint32 stringToIp(const std::string& text)
{
    uint32 ip = 0;
    try {
        ip = stdext::string_to_ip(text);
    } catch (const std::exception&) {
        // Any other exception type would be fatal at the Lua boundary.
        throw stdext::exception(stdext::format("invalid IPv4 address '%s'", text));
    }
    return ip;
}

std::vector<uint32> listSubnetAddresses(uint32 ip, uint8 prefixBits)
{
    return stdext::list_subnet_addresses(ip, prefixBits);
}

std::string ucwords(std::string text)
{
    stdext::ucwords(text);
    return text;
}

std::vector<std::vector<std::string>> regexMatch(const std::string& text, const std::string& pattern)
{
    constexpr int maxMatches = 10000;
    std::vector<std::vector<std::string>> matches;
    if (text.empty() || pattern.empty()) return matches;
    try {
        // Boost's ECMAScript is Perl's: without these, "." matched line breaks and "^" and "$" matched
        // at every line, where ECMAScript matches them only at the ends of the text (Boost also keeps "."
        // off a form feed).
        const boost::regex expression(pattern, boost::regex::ECMAScript | boost::regex::no_mod_s |
                                                   boost::regex::no_mod_m);
        // The search restarts after each match as if on a new text (anchors match there again);
        // iterators save copying the rest of the text each time.
        auto begin = text.cbegin();
        boost::smatch match;
        while (int(matches.size()) < maxMatches && boost::regex_search(begin, text.cend(), match, expression)) {
            std::vector<std::string> entry;
            entry.reserve(match.size());
            for (size_t group = 0; group < match.size(); ++group)
                entry.push_back(match[group].matched ? match[group].str() : std::string());
            matches.push_back(std::move(entry));
            begin = match[0].second;
        }
    } catch (const std::exception&) {
        // A bad pattern or a search too complex ends the search; what was found stays.
    }
    return matches;
}

} // namespace luaapi
