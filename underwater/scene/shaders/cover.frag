// Depth only: the colour writes are off while the cover is drawn.
out vec4 outColour;

void main()
{
    outColour = vec4 (0.0);
}
