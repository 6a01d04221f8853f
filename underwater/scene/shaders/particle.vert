// Marine snow, silt and bubbles, six vertices per particle made from the vertex index: each
// particle's place, size, light and opacity come from its own series of hashes.
//   snow: anchored in the world in a box that wraps around the camera, wobbling, lit by the
//         light shafts;
//   silt: stirred off the floor ahead across the whole view, streaming back past the rover and
//         billowing up as it ages, stretched along its flow and lit also by the lamps;
//   bubbles: 45 % rise from the thrusters left and right below the glass (a few of them three
//         times larger), the rest rise through the view's wedge ahead.
#define HTEX(uv) textureLod (uHeight, (uv), 0.0)
#include "underwater/common.glsl"
#include "underwater/light.glsl"

uniform mat4 uViewProj;
uniform vec3 uCamR;
uniform vec3 uCamU;
uniform vec3 uCamF;
uniform int uKind;        // 0 snow, 1 silt, 2 bubbles
uniform float uAmount;    // the share of the particles shown
uniform float uSizeK;     // metres
uniform vec3 uBox;        // metres
uniform vec3 uWrapOff;    // where the camera sits in the box, box units
uniform vec3 uFlowAcc;    // how far the water carried the particles, box units
uniform float uSpeed;     // the rover's, m/s
uniform float uTanH;      // the view's horizontal half-angle tangent
uniform vec2 uFwdLevel;   // the heading and its right, level, as (x, z)
uniform vec2 uRightLevel;
uniform vec2 uThin;       // from this particle on, times this

in float aZero;
out vec2 vCorner;      // -1..1 across the particle
flat out vec3 vColour; // lit, straight
flat out float vAlpha;

const vec2 corners[6] = vec2[6] (vec2 (-1.0, -1.0), vec2 (1.0, -1.0), vec2 (1.0, 1.0),
                                 vec2 (-1.0, -1.0), vec2 (1.0, 1.0), vec2 (-1.0, 1.0));

// Fades a particle in and out at the two ends of a wrapping coordinate f (0..1), so that nothing
// pops where it wraps.
float edges (float f, float width)
{
    return smoothstep (0.0, width, f) * (1.0 - smoothstep (1.0 - width, 1.0, f));
}

