// The tendrils of a jellyfish as ribbons facing the camera; their shape comes with the jellies.
#define HTEX(uv) textureLod (uHeight, (uv), 0.0)
#include "underwater/common.glsl"
#include "underwater/light.glsl"
#include "underwater/jelly.glsl"

uniform vec3 uCamR;
uniform vec3 uCamU;

in vec3 aTSI; // t along the tendril, its side, the tendril's index
out vec3 vPos;

void main()
{
    vPos = bellToScene (vec3 (0.0, -aTSI.x * aTend, 0.0)) + (uCamR * (aTSI.y - 0.5) + uCamU * aTSI.z) * 0.0;
    gl_Position = uViewProj * vec4 (vPos, 1.0);
}
