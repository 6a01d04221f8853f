// The bell of a jellyfish, one instance per jelly: its surface in its own frame, beating with
// the pulse, carried to the jelly's place and turned up its axis.
#define HTEX(uv) textureLod (uHeight, (uv), 0.0)
#include "underwater/common.glsl"
#include "underwater/light.glsl"
#include "underwater/jelly.glsl"

in vec2 aUV;
out vec3 vPos;
out vec3 vNormal;
out vec2 vUV; // radians about the axis, and 0 at the apex to 1 at the rim
flat out vec3 vCol;
flat out vec3 vGlow;
flat out float vAlpha;
flat out float vPhase;
flat out float vBeat;

void main()
{
    float c = bellContraction (aPhase);
    float u = 6.28318530718 * aUV.x;
    vPos = bellToScene (bellShape (u, aUV.y, c));
    vNormal = bellFrame (aAxis) * bellNormal (u, aUV.y, c);
    vUV = vec2 (u, aUV.y);
    vCol = aCol;
    vGlow = aGlow;
    vAlpha = aAlpha;
    vPhase = aPhase;
    vBeat = c;
    gl_Position = uViewProj * vec4 (vPos, 1.0);
}
