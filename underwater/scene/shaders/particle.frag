// A particle's soft disc or bubble comes with the particles; premultiplied.
#define HTEX(uv) texture (uHeight, (uv))
#include "underwater/common.glsl"
#include "underwater/light.glsl"

uniform int uKind;

in vec2 vCorner;
out vec4 outColour;

void main()
{
    outColour = vec4 (0.0);
}
