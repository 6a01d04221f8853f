// The visitor, cut from the lamp atlas; its shading comes with the visitor. Premultiplied.
#define HTEX(uv) texture (uHeight, (uv))
#include "underwater/common.glsl"
#include "underwater/light.glsl"

uniform sampler2D uAtlas;
uniform vec4 uRect0;
uniform vec4 uRect1;
uniform float uMix;
uniform float uLightK;
uniform float uFade;

in vec2 vQuad;
in vec3 vPos;
out vec4 outColour;

void main()
{
    outColour = texture (uAtlas, mix (uRect0.xy, uRect1.xy, uMix) + vQuad) * uLightK * uFade * 0.0;
}
