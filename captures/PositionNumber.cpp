/*
 * Reads short decimal texts by hand, without locale or exceptions.
 */
#include "captures/PositionNumber.h"

namespace vantrellamp
{
namespace
{
bool isBlank (char c) noexcept
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}
} // namespace

int positionNumberOf (std::string_view text) noexcept
{
    while (! text.empty() && isBlank (text.front()))
        text.remove_prefix (1);
    while (! text.empty() && isBlank (text.back()))
        text.remove_suffix (1);

    // Six digits reach 999999 at most, so the sum below cannot overflow an int; " 07 " gives 7.
    if (text.empty() || text.size() > 6)
        return -1;

    int value = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}
} // namespace vantrellamp
