// The visitor, cut from the lamp atlas: the two cells nearest its heading blended, lit a little
// above the picture, and fogged by the water, except its lamps, which shine through it.
// Premultiplied.
#define HTEX(uv) texture (uHeight, (uv))
#include "underwater/common.glsl"
#include "underwater/light.glsl"

uniform sampler2D uAtlas; // premultiplied
uniform vec4 uRect0;      // the two cells, (left, top, right, bottom) in texture coordinates
uniform vec4 uRect1;
uniform float uMix;
uniform float uLightK;
uniform float uFade;

in vec2 vQuad;
in vec3 vPos;
out vec4 outColour;

void main()
{
    vec2 inCell = vec2 (0.5 + 0.5 * vQuad.x, 0.5 - 0.5 * vQuad.y); // the picture's rows run down
    vec4 c = mix (texture (uAtlas, mix (uRect0.xy, uRect0.zw, inCell)), texture (uAtlas, mix (uRect1.xy, uRect1.zw, inCell)), uMix);
    if (c.a < 0.003)
        discard;
    vec3 toPoint = vPos - uCamRel;
    float dist = length (toPoint);
    vec3 V = toPoint / max (dist, 1e-4);
    vec3 straight = c.rgb / c.a;
    float lamp = smoothstep (0.72, 0.95, max (straight.r, max (straight.g, straight.b)));
    float fog = fogAmount (0.75 * dist) * (1.0 - 0.5 * lamp);
    outColour = vec4 (mix (c.rgb * uLightK, waterColour (V) * c.a, fog), c.a) * uFade;
}
