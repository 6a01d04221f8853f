// The tendril's colour comes with the jellies; premultiplied.
#define HTEX(uv) texture (uHeight, (uv))
#include "underwater/common.glsl"
#include "underwater/light.glsl"

in vec3 vPos;
out vec4 outColour;

void main()
{
    float a = 0.3 * (1.0 - fogAmount (length (vPos - uCamRel)));
    outColour = vec4 (vec3 (0.5) * a, a);
}
