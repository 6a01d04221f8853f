/*
 * Builds small WebP files byte by byte, so that decoding can be tested with known pixels and
 * without an encoder. A bit writer packs the lossless payload, chunk() wraps it with a name, size
 * and padding, and riff() puts the file header in front. The still picture has one such chunk,
 * while the animation nests the same kind of chunk inside a frame. Sizes are taken from finished
 * vectors, so the inner parts have to be complete before they are wrapped.
 */
#include "tests/face/WebpFixtures.h"

#include <string>

namespace qdtest
{
namespace
{
// Bits go in from the least significant end of each byte, as the lossless format reads them.
struct BitWriter
{
    // The last byte may be partly filled; its unused high bits stay zero, which pads the payload
    // to a whole byte.
    std::vector<std::uint8_t> bytes;
    // Number of bits written so far. used % 8 is the next free place in the last byte, and 0 means
    // that a new byte is due.
    int used = 0;

    // Appends the low bits of value, lowest first; bits may be at most 32, the width of value.
    // Putting 1, 0 and 1 as single bits gives the byte 5, and a longer value simply runs on into
    // the next byte.
    void put (std::uint32_t value, int bits)
    {
        for (int i = 0; i < bits; ++i, ++used)
        {
            if (used % 8 == 0)
                bytes.push_back (0);
            bytes.back() = (std::uint8_t) (bytes.back() | ((value >> i) & 1u) << (used % 8));
        }
    }
};

// A prefix code of one symbol: every pixel reads it with no bits at all.
void singleSymbolCode (BitWriter& w, std::uint32_t symbol)
{
    w.put (1, 1); // simple code
    w.put (0, 1); // one symbol
    // Symbols 0 and 1 fit the one-bit form and larger ones take eight bits, so symbol may be at
    // most 255. Symbol 0 costs 4 bits in all and symbol 200 costs 11. The flag written next tells
    // the reader which length follows.
    const bool wide = symbol > 1;
    w.put (wide ? 1 : 0, 1);
    w.put (symbol, wide ? 8 : 1);
}

// Writes the low byte first, as RIFF numbers are stored: 24 becomes 24, 0, 0, 0.
void put32 (std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back ((std::uint8_t) (v >> (8 * i)));
}

// The same order in three bytes, the width WebP uses for canvas and frame fields.
void put24 (std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 3; ++i)
        out.push_back ((std::uint8_t) (v >> (8 * i)));
}

// Appends to out, so calls follow one another in file order. The size field counts the payload
// alone, while an odd payload is followed by one zero byte to keep the next chunk on an even
// offset: 11 bytes are announced as 11 but take up 20 with the header and padding. fourcc must
// have at least four characters.
void chunk (std::vector<std::uint8_t>& out, const char* fourcc, const std::vector<std::uint8_t>& payload)
{
    out.insert (out.end(), fourcc, fourcc + 4);
    put32 (out, (std::uint32_t) payload.size());
    out.insert (out.end(), payload.begin(), payload.end());
    if (payload.size() % 2 != 0)
        out.push_back (0);
}

std::vector<std::uint8_t> riff (const std::vector<std::uint8_t>& chunks)
{
    std::vector<std::uint8_t> file { 'R', 'I', 'F', 'F' };
    // The size counts the "WEBP" tag and the chunks with their padding, but not "RIFF" or the size
    // field itself. With 20 bytes of chunks it is 24, in a file of 32.
    put32 (file, (std::uint32_t) (4 + chunks.size()));
    file.insert (file.end(), { 'W', 'E', 'B', 'P' });
    file.insert (file.end(), chunks.begin(), chunks.end());
    return file;
}

// Writes a picture of one colour. Its pixels take no bits, so the payload ends with the codes and
// its length doesn't depend on the sides: one 16383 wide is as short as one of a single pixel.
std::vector<std::uint8_t> losslessPayload (int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r,
                                           std::uint8_t a)
{
    BitWriter w;
    // Signature byte that opens a lossless stream.
    w.put (0x2f, 8);
    // Sides are stored less one, so they run from 1 to 16384; a side of 0 would wrap round and be
    // read as 16384.
    w.put ((std::uint32_t) (width - 1), 14);
    w.put ((std::uint32_t) (height - 1), 14);
    // Tells the reader whether alpha is in use; an opaque picture leaves the bit clear, though its
    // alpha code is still written below.
    w.put (a != 255 ? 1 : 0, 1);
    w.put (0, 3); // version
    w.put (0, 1); // no transform
    w.put (0, 1); // no colour cache
    w.put (0, 1); // one prefix code group
    // The format fixes this order as green, red, blue, alpha, distance, unlike the blue, green,
    // red of the parameters. Swapping two calls would still make a readable file, but with the
    // wrong colours.
    singleSymbolCode (w, g);
    singleSymbolCode (w, r);
    singleSymbolCode (w, b);
    singleSymbolCode (w, a);
    // The fifth code must be present although no pixel copies from an earlier one.
    singleSymbolCode (w, 0); // distances
    return w.bytes;
}
} // namespace

// The sides are not checked here, so a test can ask for one beyond what the decoder accepts.
std::vector<std::uint8_t> solidLosslessWebp (int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r,
                                             std::uint8_t a)
{
    std::vector<std::uint8_t> chunks;
    chunk (chunks, "VP8L", losslessPayload (width, height, b, g, r, a));
    return riff (chunks);
}

// Has a single frame of one pixel, yet counts as an animation through its flag and chunks. The
// frame itself is a sound lossless picture, so a decoder that looked for the first picture would
// find one.
std::vector<std::uint8_t> animatedWebp()
{
    std::vector<std::uint8_t> header;
    header.push_back (0x02); // animation
    header.insert (header.end(), { 0, 0, 0 });
    // Canvas sides are stored less one too, so 0 stands for 1. With the flags and three reserved
    // bytes the header comes to 10 bytes.
    put24 (header, 0); // canvas 1 x 1
    put24 (header, 0);

    std::vector<std::uint8_t> anim;
    put32 (anim, 0); // background
    anim.insert (anim.end(), { 0, 0 }); // loop forever

    std::vector<std::uint8_t> frame;
    // The four fields are the frame's x, y, width less one and height less one; zeros put a frame
    // of 1 x 1 at the canvas corner, matching the picture inside.
    put24 (frame, 0);
    put24 (frame, 0);
    put24 (frame, 0);
    put24 (frame, 0);
    put24 (frame, 100); // ms
    frame.push_back (0);
    // The picture's chunk goes inside the frame's payload, after its 16 bytes of fields, and must
    // be added before the frame is wrapped so that the frame's size includes it.
    chunk (frame, "VP8L", losslessPayload (1, 1, 10, 20, 30, 255));

    std::vector<std::uint8_t> chunks;
    // The extended header has to come first, then the animation settings, then the frames.
    chunk (chunks, "VP8X", header);
    chunk (chunks, "ANIM", anim);
    chunk (chunks, "ANMF", frame);
    return riff (chunks);
}
} // namespace qdtest
