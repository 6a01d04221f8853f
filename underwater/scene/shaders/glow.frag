// The glows and beams of the visitor's lamps: light added over the scene, with alpha 0 so that it
// hides nothing. Mode 0 is a round glow, mode 1 a beam fading from its root along its axis.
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
    vec2 q = vQuad;
    float intensity;
    if (uMode == 0)
        intensity = exp (-3.5 * dot (q, q));
    else
    {
        float s = (q.x + 1.0) / 2.0;
        intensity = pow (max (1.0 - s, 0.0), 1.6) * exp (-2.5 * q.y * q.y) * smoothstep (0.0, 0.1, s);
    }
    float fog = fogAmount (length (vPos - uCamRel));
    outColour = vec4 (uColor * intensity * (1.0 - fog), 0.0);
}
