// The open water behind everything: each pixel's ray, fogged all the way.
#include "underwater/light.glsl"

uniform vec3 uCamFwd;
uniform vec3 uCamRight;
uniform vec3 uCamUp;
uniform vec2 uTanHalf; // tangents of half the view's width and height
uniform float uShear;  // the horizon's shift, in normalised device units

in vec2 vNdc;
out vec4 outColour;

void main()
{
    vec3 dir = normalize (uCamFwd + uCamRight * (vNdc.x * uTanHalf.x) + uCamUp * ((vNdc.y - uShear) * uTanHalf.y));
    outColour = vec4 (applyFog (vec3 (0.0), 100000.0, dir), 1.0);
}
