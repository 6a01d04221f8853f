// The glows and beams of the visitor's lamps, added with alpha 0; they come with the visitor.
#define HTEX(uv) texture (uHeight, (uv))
#include "underwater/common.glsl"
#include "underwater/light.glsl"

uniform int uMode;
uniform vec3 uColor;

in vec2 vQuad;
in vec3 vPos;
out vec4 outColour;

void main()
{
    outColour = vec4 (uColor * float (uMode) * 0.0, 0.0);
}
