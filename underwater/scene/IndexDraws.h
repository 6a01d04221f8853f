#pragma once

#include <vector>

namespace vantrellamp::underwater
{
// Draws ranges (first indices and counts) of a vertex array's 32-bit element buffer as
// triangles: in one multi-draw call when multiDraw says the context offers it, else one indexed
// draw per range; nothing at all for no ranges. offsets is scratch for the ranges' byte offsets,
// kept by the caller so that it keeps its capacity. GL thread, context current; leaves the
// vertex array bound.
void drawIndexRanges (unsigned vertexArray, const std::vector<int>& firsts, const std::vector<int>& counts,
                      std::vector<const void*>& offsets, bool multiDraw);
} // namespace vantrellamp::underwater
