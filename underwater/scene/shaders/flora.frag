// The plants' colour. Fans are cut into a rounded, scalloped outline with a lace of veins and
// rings and pale toward their edge; kelp blades have amber edges; sheets are thin, so they are
// lit from whichever side is seen with the normal bent toward the light from above; the glowing
// parts pulse and flare with a kick.
#define HTEX(uv) texture (uHeight, (uv))
#include "underwater/common.glsl"
#include "underwater/light.glsl"

uniform int uFloraKind;

in vec3 vPos;
in vec3 vNrm;
in vec3 vCol;
in vec2 vUV;
in float vSeed;
in float vGlow;
out vec4 outColour;

void main()
{
    float u = vUV.x, v = vUV.y;
    vec3 albedo = vCol;
    bool sheet = uFloraKind == 0 || uFloraKind == 3 || uFloraKind == 2;
    if (uFloraKind == 0)
    {
        float across = abs (u - 0.5);
        float halfWidth = 0.5 * (0.22 + 0.78 * sqrt (v));
        if (across > halfWidth || v > 0.93 + 0.07 * sin (60.0 * u + 10.0 * vSeed))
            discard;
        // Veins fan out from the foot, rings run round it; the holes lie between both.
        vec2 q = vec2 ((u - 0.5) * 1.6, v);
        float angle = atan (q.x, q.y + 0.08);
        float veins = abs (fract (angle * 4.5 + vSeed) - 0.5) * 2.0;
        float rings = abs (fract (length (q) * 9.0 - 0.3 * vSeed) - 0.5) * 2.0;
        if (v > 0.08 && veins > 0.42 && rings > 0.42)
            discard;
        albedo = mix (albedo, vec3 (0.92, 0.78, 0.95), 0.55 * smoothstep (0.55, 1.0, across / halfWidth));
    }
    else if (uFloraKind == 3)
    {
        albedo = mix (albedo, vec3 (0.95, 0.65, 0.25), smoothstep (0.30, 0.48, abs (u - 0.5)));
    }

    vec3 rel = vPos - uCamRel;
    float dist = length (rel);
    vec3 V = rel / max (dist, 1e-4);
    vec3 n = normalize (vNrm);
    if (sheet)
    {
        if (dot (n, V) > 0.0)
            n = -n;
        n = normalize (mix (n, vec3 (0.0, 1.0, 0.0), 0.55));
    }
    vec3 col = shadeGround (albedo, n, vPos, rel, dist) + albedo * uFogLevel * 0.45;
    float rim = sq (1.0 - abs (dot (n, V)));
    col += albedo * 0.3 * rim;
    float pulse = 0.5 + 0.5 * sin (2.3 * uTime + 30.0 * vSeed);
    col += vCol * vGlow * (1.2 + pulse) * exp (-dist / 35.0) * hitK (dist);
    outColour = vec4 (applyFog (col, dist, V), 1.0);
}