void main()
{
    int i = gl_VertexID / 6;
    vec2 corner = corners[gl_VertexID % 6];
    uint n = uint (i);
    float r1 = hs (n, 1u), r2 = hs (n, 2u), r3 = hs (n, 3u), r4 = hs (n, 4u);
    float r5 = hs (n, 5u), r6 = hs (n, 6u), r7 = hs (n, 7u);
    vCorner = corner;
    vColour = vec3 (0.0);
    vAlpha = 0.0;
    if (r5 > uAmount)
    {
        gl_Position = vec4 (0.0, 0.0, 2.0, 1.0);
        return;
    }
    float pace = 0.6 + floor (52.0 * r4) / 64.0;
    float size = uSizeK * (0.5 + r4);
    vec3 fwd = vec3 (uFwdLevel.x, 0.0, uFwdLevel.y);
    vec3 right = vec3 (uRightLevel.x, 0.0, uRightLevel.y);
    vec3 up = vec3 (0.0, 1.0, 0.0);

    vec3 pos;
    vec3 colour;
    vec3 axisA = uCamR, axisB = uCamU; // the quad's half axes, unit
    float stretch = 1.0;
    float keep = 1.0;
    float kindAlpha;
    float t = uTime;
    if (uKind == 0)
    {
        vec3 wobble = vec3 (0.22 * sin (0.7 * t + 6.2832 * r6 + 3.0 * r7),
                            0.14 * sin (0.9 * t + 6.2832 * r7),
                            0.22 * cos (0.6 * t + 6.2832 * r6));
        vec3 q = fract (vec3 (r1, r2, r3) + uFlowAcc * (0.6 + 0.8 * r4) - uWrapOff + wobble / uBox) - 0.5;
        pos = uCamRel + q * uBox;
        vec3 m = abs (q);
        keep = 1.0 - smoothstep (0.42, 0.5, max (m.x, max (m.y, m.z)));
        colour = vec3 (0.78, 0.92, 0.9) * (0.35 + 1.6 * shafts (pos));
        kindAlpha = 0.75;
    }
    else if (uKind == 1)
    {
        // Born on the floor at the far end of its run, it streams back toward the rover and
        // rises as it goes; age 0 at birth, 1 as it passes the camera.
        float run = fract (r3 + uFlowAcc.z * pace);
        float age = 1.0 - run;
        float ahead = 0.8 + run * uBox.z;
        float spread = (ahead * uTanH + 1.5) * (2.0 * r1 - 1.0);
        vec2 xz = uCamRel.xz + uFwdLevel * ahead + uRightLevel * spread;
        float billow = fract (r2 + uFlowAcc.y * pace * 0.35);
        float lift = uBox.y * (0.06 + age * age * (0.35 + 0.65 * r6) + 0.25 * billow * age);
        pos = vec3 (xz.x, floorH (xz) + lift, xz.y);
        pos += 0.12 * vec3 (sin (1.3 * t + 9.0 * r7), 0.5 * sin (1.7 * t + 7.0 * r6), cos (1.1 * t + 5.0 * r7)) * age;
        keep = edges (run, 0.12) * edges (billow, 0.1);
        // Stretched along the way it streams: back past the rover and up.
        vec3 flow = -fwd * (0.9 * uSpeed + 0.3) + up * (0.4 + 0.8 * age);
        vec3 V = normalize (pos - uCamRel);
        vec3 s = flow - V * dot (flow, V);
        float ls = length (s);
        if (ls > 1e-4)
        {
            axisA = s / ls;
            axisB = normalize (cross (V, axisA));
            stretch = 1.0 + min (0.35 * uSpeed, 2.5);
        }
        vec3 nrm = -V;
        colour = vec3 (0.62, 0.56, 0.50) * (0.45 + 0.7 * shafts (pos)) + vec3 (0.62, 0.56, 0.50) * lamps (nrm, pos);
        kindAlpha = 0.26;
    }
    else
    {
        float rise = fract (r2 + uFlowAcc.y * pace);
        bool thruster = r6 < 0.45;
        if (thruster)
        {
            // Out of a nozzle under the glass on either side, rising and left behind by the rover.
            float sideSign = r7 < 0.5 ? -1.0 : 1.0;
            vec3 nozzle = uCamRel + right * sideSign * (1.25 + 0.2 * r1) + fwd * (0.9 + 0.3 * r3) - up * 1.3;
            vec3 spreadOut = right * sideSign * (0.6 * rise + 0.2 * (r1 - 0.5)) + fwd * (0.5 * (r3 - 0.5) - 0.4 * uSpeed * rise);
            pos = nozzle + spreadOut + up * rise * uBox.y * 0.8;
            if (fract (r7 * 13.0) < 0.1)
                size *= 3.0;
        }
        else
        {
            float ahead = 1.5 + r3 * uBox.z;
            float spread = ahead * uTanH * (2.0 * r1 - 1.0);
            pos = uCamRel + fwd * ahead + right * spread + up * (rise - 0.5) * uBox.y * (0.6 + 0.1 * ahead);
        }
        pos += 0.05 * vec3 (sin (7.0 * t + 40.0 * r4), 0.0, cos (6.0 * t + 30.0 * r4)) * (0.5 + rise);
        keep = edges (rise, 0.1);
        colour = vec3 (0.85, 0.97, 1.0) * (0.55 + 0.6 * shafts (pos)) + lamps (-normalize (pos - uCamRel), pos) * 0.5;
        kindAlpha = 0.95;
    }

    float dist = length (pos - uCamRel);
    float clear = 1.0 - fogAmount (dist);
    float thinning = i >= int (uThin.x) ? uThin.y : 1.0;
    vAlpha = clear * smoothstep (0.3, uKind == 2 ? 0.6 : 1.2, dist) * thinning * keep
           * (0.5 + 0.5 * r5 / max (uAmount, 0.01)) * kindAlpha;
    vColour = colour;
    vec3 world = pos + (axisA * corner.x * stretch + axisB * corner.y) * size;
    world.x += aZero;
    gl_Position = vAlpha > 0.0 ? uViewProj * vec4 (world, 1.0) : vec4 (0.0, 0.0, 2.0, 1.0);
}
