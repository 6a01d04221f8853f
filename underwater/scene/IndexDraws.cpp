/*
 * Turns ranges of 32-bit indices into byte offsets and draws them in one call or one by one.
 */
#include "underwater/scene/IndexDraws.h"

#include <juce_opengl/juce_opengl.h>

#include <cstdint>

namespace vantrellamp::underwater
{
using namespace juce::gl;

void drawIndexRanges (unsigned vertexArray, const std::vector<int>& firsts, const std::vector<int>& counts,
                      std::vector<const void*>& offsets, bool multiDraw)
{
    if (firsts.empty() || counts.size() != firsts.size())
        return;
    glBindVertexArray ((GLuint) vertexArray);
    offsets.clear();
    // GL takes the byte offset into the bound element buffer dressed as a pointer: first index 300
    // becomes offset 1200.
    for (const int first : firsts)
        offsets.push_back (reinterpret_cast<const void*> ((std::uintptr_t) first * sizeof (std::uint32_t)));
    if (multiDraw && glMultiDrawElements != nullptr)
    {
        glMultiDrawElements (GL_TRIANGLES, counts.data(), GL_UNSIGNED_INT, offsets.data(), (GLsizei) firsts.size());
        return;
    }
    // The pairs go in the order given, as in the multi-draw.
    for (std::size_t i = 0; i < firsts.size(); ++i)
        glDrawElements (GL_TRIANGLES, counts[i], GL_UNSIGNED_INT, offsets[i]);
}
} // namespace vantrellamp::underwater
