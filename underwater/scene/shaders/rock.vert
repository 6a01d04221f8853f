// Boulders and spires, one instance per placement cell the CPU kept. Each instance repeats the
// placement test, keeps one of the two rock meshes (the draw holds both, one after the other),
// and stands scaled, turned and half sunk on the floor at its centre.
#define HTEX(uv) textureLod (uHeight, (uv), 0.0)
#include "underwater/common.glsl"
#include "underwater/light.glsl"

uniform mat4 uViewProj;
uniform int uRockM;
uniform float uRockCell;
uniform float uRockProb;
uniform vec2 uRockSize; // smallest, largest
uniform float uTall;    // 1 for spires

in vec3 aPos;
in vec3 aNrm;
in ivec2 aCell;
out vec3 vPos;
out vec3 vNrm;
out float vTint;
out float vLocalY;

const int rockVertices = 240;

void main()
{
    uvec2 c = wrapCell (aCell, uRockM);
    bool tall = uTall > 0.5;
    vec2 centre = cellCentre (aCell, c, uRockCell, 12u, 13u);
    int variant = hcell (c, 19u) < 0.5 ? 0 : 1;
    // The other mesh's vertices and cells past the share go before any fetch of the floor.
    bool kept = variant == gl_VertexID / rockVertices && hcell (c, 11u) <= uRockProb;
    vec4 a, b, cs;
    float ground = kept ? floorH (centre, a, b, cs) : 0.0;
    if (! kept || ! rockPresent (c, uRockProb, tall, b))
    {
        vPos = vec3 (0.0);
        vNrm = vec3 (0.0, 1.0, 0.0);
        vTint = 0.0;
        vLocalY = 0.0;
        gl_Position = droppedVertex;
        return;
    }

    float s = mix (uRockSize.x, uRockSize.y, sq (hcell (c, 14u)));
    vec3 h = vec3 (hcell (c, 15u), hcell (c, 16u), hcell (c, 17u));
    vec3 scale = tall ? s * vec3 (0.22 + 0.12 * h.x, 1.0 + 0.9 * h.y, 0.22 + 0.12 * h.z)
                      : s * vec3 (0.7 + 0.6 * h.x, 0.5 + 0.5 * h.y, 0.7 + 0.6 * h.z);
    float turn = 6.28318530718 * hcell (c, 18u);
    mat2 spin = mat2 (cos (turn), sin (turn), -sin (turn), cos (turn));
    vec3 local = aPos * scale;
    vec3 normal = aNrm / scale; // the inverse transpose of the scaling
    local.xz = spin * local.xz;
    normal.xz = spin * normal.xz;
    float sink = (tall ? 0.55 : 0.3) * scale.y;

    vPos = vec3 (centre.x, ground - sink, centre.y) + local;
    vNrm = normalize (normal);
    vTint = hcell (c, 20u);
    vLocalY = aPos.y;
    gl_Position = uViewProj * vec4 (vPos, 1.0);
}
