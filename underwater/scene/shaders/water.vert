// One triangle over the whole view at the far plane, its corners made from the vertex index.
in float aZero;
out vec2 vNdc;

void main()
{
    vec2 corner = vec2 (float ((gl_VertexID << 1) & 2), float (gl_VertexID & 2)) * 2.0 - 1.0;
    vNdc = corner;
    gl_Position = vec4 (corner.x + aZero, corner.y, 1.0, 1.0);
}
