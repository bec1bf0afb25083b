// Typed reads of a node's raw value text.
#include <framework/markup/ZUMLException.h>
#include <framework/markup/ZUMLNode.h>
#include <framework/markup/ZUMLWriter.h>

#include <framework/stdext/cast.h>
#include <framework/stdext/color.h>
#include <framework/stdext/format.h>
#include <framework/stdext/point.h>
#include <framework/stdext/rect.h>
#include <framework/stdext/size.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>

namespace {

// Marked noreturn so that value<bool>() may end with this call and no return after it. The message
// quotes the raw text, with its quotes and escapes still in place.
[[noreturn]] void castFailure(const ZUMLNode* node, const char* typeName)
{
    throw ZUMLException(node, stdext::format("failed to cast node value '%s' to type '%s'", node->rawValue(), typeName));
}

template<typename T>
T streamRead(const ZUMLNode* node, const char* typeName)
{
    // Value-initialized, and handed back only when the conversion succeeds; a failed one leaves
    // through the exception.
    T result{};
    if (!stdext::try_from_string<T>(node->rawValue(), result))
        castFailure(node, typeName);
    return result;
}

} // namespace

// Text without surrounding quotes comes back unchanged and nothing here fails a cast. The emitter
// runs the same unquote before choosing how to write a value, so a change there affects both
// reading and writing.
template<>
std::string ZUMLNode::value<std::string>() const
{
    // Quotes come off only when the text starts and ends with one; then five replace-alls run in
    // order, so "\\\\n" ends up as a line feed.
    return zuml::unquote(m_value);
}

template<>
bool ZUMLNode::value<bool>() const
{
    // Compares the raw text exactly: "True", "1" or a quoted "true" ends in the cast failure.
    if (m_value == "true")
        return true;
    if (m_value == "false")
        return false;
    castFailure(this, "bool");
}

template<>
int ZUMLNode::value<int>() const
{
    // The check has to come first, since strtoll stops at the first character it cannot use and
    // would read "12px" as 12.
    if (!ZUMLNode::isIntegerText(m_value))
        castFailure(this, "int");
    return ZUMLNode::textToInt(m_value);
}

template<>
float ZUMLNode::value<float>() const
{
    // strtod alone would also take exponents, hexadecimal, "inf" and trailing text; the check
    // refuses these.
    if (!ZUMLNode::isDecimalText(m_value))
        castFailure(this, "float");
    return ZUMLNode::textToFloat(m_value);
}

template<>
unsigned int ZUMLNode::value<unsigned int>() const
{
    return streamRead<unsigned int>(this, "unsigned int");
}

template<>
Color ZUMLNode::value<Color>() const
{
    return streamRead<Color>(this, "Color");
}

template<>
TRect<int> ZUMLNode::value<TRect<int>>() const
{
    return streamRead<TRect<int>>(this, "TRect<int>");
}

template<>
TSize<int> ZUMLNode::value<TSize<int>>() const
{
    return streamRead<TSize<int>>(this, "TSize<int>");
}

template<>
TPoint<int> ZUMLNode::value<TPoint<int>>() const
{
    return streamRead<TPoint<int>>(this, "TPoint<int>");
}

bool ZUMLNode::isIntegerText(const std::string& text)
{
    // A '-' counts only at index 0, and '+' or blanks are refused. Empty text and a lone "-" pass,
    // and textToInt turns both into 0.
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c == '-' && i == 0)))
            return false;
    }
    return true;
}

bool ZUMLNode::isDecimalText(const std::string& text)
{
    size_t dot = std::string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') {
            // One dot at most, neither first nor last: "1.5" passes while ".5", "5." and "1.2.3"
            // do not. "-.5" passes, its dot being at index 1.
            if (dot != std::string::npos || i == 0 || i + 1 == text.size())
                return false;
            dot = i;
        } else if (!((c >= '0' && c <= '9') || (c == '-' && i == 0)))
            return false;
    }
    return true;
}

int ZUMLNode::textToInt(const std::string& text)
{
    // Saturates at the int range (as a 32-bit atol does) instead of wrapping.
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    // strtoll clamps to its own range first, so even a 30-digit number ends up here: "3000000000"
    // gives 2147483647.
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

float ZUMLNode::textToFloat(const std::string& text)
{
    // A double beyond the float range saturates: the plain narrowing would be undefined.
    const double v = std::strtod(text.c_str(), nullptr);
    constexpr double maxFloat = std::numeric_limits<float>::max();
    if (v > maxFloat)
        return std::numeric_limits<float>::max();
    // The lower bound is the negated maximum because numeric_limits<float>::min() is the smallest
    // positive normal value.
    if (v < -maxFloat)
        return -std::numeric_limits<float>::max();
    return static_cast<float>(v);
}
