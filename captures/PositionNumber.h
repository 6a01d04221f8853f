#pragma once

#include <string_view>

namespace vantrellamp
{
// The step number of a position text: after trimming white space at both ends, 1 to 6
// decimal digits give their value; anything else (empty, a sign, a point, other characters,
// more digits) gives -1. Never fails; any thread.
int positionNumberOf (std::string_view text) noexcept;
} // namespace vantrellamp
