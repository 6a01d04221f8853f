// The light of the water: its colours and fog, the caustic net on the ground, the light shafts
// and the rays around the sun, the rover's two lamps and the kick's flash. Included after
// "common.glsl" where a program uses both.

uniform sampler2D uCaustic;
uniform vec3 uLight;     // toward the light, unit length
uniform vec3 uShaftA;    // two unit axes across the shafts
uniform vec3 uShaftB;
uniform vec3 uFogLevel;  // the water's colour looking level, down and up
uniform vec3 uFogDeep;
uniform vec3 uFogUp;
uniform vec3 uSunGlow;
uniform vec3 uShaftCol;
uniform float uFogK;     // fog density per metre
uniform float uSilt;     // how much silt hangs in the water, 0..1
uniform float uCauGain;  // brings the product of the two filament patterns to a mean of 1
uniform vec2 uCauOff1;   // where each repeating pattern starts under the camera cell
uniform vec2 uCauOff2;
uniform vec2 uCauOffW;
uniform vec2 uShaftOff1;
uniform vec2 uShaftOff2;
uniform float uRayDrift;
uniform float uRayDrift2;
uniform vec3 uLampPos0;  // the lamps, relative to the camera cell
uniform vec3 uLampPos1;
uniform vec3 uLampDir;
uniform float uLampOn;
uniform vec2 uHitT;      // the last kick's age in seconds and its strength
#ifndef COMMON_GLSL
uniform float uTime;
uniform vec3 uCamRel;
#endif

#define CAU(uv) texture (uCaustic, (uv))

// The kick's flash at a distance: it runs outward at 150 m/s and dies away; 1 long after.
float hitK (float dist)
{
    float s = uHitT.x - dist / 150.0;
    if (s < 0.0)
        return 1.0;
    return 1.0 + uHitT.y * (2.4 * exp (-s / 0.25) + 1.1 * exp (-s / 1.5));
}

// The colour of open water seen along the unit direction V.
vec3 waterColour (vec3 V)
{
    vec3 col = mix (uFogLevel, uFogDeep, smoothstep (0.0, -0.5, V.y));
    col = mix (col, uFogUp, smoothstep (-0.05, 0.5, V.y));
    float k = max (dot (V, uLight), 0.0);
    return col + uSunGlow * (0.5 * k * k * k + 0.2 * k * k);
}

float fogAmount (float dist)
{
    return 1.0 - exp (-dist * uFogK * (1.0 + 0.35 * uSilt));
}

// Silt first, then the water's own fog.
vec3 applyFog (vec3 col, float dist, vec3 V)
{
    float silt = uSilt * 0.32 * (1.0 - exp (-dist / 7.0)) * (0.35 + 0.65 * smoothstep (0.25, -0.10, V.y));
    col = mix (col, 0.95 * mix (uFogLevel, vec3 (0.46, 0.40, 0.36), 0.55), silt);
    return mix (col, waterColour (V), fogAmount (dist));
}

// The caustic net on the ground at p (xz, metres from the camera cell).
float caustic (vec2 p)
{
    float t = uTime;
    vec2 w = vec2 ((CAU (uCauOffW + p / 19.0 + t * vec2 (0.011, 0.006)).b - 0.5) * 0.45);
    float c1 = CAU (uCauOff1 + p / 2.1 + t * vec2 (0.045, 0.028) + w).r;
    float c2 = CAU (uCauOff2 + p / 1.44 - t * vec2 (0.030, 0.050) - 0.8 * w).g;
    return min (c1 * c2 * uCauGain, 3.0);
}

// The light shafts at p: columns parallel to the light.
float shafts (vec3 p)
{
    float t = uTime;
    vec2 s = vec2 (dot (p, uShaftA), dot (p, uShaftB));
    float n = 0.65 * CAU (uShaftOff1 + s / 16.0 + t * vec2 (0.012, 0.004)).a
            + 0.35 * CAU (uShaftOff2 + s / 6.5 - t * vec2 (0.006, 0.016)).a;
    return 0.25 + 0.75 * pow (smoothstep (0.30, 0.90, n), 1.3);
}

// The rays around the light, by the angle of dir about it.
float rays (vec3 dir)
{
    vec3 q = dir - uLight * dot (dir, uLight);
    q /= max (length (q), 1e-4);
    float phi = atan (dot (q, uShaftB), dot (q, uShaftA)) / 6.28318530718;
    float fil = textureLod (uCaustic, vec2 (2.0 * phi + uRayDrift, 0.41), 2.3).r;
    float band = textureLod (uCaustic, vec2 (phi + uRayDrift2 + 0.002 * uTime, 0.63), 1.5).a;
    return (0.25 + 0.75 * fil) * (0.3 + 0.7 * band);
}

vec3 lampOne (vec3 n, vec3 rel, vec3 lampPos)
{
    vec3 d = rel - lampPos;
    float Ld = max (length (d), 0.05);
    vec3 u = d / Ld;
    float cone = pow (max (dot (u, uLampDir), 0.0), 16.0);
    float ndl = max (dot (n, -u), 0.0);
    return vec3 (1.0, 0.92, 0.78) * 4.5 * cone * ndl / (1.0 + 0.09 * Ld * Ld) * exp (-1.5 * Ld * uFogK);
}

// The rover's two lamps on a surface of normal n at rel (metres from the camera cell).
vec3 lamps (vec3 n, vec3 rel)
{
    return (lampOne (n, rel, uLampPos0) + lampOne (n, rel, uLampPos1)) * uLampOn;
}

// Ground lit by the sun through the caustic net, the water's ambient light and the lamps.
vec3 shadeGround (vec3 albedo, vec3 n, vec3 pos, vec3 rel, float dist)
{
    float caus = mix (1.0, caustic (pos.xz), 0.8 * exp (-dist / 24.0));
    vec3 sun = vec3 (0.72, 0.96, 0.86) * 1.35 * (0.55 + 0.45 * caus) * (1.0 - 0.18 * uSilt);
    vec3 ambient = vec3 (0.09, 0.25, 0.30) * (0.55 + 0.45 * n.y);
    return albedo * (ambient + sun * max (dot (n, uLight), 0.0) + lamps (n, rel));
}
