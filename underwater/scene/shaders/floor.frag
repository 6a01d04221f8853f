// The sea floor's colour: rippled and gritty sand near the camera, dark rock with teal lichen on
// the slopes and mounds, the caustic net and the lamps, and the living sand, scattered specks
// that glow and wake in numbers with a kick.
#define HTEX(uv) texture (uHeight, (uv))
#include "underwater/common.glsl"
#include "underwater/light.glsl"

uniform sampler2D uDetail;
uniform vec2 uDetOff0; // where the ripple and grit layers start under the camera cell
uniform vec2 uDetOff1;

in vec3 vPos;
in vec3 vNrm;
in float vSand;
in float vMound;
out vec4 outColour;

const float specksPerMetre = 2.5;
const int speckLattice = 75600; // 0.4 m cells over the world's period

void main()
{
    vec3 rel = vPos - uCamRel;
    float dist = length (rel);
    vec3 V = rel / max (dist, 1e-4);

    vec3 d1 = (texture (uDetail, uDetOff0 + vPos.xz / 2.6).xyz * 2.0 - 1.0) * exp (-dist / 38.0);
    vec3 d2 = (texture (uDetail, uDetOff1 + vPos.xz / 0.7).xyz * 2.0 - 1.0) * exp (-dist / 11.0);
    vec3 n = normalize (vNrm);
    n = normalize (n + vec3 (0.55 * d1.x + 0.30 * d2.x, 0.0, 0.55 * d1.y + 0.30 * d2.y));

    vec3 sand = mix (vec3 (0.78, 0.68, 0.76), vec3 (0.84, 0.78, 0.70), vSand);
    float rockW = clamp (smoothstep (0.22, 0.50, 1.0 - n.y) + 0.9 * smoothstep (0.72, 0.92, vMound), 0.0, 1.0);
    vec3 albedo = mix (sand, vec3 (0.13, 0.11, 0.18), rockW) * (1.0 + 0.14 * d1.z + 0.12 * d2.z);
    vec3 col = shadeGround (albedo, n, vPos, rel, dist);
    col += vec3 (0.05, 0.22, 0.18) * rockW * (0.5 + 0.5 * d1.z) * 0.35;

    // Living sand: the camera cell's share of the speck lattice is split off first, so that the
    // cell and the place within it keep their precision anywhere in the world.
    vec2 base = floor (uCamCell * specksPerMetre);
    vec2 q = vPos.xz * specksPerMetre + (uCamCell * specksPerMetre - base);
    ivec2 cell = ivec2 (base) + ivec2 (floor (q));
    uvec2 sc = uvec2 ((cell + speckLattice) % speckLattice);
    float h = hcell (sc, 77u);
    float kick = hitK (dist);
    if (h > 0.975 - 0.017 * (kick - 1.0))
    {
        vec2 speck = vec2 (hcell (sc, 78u), hcell (sc, 79u));
        float r = length (fract (q) - speck);
        col += vec3 (0.35, 1.0, 0.95) * 1.6 * kick * (1.0 - rockW) * sq (max (0.0, 1.0 - 7.0 * r))
             * (0.55 + 0.45 * sin (1.7 * uTime + 200.0 * h)) * exp (-dist / 22.0);
    }
    outColour = vec4 (applyFog (col, dist, V), 1.0);
}
