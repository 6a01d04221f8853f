// The panel's covered blocks, in normalised device coordinates, at the near plane.
in vec2 aPos;

void main()
{
    gl_Position = vec4 (aPos, -1.0, 1.0);
}
