// A tendril: faint near its root and fading toward its tip, with a bright pulse of the jelly's
// glow running down it; the glow takes the kick's flash. Premultiplied.
#define HTEX(uv) texture (uHeight, (uv))
#include "underwater/common.glsl"
#include "underwater/light.glsl"

in vec3 vPos;
in vec2 vTS;
flat in vec3 vCol;
flat in vec3 vGlow;
flat in float vAlpha;
flat in float vPhase;
out vec4 outColour;

void main()
{
    float dist = length (vPos - uCamRel);
    float t = vTS.x;
    float across = 1.0 - abs (2.0 * vTS.y - 1.0);
    float pulse = pow (0.5 + 0.5 * sin (15.0 * t - 3.5 * uTime - vPhase), 9.0);
    float root = (1.0 - t) * (1.0 - t);
    float clear = 1.0 - fogAmount (dist);
    float alpha = (0.30 * root + 0.9 * pulse * (1.0 - 0.6 * t)) * across * vAlpha * 0.45 * clear;
    vec3 colour = (vCol * 0.35 * root + vGlow * (0.35 * root + 1.6 * pulse) * hitK (dist)) * across * vAlpha * clear;
    outColour = vec4 (colour, alpha);
}
