// A jellyfish instance, for the vertex stages of the bell and its tendrils: the instance's
// attributes, the bell's shape in its own frame (y up its axis), that frame and the pulse's
// contraction.

in vec3 aPos;    // the bell's apex, relative to the camera cell
in float aScale;
in vec3 aCol;
in float aPhase; // the pulse's phase, radians
in vec3 aAxis;   // unit, up the bell
in float aAlpha;
in vec3 aGlow;
in float aTend;  // the tendrils' length

uniform mat4 uViewProj;

// 0 with the bell open, 1 at its strongest beat.
float bellContraction (float phase)
{
    float k = 0.5 + 0.5 * sin (phase);
    return k * k * k;
}

// The bell's surface at angle u (radians about its axis) and v (0 at the apex, 1 at the rim),
// at contraction c.
vec3 bellShape (float u, float v, float c)
{
    float radius = pow (sin (v * 1.57079632679), 0.72) * (1.0 - 0.32 * c * v * v) * (1.0 + 0.05 * sin (8.0 * u) * v * v);
    float height = cos (v * 1.57079632679) * 0.80 * (1.0 + 0.26 * c) - 0.05 * v * v * v * cos (8.0 * u);
    return vec3 (radius * cos (u), height, radius * sin (u));
}

// The surface's unit normal there, from small steps along u and v, facing away from the bell's
// inside.
vec3 bellNormal (float u, float v, float c)
{
    vec3 p = bellShape (u, v, c);
    vec3 n = cross (bellShape (u, v + 0.01, c) - p, bellShape (u + 0.02, v, c) - p);
    n /= max (length (n), 1e-6);
    return dot (n, p - vec3 (0.0, 0.15, 0.0)) < 0.0 ? -n : n;
}

// The bell's frame: its columns the right axis, the bell's axis and forward.
mat3 bellFrame (vec3 axis)
{
    vec3 reference = abs (axis.z) > 0.9 ? vec3 (1.0, 0.0, 0.0) : vec3 (0.0, 0.0, 1.0);
    vec3 right = normalize (cross (axis, reference));
    vec3 forward = cross (right, axis);
    return mat3 (right, axis, forward);
}

// A point of the bell's own frame (its shape, unscaled) in the scene.
vec3 bellToScene (vec3 local)
{
    return aPos + bellFrame (aAxis) * (local * aScale);
}
