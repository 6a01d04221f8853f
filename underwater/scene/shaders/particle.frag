// A particle's shape: snow and silt soft discs, a bubble a bright rim with a highlight up and to
// the left and a faint lens of the water behind it. Premultiplied.
#define HTEX(uv) texture (uHeight, (uv))
#include "underwater/common.glsl"
#include "underwater/light.glsl"

uniform int uKind;

in vec2 vCorner;
flat in vec3 vColour;
flat in float vAlpha;
out vec4 outColour;

void main()
{
    float r2 = dot (vCorner, vCorner);
    if (r2 >= 1.0)
        discard;
    float shape;
    vec3 colour = vColour;
    if (uKind == 2)
    {
        float r = sqrt (r2);
        float rim = smoothstep (0.6, 0.92, r) * (1.0 - smoothstep (0.92, 1.0, r));
        float highlight = exp (-18.0 * dot (vCorner - vec2 (-0.35, 0.4), vCorner - vec2 (-0.35, 0.4)));
        float lens = 0.12 * (1.0 - r);
        shape = min (rim + 0.9 * highlight + lens, 1.0);
        colour = vColour + vec3 (0.5) * highlight;
    }
    else
    {
        float k = 1.0 - r2;
        shape = k * k;
    }
    float a = vAlpha * shape;
    outColour = vec4 (colour * a, a);
}
