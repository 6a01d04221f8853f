// The cabin's dashboard over the view, shimmering with the caustic net seen through its curved
// acrylic. Alone it blends over the full-resolution view; with OVER it also lays the scaled view
// under it in the same pass, and with FLAT it shows the dashboard without the shimmer.
#include <panel>
#include "underwater/light.glsl"

uniform sampler2D uDash;  // straight alpha
uniform sampler2D uSea;   // what the acrylic shows behind the dashboard
uniform sampler2D uMask;
uniform vec2 uMaskScale;
uniform float uFlat;
uniform float uPanelGain;
uniform vec2 uCauScale;
uniform vec2 uPanelOff1;
uniform vec2 uPanelOff2;
uniform vec2 uPanelOffW;
#ifdef OVER
uniform sampler2D uPost;
#endif

in vec2 vNdc;
out vec4 outColour;

void main()
{
    vec2 uv = vec2 (vNdc.x * 0.5 + 0.5, 0.5 - vNdc.y * 0.5);
    vec4 mask = texture (uMask, uv * uMaskScale / vec2 (textureSize (uMask, 0)));
    vec4 d = texture (uDash, uv);
#ifdef OVER
    vec3 view = texture (uPost, vNdc * 0.5 + 0.5).rgb;
#endif
    if (mask.g > 0.5 || d.a < 0.004)
    {
#ifdef OVER
        outColour = vec4 (view, 1.0);
        return;
#else
        discard;
#endif
    }
#ifdef OVER
    if (mask.r > 0.5)
        view = vec3 (0.0); // under the solid panel the scene drew nothing
#endif

#ifdef FLAT
    outColour = vec4 (view * (1.0 - d.a) + d.rgb * d.a, 1.0);
#else
    vec2 p = uv * uCauScale;
    float t = uTime;
    vec2 w = vec2 ((textureLod (uCaustic, uPanelOffW + p / 19.0 + t * vec2 (0.0022, 0.0012), 4.0).b - 0.5) * 0.45);
    float c1 = textureLod (uCaustic, uPanelOff1 + p / 2.1 + t * vec2 (0.009, 0.0056) + w, 3.5).r;
    float c2 = textureLod (uCaustic, uPanelOff2 + p / 1.44 - t * vec2 (0.006, 0.010) - 0.8 * w, 3.5).g;
    float k = clamp (1.0 + 0.28 * (c1 * c2 * uCauGain - 1.0), 0.9, 1.18) * uPanelGain;
    k = mix (k, 1.0, uFlat);
    vec3 sea = texture (uSea, uv).rgb;
    vec3 colour = clamp (d.rgb + (k - 1.0) * sea, 0.0, 1.0);
 #ifdef OVER
    outColour = vec4 (view * (1.0 - d.a) + colour * d.a, 1.0);
 #else
    outColour = vec4 (colour * d.a, d.a);
 #endif
#endif
}
