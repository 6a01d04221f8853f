// Dark stone under the caustic net with a teal crust on top; spires carry slow glowing rings.
#define HTEX(uv) texture (uHeight, (uv))
#include "underwater/common.glsl"
#include "underwater/light.glsl"

uniform float uTall;

in vec3 vPos;
in vec3 vNrm;
in float vTint;
in float vLocalY;
out vec4 outColour;

void main()
{
    vec3 rel = vPos - uCamRel;
    float dist = length (rel);
    vec3 V = rel / max (dist, 1e-4);
    vec3 n = normalize (vNrm);
    vec3 albedo = mix (vec3 (0.14, 0.12, 0.19), vec3 (0.24, 0.20, 0.26), vTint);
    vec3 col = shadeGround (albedo, n, vPos, rel, dist) + albedo * uFogLevel * 0.35
             + vec3 (0.04, 0.20, 0.17) * smoothstep (0.2, 0.9, n.y) * 0.5;
    if (uTall > 0.5)
    {
        float ring = pow (0.5 + 0.5 * sin (9.0 * vLocalY - 1.3 * uTime + 20.0 * vTint), 12.0);
        col += mix (vec3 (0.2, 1.0, 0.8), vec3 (1.0, 0.5, 0.9), vTint) * ring * 0.45
             * smoothstep (-0.3, 0.3, vLocalY) * exp (-dist / 50.0);
    }
    outColour = vec4 (applyFog (col, dist, V), 1.0);
}
