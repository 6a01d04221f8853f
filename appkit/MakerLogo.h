#pragma once

#include <string_view>

namespace tollvane::appkit
{
// The maker's logo as an SVG document (view box 0 0 850 865). Its shapes are filled only in
// #fff, #999 and #444, the three colours a tint replaces.
std::string_view makerLogoSvg() noexcept;
} // namespace tollvane::appkit
