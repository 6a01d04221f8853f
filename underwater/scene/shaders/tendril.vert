// The tendrils of a jellyfish, ten ribbons hanging from just below the rim that wave in the water,
// draw in as the bell beats and turn their faces to the camera. Two of them are the broader oral
// arms.
#define HTEX(uv) textureLod (uHeight, (uv), 0.0)
#include "underwater/common.glsl"
#include "underwater/light.glsl"
#include "underwater/jelly.glsl"

uniform vec3 uCamR;
uniform vec3 uCamU;

in vec3 aTSI; // t along the tendril, its side 0 or 1, the tendril's index
out vec3 vPos;
out vec2 vTS; // t along the tendril, side
flat out vec3 vCol;
flat out vec3 vGlow;
flat out float vAlpha;
flat out float vPhase;

// A point of tendril j at t, in the bell's own frame (unscaled), at contraction c.
vec3 tendrilPoint (float j, float t, float c, float len)
{
    float angle = (j + 0.5) / 10.0 * 6.28318530718;
    float root = 0.93 * (1.0 - 0.32 * c);
    vec2 around = vec2 (cos (angle), sin (angle));
    vec2 wave = vec2 (sin (1.1 * uTime + 5.0 * t + aPhase + 1.3 * j),
                      cos (0.8 * uTime + 4.0 * t + aPhase + 0.9 * j + 1.3)) * 0.11 * len * t;
    // As the bell beats, the tendrils shorten and are drawn in under it.
    float drawIn = 1.0 - 0.35 * c * t;
    vec2 xz = around * root * drawIn + wave;
    return vec3 (xz.x, -0.06 - t * len * (1.0 - 0.18 * c), xz.y);
}

void main()
{
    float t = aTSI.x, side = aTSI.y, j = aTSI.z;
    float c = bellContraction (aPhase);
    float len = aTend * (1.6 + 0.9 * fract (0.618 * j + 7.0 * aTend));
    vec3 here = bellToScene (tendrilPoint (j, t, c, len));
    vec3 along = bellToScene (tendrilPoint (j, min (t + 0.02, 1.0), c, len)) - bellToScene (tendrilPoint (j, max (t - 0.02, 0.0), c, len));

    // Across the tendril and square to the line of sight, so that the ribbon faces the camera.
    vec3 across = cross (along, here - uCamRel);
    float l = length (across);
    across = l > 1e-7 ? across / l : uCamR;
    float width = aScale * (0.07 * (1.0 - 0.8 * t) + 0.01) * (j < 2.0 ? 2.2 : 1.0);

    vPos = here + across * (side - 0.5) * width;
    vTS = vec2 (t, side);
    vCol = aCol;
    vGlow = aGlow;
    vAlpha = aAlpha;
    vPhase = aPhase + 1.7 * j;
    gl_Position = uViewProj * vec4 (vPos, 1.0);
}
