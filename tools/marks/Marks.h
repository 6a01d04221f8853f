#pragma once

#include <string>

// The two marks as SVG documents, drawn by code so that their shapes are numbers of ours and
// every build writes the same text. Plain C++ (no framework), because the build runs this on
// the build machine even when it cross-builds the product.
namespace vantrellamp::artgen
{
// The product's mark: a quill whose barbs run out into three waves, inside a ring, in white
// and greys on nothing, so that the emblem's light reads its brightness as its shape.
std::string productMarkSvg();

// The maker's logo: a bracken frond folded along its rib, the lit half in #fff, the half turned
// under in #999, the rib, stalk and the cuts between the leaflets in #444 (the three fills a
// tint replaces); view box 0 0 850 865.
std::string makerLogoSvg();
} // namespace vantrellamp::artgen
