// The five plants (fan, bush, anemone, kelp, polyp), one instance per placement cell the CPU
// kept: each repeats its kind's placement test, stands turned and scaled on the floor, and sways
// in the current from +x, with a heave and a flutter that grow toward its top (and a wave
// running up the kelp). Anemone tentacles curl shut when the rover comes near or passes fast.
// Half of them shrink away with distance when the scene is thinned.
#define HTEX(uv) textureLod (uHeight, (uv), 0.0)
#include "underwater/common.glsl"
#include "underwater/light.glsl"

uniform mat4 uViewProj;
uniform int uFloraM;
uniform float uFloraCell;
uniform int uFloraKind;      // 0 fan, 1 bush, 2 anemone, 3 kelp, 4 polyp
uniform float uFloraDensity;
uniform vec2 uFloraSize;     // smallest, largest height
uniform float uSpeed;        // the rover's, m/s
uniform vec2 uThin;

in vec3 aPos;
in vec3 aNrm;
in vec3 aCol;
in vec2 aUV;
in float aFlag; // 10 x emissive + motion (0 still, 1 sways, 2 sways and curls shut)
in ivec2 aCell;
out vec3 vPos;
out vec3 vNrm;
out vec3 vCol;
out vec2 vUV;
out float vSeed;
out float vGlow;

void main()
{
    uvec2 c = wrapCell (aCell, uFloraM);
    vec2 centre = cellCentre (aCell, c, uFloraCell, 41u, 42u);
    // A cell past the kind's share or beyond the plants' reach goes before any fetch of the floor.
    float reach = length (centre - uCamRel.xz);
    bool kept = hcell (c, 43u) <= uFloraDensity && reach <= 70.0;
    vec4 a, b, cs;
    float ground = kept ? floorH (centre, a, b, cs) : 0.0;
    vec3 foot = vec3 (centre.x, ground - 0.03, centre.y);
    vec3 toFoot = foot - uCamRel;
    float seed = hcell (c, 44u);
    float H = mix (uFloraSize.x, uFloraSize.y, pow (hcell (c, 45u), 1.5));
    if (hcell (c, 47u) < 0.5)
        H *= thinShrink (length (toFoot), uThin);
    if (! kept || ! floraPresent (c, uFloraKind, uFloraDensity, reach, a, b, cs) || H <= 0.0)
    {
        vPos = vec3 (0.0);
        vNrm = vec3 (0.0, 1.0, 0.0);
        vCol = vec3 (0.0);
        vUV = vec2 (0.0);
        vSeed = 0.0;
        vGlow = 0.0;
        gl_Position = droppedVertex;
        return;
    }

    float motion = mod (aFlag, 10.0);
    vec3 p = aPos;
    vec3 n = aNrm;
    float phi = 6.28318530718 * seed;
    float time = uTime;
    if (motion > 1.5)
    {
        // Curling shut: the tentacle folds toward the axis and down onto the disc.
        float d = length (toFoot);
        float curl = max (smoothstep (7.0, 2.5, d), smoothstep (14.0, 5.0, d) * smoothstep (3.0, 9.0, uSpeed));
        float up = max (p.y - 0.12, 0.0);
        p.xz *= 1.0 - 0.75 * curl * clamp (up * 1.6, 0.0, 1.0);
        p.y = 0.12 + up * (1.0 - 0.55 * curl);
        n = normalize (mix (n, vec3 (0.0, 1.0, 0.0), 0.5 * curl));
    }
    if (motion > 0.5)
    {
        // v: the height coordinate in the plant's frame, 0 at the foot to about 1 at its top.
        float v = clamp (p.y, 0.0, 1.2);
        float current = 0.10 + 0.05 * sin (0.8 * time + phi);
        vec3 sway = vec3 (current * v * v, 0.0, 0.03 * sin (0.6 * time + 1.7 * phi) * v * v);
        sway.y = -0.03 * (0.5 + 0.5 * sin (1.3 * time + phi)) * v;                        // heave
        sway.xz += 0.015 * vec2 (sin (5.3 * time + 9.0 * v + phi), cos (4.1 * time + 7.0 * v + phi)) * v; // flutter
        if (uFloraKind == 3)
            sway.xz += vec2 (0.07 * sin (1.9 * time - 5.0 * v + phi), 0.05 * cos (1.4 * time - 4.0 * v + phi)) * v;
        p += sway;
    }

    float turn = 6.28318530718 * hcell (c, 46u);
    mat2 spin = mat2 (cos (turn), sin (turn), -sin (turn), cos (turn));
    p.xz = spin * p.xz;
    n.xz = spin * n.xz;

    vPos = foot + p * H;
    vNrm = n;
    vCol = aCol;
    vUV = aUV;
    vSeed = seed;
    vGlow = aFlag >= 9.5 ? 1.0 : 0.0;
    gl_Position = uViewProj * vec4 (vPos, 1.0);
}
