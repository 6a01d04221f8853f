/*
 * Decides between infinity and zero from the power of ten of the first significant digit, found by
 * counting digits and adding the exponent, without converting the number.
 */
#include "cabir/DecimalRange.h"

#include <algorithm>
#include <limits>

namespace cabir
{
double decimalOutOfRange (std::string_view number, bool negative)
{
    long long magnitude = 0;
    std::size_t i = 0;
    long long integerDigits = 0;
    while (i < number.size() && number[i] == '0')
        ++i;
    while (i < number.size() && number[i] >= '0' && number[i] <= '9')
        ++integerDigits, ++i;
    // "123e400" has three integer digits, so 2 plus 400 gives 402: infinity. "0.001e-400" has two
    // zeros after the point, so -3 less 400 gives -403: zero.
    if (integerDigits > 0)
        magnitude = integerDigits - 1;
    else
    {
        if (i < number.size() && number[i] == '.')
            ++i;
        long long zeros = 0;
        while (i < number.size() && number[i] == '0')
            ++zeros, ++i;
        magnitude = -(zeros + 1);
    }

    const auto e = number.find_first_of ("eE");
    if (e != std::string_view::npos)
    {
        auto exponent = number.substr (e + 1);
        const bool down = ! exponent.empty() && exponent.front() == '-';
        if (! exponent.empty() && (exponent.front() == '-' || exponent.front() == '+'))
            exponent.remove_prefix (1);
        // Capped at each digit, so a long exponent cannot overflow the value.
        long long value = 0;
        for (const char c : exponent)
        {
            if (c < '0' || c > '9')
                break;
            value = std::min (value * 10 + (c - '0'), 1000000000LL); // far past either end
        }
        magnitude += down ? -value : value;
    }

    const double size = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    // A negative number that is too small gives -0.0, which keeps its sign.
    return negative ? -size : size;
}
} // namespace cabir
