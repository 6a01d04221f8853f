// The bell's thin, glassy skin: bright where it is seen edge-on, a lantern of eight ribs and
// rings running down them between the apex and the rim, and a glowing rim line. The glow is the
// jelly's own light, so the kick's flash brightens it. Premultiplied.
#define HTEX(uv) texture (uHeight, (uv))
#include "underwater/common.glsl"
#include "underwater/light.glsl"

in vec3 vPos;
in vec3 vNormal;
in vec2 vUV;
flat in vec3 vCol;
flat in vec3 vGlow;
flat in float vAlpha;
flat in float vPhase;
flat in float vBeat;
out vec4 outColour;

void main()
{
    vec3 toPoint = vPos - uCamRel;
    float dist = length (toPoint);
    vec3 V = toPoint / max (dist, 1e-4);
    vec3 n = normalize (vNormal);
    float facing = abs (dot (n, V));
    float f = pow (1.0 - facing, 2.4);
    float light = 0.4 + 0.6 * max (dot (n, uLight), 0.0);

    float u = vUV.x, v = vUV.y;
    float ribs = pow (0.5 + 0.5 * cos (8.0 * u), 28.0);
    float rings = pow (0.5 + 0.5 * sin (22.0 * v - 2.6 * uTime - vPhase), 10.0);
    float lantern = max (ribs, 0.65 * rings) * smoothstep (0.18, 0.26, v) * (1.0 - smoothstep (0.78, 0.86, v));
    float rim = smoothstep (0.9, 0.95, v) * (1.0 - 0.6 * smoothstep (0.97, 1.0, v));

    vec3 body = vCol * (0.35 + 0.6 * f) * light + vCol * 0.25 * (1.0 - facing) + vec3 (0.6, 0.8, 0.8) * 0.12 * light;
    float a = (0.28 + 0.55 * f + 0.10 * rim) * vAlpha;
    vec3 emission = vGlow * (0.55 * lantern + 0.9 * rim) * (0.6 + 0.8 * vBeat) + vCol * 0.08 * lantern;
    float fog = fogAmount (dist);
    outColour = vec4 (mix (body, waterColour (V), fog) * a + emission * hitK (dist) * vAlpha * (1.0 - fog), a);
}
