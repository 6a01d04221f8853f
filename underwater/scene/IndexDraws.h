#pragma once

#include "underwater/scene/FloorRanges.h"

#include <juce_opengl/juce_opengl.h>

#include <vector>

namespace vantrellamp::underwater
{
// Draws ranges of a vertex array's 32-bit element buffer as triangles: in one multi-draw call
// when the context offers it and multiDraw allows it, else one indexed draw per range. Nothing
// at all for no ranges. offsets is scratch for the ranges' byte offsets, kept by the caller so
// that it keeps its capacity. GL thread, context current; leaves the vertex array bound.
void drawIndexRanges (GLuint vertexArray, const IndexRanges& ranges, std::vector<const void*>& offsets,
                      bool multiDraw = true);
} // namespace vantrellamp::underwater
