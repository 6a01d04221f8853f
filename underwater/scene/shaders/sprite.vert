// A quad about a centre, six vertices made from the vertex index: the visitor's billboard and
// the glows and beams of its lamps.
#define HTEX(uv) textureLod (uHeight, (uv), 0.0)
#include "underwater/common.glsl"
#include "underwater/light.glsl"

uniform mat4 uViewProj;
uniform vec3 uCenter;
uniform vec3 uAxisA;
uniform vec3 uAxisB;

in float aZero;
out vec2 vQuad; // -1..1 along each axis
out vec3 vPos;

const vec2 corners[6] = vec2[6] (vec2 (-1.0, -1.0), vec2 (1.0, -1.0), vec2 (1.0, 1.0),
                                 vec2 (-1.0, -1.0), vec2 (1.0, 1.0), vec2 (-1.0, 1.0));

void main()
{
    vQuad = corners[gl_VertexID % 6];
    vPos = uCenter + uAxisA * (vQuad.x + aZero) + uAxisB * vQuad.y;
    gl_Position = uViewProj * vec4 (vPos, 1.0);
}
