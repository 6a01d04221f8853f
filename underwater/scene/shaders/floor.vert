// The sea floor: a square lattice that follows the camera in whole steps, displaced by the
// height field. Past the first morph distance its odd vertices slide onto the even ones, so that
// beyond the second the fine lattice is exactly the coarse one.
#define HTEX(uv) textureLod (uHeight, (uv), 0.0)
#include "underwater/common.glsl"
#include "underwater/light.glsl"

uniform mat4 uViewProj;
uniform vec2 uLvlOrigin; // the lattice's first vertex, metres from the camera cell
uniform float uCellSize;
uniform vec2 uMorph;     // the distances over which odd vertices slide onto even ones

in vec2 aGrid;
out vec3 vPos;
out vec3 vNrm;
out float vSand;  // the dunes' layer, red: the sand's shade
out float vMound; // the mounds' layer, alpha: rock on the mounds

void main()
{
    float k = clamp ((length (uLvlOrigin + aGrid * uCellSize - uCamFrac) - uMorph.x) / (uMorph.y - uMorph.x), 0.0, 1.0);
    vec2 g = aGrid - mod (aGrid, 2.0) * k;
    vec2 p = uLvlOrigin + g * uCellSize;
    vec4 a, b, c;
    float h = floorH (p, a, b, c);
    vNrm = normalize (vec3 (h - floorH (p + vec2 (1.5, 0.0)), 1.5, h - floorH (p + vec2 (0.0, 1.5))));
    vPos = vec3 (p.x, h, p.y);
    vSand = b.r;
    vMound = c.a;
    gl_Position = uViewProj * vec4 (vPos, 1.0);
}
