// The sea floor's colour; its sand, rock, lichen and living sand come with the floor's drawing.
#define HTEX(uv) texture (uHeight, (uv))
#include "underwater/common.glsl"
#include "underwater/light.glsl"

uniform sampler2D uDetail;

in vec3 vPos;
in float vDist;
out vec4 outColour;

void main()
{
    vec3 V = normalize (vPos - uCamRel);
    vec3 albedo = vec3 (0.78, 0.68, 0.76) * (0.9 + 0.1 * texture (uDetail, vPos.xz / 2.6).b);
    outColour = vec4 (applyFog (shadeGround (albedo, vec3 (0.0, 1.0, 0.0), vPos, vPos - uCamRel, vDist), vDist, V), 1.0);
}
