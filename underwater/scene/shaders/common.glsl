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
