// A worm's body darkens toward the foot and glows at the tip; its rim catches the light.
#define HTEX(uv) texture (uHeight, (uv))
#include "underwater/common.glsl"
#include "underwater/light.glsl"

in vec3 vPos;
in vec3 vNrm;
in float vAlong;
in float vSeed;
in vec3 vTip;
out vec4 outColour;

void main()
{
    vec3 rel = vPos - uCamRel;
    float dist = length (rel);
    vec3 V = rel / max (dist, 1e-4);
    vec3 n = normalize (vNrm);
    float t = vAlong;
    vec3 albedo = mix (vec3 (0.42, 0.22, 0.46), vec3 (0.70, 0.48, 0.62), t);
    vec3 col = shadeGround (albedo, n, vPos, rel, dist) + albedo * uFogLevel * 0.5;
    float r = sq (1.0 - abs (dot (n, V)));
    col += vTip * 0.25 * r + albedo * 0.4 * r;
    col += vTip * smoothstep (0.78, 0.9, t) * exp (-dist / 30.0) * (vSeed > 0.3 ? 1.0 : 0.15)
         * (0.9 + 0.8 * (0.6 + 0.4 * sin (1.9 * uTime + 40.0 * vSeed))) * (0.6 + 0.4 * r) * hitK (dist);
    outColour = vec4 (applyFog (col, dist, V), 1.0);
}
