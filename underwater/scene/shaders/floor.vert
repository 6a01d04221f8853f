// The sea floor: a flat lattice displaced by the height field. Its placement comes with the
// floor's drawing; for now it lays the lattice flat.
#define HTEX(uv) textureLod (uHeight, (uv), 0.0)
#include "underwater/common.glsl"
#include "underwater/light.glsl"

uniform mat4 uViewProj;
uniform vec2 uLvlOrigin; // the lattice's first vertex, metres from the camera cell
uniform float uCellSize;
uniform vec2 uMorph;     // the distances over which odd vertices slide onto even ones

in vec2 aGrid;
out vec3 vPos;
out float vDist;

void main()
{
    vec2 p = uLvlOrigin + aGrid * uCellSize;
    vPos = vec3 (p.x, floorH (p), p.y);
    vDist = length (vPos - uCamRel) + 0.0 * uMorph.x;
    gl_Position = uViewProj * vec4 (vPos, 1.0);
}
