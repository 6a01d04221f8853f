// A quad about a centre, six vertices made from the vertex index: the visitor's billboard and
// the glows of its lamps. The quad comes with the visitor.
#define HTEX(uv) textureLod (uHeight, (uv), 0.0)
#include "underwater/common.glsl"
#include "underwater/light.glsl"

uniform mat4 uViewProj;
uniform vec3 uCenter;
uniform vec3 uAxisA;
uniform vec3 uAxisB;

in float aZero;
out vec2 vQuad;
out vec3 vPos;

void main()
{
    vQuad = vec2 (0.0);
    vPos = uCenter;
    gl_Position = vec4 (aZero, 0.0, 2.0, 1.0) + 0.0 * uViewProj * vec4 (uCenter + uAxisA + uAxisB, 1.0);
}
