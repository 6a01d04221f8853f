// The scene's last pass: light shafts in front of what the scene drew, the tone curve and the
// vignette. Pixels under the solid parts of the panel are left alone when the cover is in use.
#include "underwater/light.glsl"

uniform sampler2D uColour;
uniform sampler2D uDepth;
uniform sampler2D uMask;   // red: covered by the panel, green: bare glass; one texel a cell
uniform vec3 uCamFwd;
uniform vec3 uCamRight;
uniform vec3 uCamUp;
uniform vec2 uTanHalf;
uniform float uShear;
uniform float uNear;
uniform float uFar;
uniform float uShaftGain;
uniform vec2 uMaskScale;   // the picture's size in cells
uniform float uMaskOn;

in vec2 vNdc;
out vec4 outColour;

void main()
{
    vec2 uv = vec2 (vNdc.x * 0.5 + 0.5, 0.5 - vNdc.y * 0.5); // top down, as the pictures are
    if (uMaskOn > 0.5 && texture (uMask, uv * uMaskScale / vec2 (textureSize (uMask, 0))).r > 0.5)
        discard;

    vec2 at = vNdc * 0.5 + 0.5;
    vec3 col = texture (uColour, at).rgb;
    vec3 dir = normalize (uCamFwd + uCamRight * (vNdc.x * uTanHalf.x) + uCamUp * ((vNdc.y - uShear) * uTanHalf.y));

    float depth = texture (uDepth, at).r;
    float sceneDist = 10000.0;
    if (depth < 1.0)
    {
        float ndcZ = depth * 2.0 - 1.0;
        float viewZ = 2.0 * uNear * uFar / ((uFar + uNear) - ndcZ * (uFar - uNear));
        sceneDist = viewZ / max (dot (dir, uCamFwd), 1e-4);
    }

    const float stepAt[6] = float[6] (1.5, 4.0, 8.0, 14.0, 23.0, 36.0);
    const float weight[6] = float[6] (0.10, 0.16, 0.20, 0.22, 0.18, 0.14);
    float sum = 0.0;
    for (int i = 0; i < 6; ++i)
        if (stepAt[i] < sceneDist)
            sum += weight[i] * shafts (uCamRel + dir * stepAt[i]) * exp (-0.5 * stepAt[i] * uFogK);

    col += uShaftCol * sum * rays (dir) * uShaftGain * (0.35 + 0.65 * smoothstep (-0.35, 0.35, dir.y))
         * (0.6 + 0.4 * max (dot (dir, uLight), 0.0)) * (1.0 - 0.25 * uSilt);
    col = col / (1.0 + 0.10 * col);
    col *= 1.0 - 0.22 * dot (vec2 (0.85 * vNdc.x, vNdc.y), vec2 (0.85 * vNdc.x, vNdc.y));
    outColour = vec4 (col, 1.0);
}
