// The bell of a jellyfish, one instance per jelly; its surface comes with the jellies.
#define HTEX(uv) textureLod (uHeight, (uv), 0.0)
#include "underwater/common.glsl"
#include "underwater/light.glsl"
#include "underwater/jelly.glsl"

in vec2 aUV;
out vec3 vPos;

void main()
{
    float c = bellContraction (aPhase);
    vPos = bellToScene (bellShape (6.28318530718 * aUV.x, aUV.y, c));
    gl_Position = uViewProj * vec4 (vPos, 1.0);
}
