#include "underwater/scene/IndexDraws.h"

#include <cstdint>

namespace vantrellamp::underwater
{
using namespace juce::gl;

void drawIndexRanges (GLuint vertexArray, const IndexRanges& ranges, std::vector<const void*>& offsets, bool multiDraw)
{
    if (ranges.empty())
        return;
    glBindVertexArray (vertexArray);
    offsets.clear();
    for (const int first : ranges.firsts)
        offsets.push_back (reinterpret_cast<const void*> ((std::uintptr_t) first * sizeof (std::uint32_t)));
    if (multiDraw && glMultiDrawElements != nullptr)
    {
        glMultiDrawElements (GL_TRIANGLES, ranges.counts.data(), GL_UNSIGNED_INT, offsets.data(), (GLsizei) ranges.size());
        return;
    }
    for (std::size_t i = 0; i < ranges.size(); ++i)
        glDrawElements (GL_TRIANGLES, ranges.counts[i], GL_UNSIGNED_INT, offsets[i]);
}
} // namespace vantrellamp::underwater
