// Marine snow, silt and bubbles, six vertices per particle made from the vertex index; their
// placement comes with the particles. For now every particle is dropped.
#define HTEX(uv) textureLod (uHeight, (uv), 0.0)
#include "underwater/common.glsl"
#include "underwater/light.glsl"

uniform mat4 uViewProj;
uniform vec3 uCamR;
uniform vec3 uCamU;
uniform vec3 uCamF;
uniform int uKind;
uniform float uAmount;
uniform float uSizeK;
uniform vec3 uBox;
uniform vec3 uWrapOff;
uniform vec3 uFlowAcc;
uniform float uSpeed;
uniform float uTanH;
uniform vec2 uFwdLevel;
uniform vec2 uRightLevel;
uniform vec2 uThin;

in float aZero;
out vec2 vCorner;

void main()
{
    vCorner = vec2 (0.0);
    gl_Position = vec4 (aZero, 0.0, 2.0, 1.0);
}
