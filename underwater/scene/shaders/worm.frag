// The worm's colour comes with the floor's objects.
#define HTEX(uv) texture (uHeight, (uv))
#include "underwater/common.glsl"
#include "underwater/light.glsl"

in vec3 vPos;
out vec4 outColour;

void main()
{
    float dist = length (vPos - uCamRel);
    outColour = vec4 (applyFog (vec3 (0.2), dist, normalize (vPos - uCamRel + vec3 (0.0, 1e-6, 0.0))), 1.0);
}
