#pragma once

#include <string_view>

namespace cabir
{
// A decimal number too large or too small for a double, as the C library's conversion gives
// it: infinity or zero with the sign given. The text is the number without its sign (digits,
// point, exponent); its order of magnitude says which side it left the range on.
double decimalOutOfRange (std::string_view unsignedNumber, bool negative);
} // namespace cabir
