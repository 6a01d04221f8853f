/*
 * Reads version strings in two ways: a lenient parse that takes the numbers it can, and a strict
 * check of the whole text. isNewerVersion runs the strict check before it parses, so loose text
 * never counts as an offer, while formatVersion relies on the lenient parse alone.
 */
#include "appkit/UpdateReplies.h"

namespace tollvane::appkit
{
namespace
{
// Keeps a component at 999999 or below, well inside 32 bits.
constexpr int maxComponentDigits = 6;

bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

bool isVersionMark (char c) noexcept
{
    return c == 'v' || c == 'V';
}
} // namespace

VersionTriple parseVersion (std::string_view text)
{
    std::size_t i = (! text.empty() && isVersionMark (text[0])) ? 1 : 0;
    std::int32_t components[3] = { 0, 0, 0 };
    int index = 0;
    int digits = 0;

    for (; i < text.size(); ++i)
    {
        const char c = text[i];

        if (isDigit (c))
        {
            // A seventh digit is no version at all, rather than a wrapped or clipped one.
            if (++digits > maxComponentDigits)
                return {};
            components[index] = components[index] * 10 + (c - '0');
        }
        else if (c == '.')
        {
            if (index == 2)
                break;
            ++index;
            digits = 0;
        }
        else
        {
            break;
        }
    }

    return { components[0], components[1], components[2] };
}

bool isStrictVersion (std::string_view text)
{
    std::size_t i = (! text.empty() && isVersionMark (text[0])) ? 1 : 0;

    for (int component = 0; component < 3; ++component)
    {
        if (component > 0)
        {
            if (i >= text.size() || text[i] != '.')
                return false;
            ++i;
        }

        const std::size_t start = i;
        while (i < text.size() && isDigit (text[i]))
            ++i;

        if (i == start || i - start > (std::size_t) maxComponentDigits)
            return false;
    }

    // Trailing text fails here: "1.2.3-rc1" stops at the hyphen.
    return i == text.size();
}

// A running version that is not strict, such as "dev", is older than any candidate that passes the
// first two checks.
bool isNewerVersion (std::string_view current, std::string_view candidate)
{
    if (! isStrictVersion (candidate))
        return false;

    const auto offered = parseVersion (candidate);
    if (offered == VersionTriple {})
        return false;

    // isStrictVersion refuses "", "v" and "V" as well.
    if (! isStrictVersion (current))
        return true;

    return offered > parseVersion (current);
}

std::string formatVersion (std::string_view text)
{
    const auto version = parseVersion (text);
    return std::to_string (version.major) + "." + std::to_string (version.minor) + "." + std::to_string (version.patch);
}
} // namespace tollvane::appkit
