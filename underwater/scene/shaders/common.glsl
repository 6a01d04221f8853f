// The floor's shared inputs, the world's hashes and the height field. The including stage first
// defines HTEX(uv), its fetch of the height texture: an explicit level 0 in vertex stages, the
// ordinary fetch in fragment stages.
#define COMMON_GLSL 1

uniform sampler2D uHeight;
uniform vec2 uCamCell;  // the camera's cell (x, z): whole metres, exact in float
uniform vec2 uCamFrac;  // the camera's place within that cell
uniform vec2 uOff0;     // where each height layer's texture starts under the camera cell
uniform vec2 uOff1;
uniform vec2 uOff2;
uniform vec3 uCamRel;   // the eye relative to the camera cell, its height absolute
uniform float uTime;

const float layerLong = 420.0;  // swell
const float layerMid = 96.0;    // dunes
const float layerShort = 27.0;  // mounds

// The world's 32-bit integer hash, wrapping as unsigned arithmetic does; ih(0) = 0.
uint ih (uint x)
{
    x ^= x >> 16u;
    x *= 0x7FEB352Du;
    x ^= x >> 15u;
    x *= 0x846CA68Bu;
    x ^= x >> 16u;
    return x;
}

// The value 0..1 of cell c (already wrapped into its lattice) under a salt.
float hcell (uvec2 c, uint salt)
{
    return float (ih ((c.x * 0x9E3779B1u) ^ ih ((c.y * 0x85EBCA77u) ^ salt))) * (1.0 / 4294967296.0);
}

// The i-th value 0..1 of a seeded series.
float hs (uint i, uint seed)
{
    return float (ih ((i * 0x9E3779B1u) ^ ih (seed * 0x85EBCA77u))) * (1.0 / 4294967296.0);
}

float sq (float x) { return x * x; }

// The floor's height at p (xz, metres from the camera cell), with the three layer samples it
// was made of: a swell and fine noise, b dunes, c mounds.
float floorH (vec2 p, out vec4 a, out vec4 b, out vec4 c)
{
    a = HTEX (uOff0 + p / layerLong);
    b = HTEX (uOff1 + p / layerMid);
    c = HTEX (uOff2 + p / layerShort);
    return (a.r - 0.5) * 10.0 + (b.b - 0.5) * 2.6
         + smoothstep (0.55, 0.95, c.a) * 1.8 * smoothstep (0.45, 0.75, a.g) + (c.r - 0.5) * 0.25;
}

float floorH (vec2 p)
{
    vec4 a, b, c;
    return floorH (p, a, b, c);
}

// The objects standing on the floor, one per placement cell that passes its kind's test: the
// world model asks the same questions of the same hashes, so a cell it keeps and these reject
// only costs a vertex stage. Cells arrive as the CPU numbered them; every hash is taken at the
// cell wrapped into the world's lattice of M cells a side.
const float worldPeriod = 30240.0;

uvec2 wrapCell (ivec2 cell, int M)
{
    return uvec2 ((cell + 8 * M) % M);
}

// The centre of a cell's object (xz, metres from the camera cell), from its two centre salts.
vec2 cellCentre (ivec2 cell, uvec2 c, float size, uint saltX, uint saltZ)
{
    return (vec2 (cell) + vec2 (hcell (c, saltX), hcell (c, saltZ))) * size - uCamCell;
}

// Steep mounds carry neither worms nor bushes nor anemones.
bool onMound (vec4 c) { return smoothstep (0.70, 0.92, c.a) > 0.3; }

// A boulder or a spire: a share of the cells, spires only where the dunes' layer allows.
bool rockPresent (uvec2 c, float probability, bool tall, vec4 b)
{
    float r0 = hcell (c, 11u);
    if (r0 > probability)
        return false;
    return ! tall || r0 <= probability * smoothstep (0.55, 0.7, b.r);
}

// A tube worm: in the fields where the long and short layers meet, never on a mound.
bool wormPresent (uvec2 c, vec4 a, vec4 cs)
{
    float field = smoothstep (0.58, 0.72, a.b) * smoothstep (0.42, 0.7, cs.g);
    return ! (hcell (c, 33u) > 0.35 * field || onMound (cs));
}

// The field of a plant kind (0 fan, 1 bush, 2 anemone, 3 kelp, 4 polyp) from the floor's three
// layer samples at its centre: 0..1.
float floraField (int kind, vec4 a, vec4 b, vec4 cs)
{
    if (kind == 0)
        return smoothstep (0.50, 0.60, b.g) * (1.0 - smoothstep (0.62, 0.72, b.g));
    if (kind == 1)
        return smoothstep (0.60, 0.75, a.r) * smoothstep (0.45, 0.65, cs.b);
    if (kind == 2)
        return smoothstep (0.28, 0.40, b.g) * (1.0 - smoothstep (0.42, 0.50, b.g));
    if (kind == 3)
        return smoothstep (0.62, 0.72, b.r) * smoothstep (0.52, 0.75, cs.g);
    return smoothstep (0.50, 0.65, cs.r) * smoothstep (0.40, 0.60, b.b);
}

// A plant of a kind within 70 m (horizontally) of the camera.
bool floraPresent (uvec2 c, int kind, float density, float distance, vec4 a, vec4 b, vec4 cs)
{
    float r0 = hcell (c, 43u);
    if (r0 > density || distance > 70.0)
        return false;
    if (r0 > floraField (kind, a, b, cs) * density)
        return false;
    return ! ((kind == 1 || kind == 2) && onMound (cs));
}

// How much of a thinnable object is left at distance d: it shrinks away over the span of thin.
float thinShrink (float d, vec2 thin)
{
    return clamp ((thin.y - d) / (thin.y - thin.x), 0.0, 1.0);
}

// Where a rejected instance's vertices go: outside the clip volume, so its triangles vanish.
const vec4 droppedVertex = vec4 (0.0, 0.0, 2.0, 1.0);
