// One instance per occupied cell; the placement test that repeats the world model's comes with
// the floor's objects. For now every instance is dropped outside the clip volume.
#define HTEX(uv) textureLod (uHeight, (uv), 0.0)
#include "underwater/common.glsl"
#include "underwater/light.glsl"

uniform mat4 uViewProj;
uniform int uFloraM;
uniform float uFloraCell;
uniform int uFloraKind;
uniform float uFloraDensity;
uniform vec2 uFloraSize;
uniform float uSpeed;
uniform vec2 uThin;

in vec3 aPos;
in vec3 aNrm;
in vec3 aCol;
in vec2 aUV;
in float aFlag;
in ivec2 aCell;
out vec3 vPos;

void main()
{
    vPos = aPos + vec3 (aCell.x, 0.0, aCell.y) * 0.0;
    gl_Position = vec4 (0.0, 0.0, 2.0, 1.0) + 0.0 * uViewProj * vec4 (vPos, float (uFloraM + uFloraKind) * uFloraCell * uFloraDensity * uFloraSize.x * uSpeed * uThin.x);
}
