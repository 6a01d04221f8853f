// Tube worms, one instance per placement cell the CPU kept: a tapering tube with a bulb near its
// tip, its foot just under the floor, swaying in the current from +x. Half of them shrink away
// with distance when the scene is thinned.
#define HTEX(uv) textureLod (uHeight, (uv), 0.0)
#include "underwater/common.glsl"
#include "underwater/light.glsl"

uniform mat4 uViewProj;
uniform int uWormM;
uniform float uWormCell;
uniform vec2 uThin; // the distances over which the thinnable half shrinks away

in vec3 aPos; // (cos a, height along the tube 0..1, sin a)
in ivec2 aCell;
out vec3 vPos;
out vec3 vNrm;
out float vAlong;
out float vSeed;
out vec3 vTip;

void main()
{
    uvec2 c = wrapCell (aCell, uWormM);
    vec2 centre = cellCentre (aCell, c, uWormCell, 31u, 32u);
    // A cell past the worms' share at full field goes before any fetch of the floor.
    bool kept = hcell (c, 33u) <= 0.35;
    vec4 a, b, cs;
    float ground = kept ? floorH (centre, a, b, cs) : 0.0;
    float seed = hcell (c, 34u);
    float H = mix (0.4, 2.8, pow (hcell (c, 35u), 2.2));
    vec3 foot = vec3 (centre.x, ground - 0.05, centre.y);
    if (hcell (c, 37u) < 0.5)
        H *= thinShrink (length (foot - uCamRel), uThin);
    if (! kept || ! wormPresent (c, a, cs) || H <= 0.0)
    {
        vPos = vec3 (0.0);
        vNrm = vec3 (0.0, 1.0, 0.0);
        vAlong = 0.0;
        vSeed = 0.0;
        vTip = vec3 (0.0);
        gl_Position = droppedVertex;
        return;
    }

    float R = H * mix (0.028, 0.05, hcell (c, 36u));
    float t = aPos.y;
    float bulb = smoothstep (0.80, 0.90, t) * (1.0 - smoothstep (0.92, 1.0, t));
    float radius = t > 0.999 ? 0.0 : R * (1.0 - 0.55 * t + 0.9 * bulb);
    float phi = 6.28318530718 * seed;
    float time = uTime;
    vec2 sway = vec2 (0.22 + 0.10 * sin (0.7 * time + phi), 0.08 * cos (0.9 * time + 1.3 * phi)) * H * t * t
              + 0.04 * H * vec2 (sin (2.1 * time + phi + 4.0 * t), cos (1.7 * time + phi)) * t;

    vPos = foot + vec3 (aPos.x * radius + sway.x, t * H, aPos.z * radius + sway.y);
    // Round the tube, leaning back where it narrows; straight up at the closed tip.
    vNrm = t > 0.999 ? vec3 (0.0, 1.0, 0.0) : normalize (vec3 (aPos.x, 0.55 * R / H, aPos.z));
    vAlong = t;
    vSeed = seed;
    vTip = seed < 0.5 ? vec3 (1.0, 0.55, 0.18) : vec3 (0.3, 0.95, 1.0);
    gl_Position = uViewProj * vec4 (vPos, 1.0);
}
