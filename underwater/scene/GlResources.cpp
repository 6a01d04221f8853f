/*
 * Creates the GL objects the renderer draws with and keeps their names in UnderwaterGl's members,
 * where 0 stands for an object that was not made. Textures are size-checked before upload, meshes
 * become vertex arrays that remember their buffers and attribute layout, and render targets are
 * reallocated when a requested size changes. Much of the code relies on what is bound at that
 * moment: an attribute takes the current array buffer, an index buffer attaches to the current
 * vertex array, and a texture attaches to the current frame buffer. Reordering the calls can
 * therefore silently wire up the wrong object.
 */
#include "underwater/scene/GlContextInfo.h"
#include "underwater/scene/SceneMeshes.h"
#include "underwater/scene/UnderwaterGl.h"
#include "underwater/scene/UnderwaterWorld.h"
#include "underwater/scene/WorldTextures.h"

#include <juce_opengl/juce_opengl.h>

#include <algorithm>

// What the renderer makes after its programs: the world's textures, the pictures with the
// panel's mask and cover, the meshes and instance buffers, the GPU timer, and the render targets.

namespace vantrellamp::underwater
{
using namespace juce::gl;

namespace
{
// One more vertex than quads per side. These must agree with floorCells and coarseCells in
// FloorRanges.h, whose ranges count six indices a cell, row by row, in the index buffers built
// here.
constexpr int meshSide = 161;  // floor lattice vertices per side
constexpr int fineQuads = 160; // per side
constexpr int coarseQuads = 80;

GLint maxTextureSize()
{
    // If the query fails the size stays 0, and makePictureTexture then turns down every picture.
    GLint size = 0;
    glGetIntegerv (GL_MAX_TEXTURE_SIZE, &size);
    return size;
}

// Works on the texture currently bound to GL_TEXTURE_2D.
void textureParameters (GLint minFilter, GLint magFilter, GLint wrap)
{
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

// Leaves the new buffer bound. For vertices, the attribute calls that follow depend on this; for
// indices, the binding is stored in the current vertex array, which must be bound beforehand.
template <typename T>
GLuint staticBuffer (GLenum kind, const std::vector<T>& data)
{
    GLuint name = 0;
    glGenBuffers (1, &name);
    glBindBuffer (kind, name);
    glBufferData (kind, (GLsizeiptr) (data.size() * sizeof (T)), data.data(), GL_STATIC_DRAW);
    return name;
}

GLuint dynamicBuffer (std::size_t bytes)
{
    GLuint name = 0;
    glGenBuffers (1, &name);
    glBindBuffer (GL_ARRAY_BUFFER, name);
    // The null pointer reserves storage without filling it, so the contents are undefined until
    // instances are written.
    glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) bytes, nullptr, GL_DYNAMIC_DRAW);
    return name;
}

// Stride and offset are counted in floats: stride 6 and offset 3 become 24 and 12 bytes. The
// attribute reads from the buffer bound to GL_ARRAY_BUFFER at the time of this call.
void floatAttribute (GLuint location, GLint size, int strideFloats, int offsetFloats)
{
    glEnableVertexAttribArray (location);
    glVertexAttribPointer (location, size, GL_FLOAT, GL_FALSE, strideFloats * (GLsizei) sizeof (float),
                           reinterpret_cast<const void*> ((std::size_t) offsetFloats * sizeof (float)));
}

// "aCell": the instance's cell as two ints, one per instance, from the cell instance buffer (the
// draw points it at its kind's first cell).
void cellAttribute (GLuint cellBuffer)
{
    glBindBuffer (GL_ARRAY_BUFFER, cellBuffer);
    glEnableVertexAttribArray (12);
    glVertexAttribIPointer (12, 2, GL_INT, 0, nullptr);
    glVertexAttribDivisor (12, 1);
}

// The jelly instance record: 16 floats, one record per instance.
void jellyAttributes (GLuint jellyBuffer)
{
    glBindBuffer (GL_ARRAY_BUFFER, jellyBuffer);
    // Each entry is location, size and offset in floats. An offset is the sum of the sizes before
    // it, and the last field ends at 15 + 1 = 16.
    const struct { GLuint location; GLint size; int offset; } fields[] = {
        { 0, 3, 0 }, { 6, 1, 3 }, { 2, 3, 4 }, { 7, 1, 7 }, { 8, 3, 8 }, { 9, 1, 11 }, { 10, 3, 12 }, { 11, 1, 15 },
    };
    for (const auto& f : fields)
    {
        floatAttribute (f.location, f.size, UnderwaterGl::jellyFloats, f.offset);
        glVertexAttribDivisor (f.location, 1);
    }
}

// A vertex array over a mesh's vertices and indices (none for an unindexed mesh).
GLuint meshArray (const Mesh& mesh, GLuint& vertexBuffer, GLuint* indexBuffer)
{
    // The vertex array and its vertex buffer stay bound on return, so callers can describe the
    // attributes straight away.
    GLuint array = 0;
    glGenVertexArrays (1, &array);
    glBindVertexArray (array);
    vertexBuffer = staticBuffer (GL_ARRAY_BUFFER, mesh.vertices);
    if (indexBuffer != nullptr)
        *indexBuffer = staticBuffer (GL_ELEMENT_ARRAY_BUFFER, mesh.indices);
    return array;
}

// Attaches a frame buffer's colour texture of that size (RGBA8, linear, clamped).
void colourTexture (GLuint& texture, int width, int height)
{
    // An existing texture keeps its name and gets new storage. The target frame buffer must
    // already be bound, and the new pixels are undefined until cleared.
    if (texture == 0)
        glGenTextures (1, &texture);
    glBindTexture (GL_TEXTURE_2D, texture);
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    textureParameters (GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE);
    glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
}

void dropTexture (unsigned& texture)
{
    if (texture != 0)
        glDeleteTextures (1, &texture);
    texture = 0;
}

bool complete() { return glCheckFramebufferStatus (GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE; }
} // namespace

// Saves the state that glClear obeys and sets it for a full clear to transparent black and
// farthest depth. Without this, a leftover scissor box or write mask would leave part of a new
// target uncleared.
UnderwaterGl::ClearStateGuard::ClearStateGuard()
{
    glGetFloatv (GL_COLOR_CLEAR_VALUE, clearColour);
    glGetFloatv (GL_DEPTH_CLEAR_VALUE, &clearDepth);
    glGetBooleanv (GL_COLOR_WRITEMASK, colourMask);
    glGetBooleanv (GL_DEPTH_WRITEMASK, &depthMask);
    scissor = glIsEnabled (GL_SCISSOR_TEST) != GL_FALSE;
    glClearColor (0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth (1.0);
    glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask (GL_TRUE);
    glDisable (GL_SCISSOR_TEST);
}

UnderwaterGl::ClearStateGuard::~ClearStateGuard()
{
    glClearColor (clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
    glClearDepth ((double) clearDepth);
    glColorMask (colourMask[0], colourMask[1], colourMask[2], colourMask[3]);
    glDepthMask (depthMask);
    // The constructor turned the test off, so there is nothing to undo when it was off before.
    if (scissor)
        glEnable (GL_SCISSOR_TEST);
}

unsigned UnderwaterGl::makePictureTexture (const Picture& picture, bool premultiply, bool mipmaps)
{
    const auto maxSide = maxTextureSize();
    // The byte count must match exactly, because glTexImage2D reads width * height * 4 bytes
    // whatever the vector holds. Widening before the multiplication keeps large sizes from
    // overflowing int.
    if (picture.width < 1 || picture.height < 1 || picture.width > maxSide || picture.height > maxSide
        || picture.pixels.size() != (std::size_t) picture.width * (std::size_t) picture.height * 4)
        return 0;

    const std::uint8_t* bytes = picture.pixels.data();
    // Declared outside the branch because bytes may point into it until the upload is done.
    std::vector<std::uint8_t> premultiplied;
    if (premultiply)
    {
        premultiplied = picture.pixels;
        for (std::size_t i = 0; i < premultiplied.size(); i += 4)
        {
            const unsigned a = premultiplied[i + 3];
            // Adding 127 rounds to the nearest value: colour 200 at alpha 128 gives 25727 / 255 =
            // 100. Alpha 255 leaves the colour unchanged and alpha 0 makes it 0.
            for (std::size_t c = 0; c < 3; ++c)
                premultiplied[i + c] = (std::uint8_t) ((premultiplied[i + c] * a + 127u) / 255u);
        }
        bytes = premultiplied.data();
    }

    GLuint texture = 0;
    glGenTextures (1, &texture);
    glBindTexture (GL_TEXTURE_2D, texture);
    // Rows are tightly packed, and the setting may have been left at another value. With an
    // alignment of 8, a row of 3 pixels (12 bytes) would be read as 16.
    glPixelStorei (GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, picture.width, picture.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes);
    // The smaller levels are averaged from level 0, so this has to follow the upload.
    // Premultiplied colours keep transparent pixels from tinting their neighbours in that average.
    if (mipmaps)
        glGenerateMipmap (GL_TEXTURE_2D);
    // Without mipmaps the minifying filter must not ask for them, or the texture is incomplete and
    // cannot be sampled properly.
    textureParameters (mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE);
    glBindTexture (GL_TEXTURE_2D, 0);
    return texture;
}

unsigned UnderwaterGl::makeNoiseTexture (const std::vector<std::uint8_t>& bytes)
{
    // The size counts four bytes a texel; on a mismatch the caller gets 0 and no texture is made.
    if (bytes.size() != (std::size_t) worldTexSize * worldTexSize * 4)
        return 0;
    GLuint texture = 0;
    glGenTextures (1, &texture);
    glBindTexture (GL_TEXTURE_2D, texture);
    glPixelStorei (GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, worldTexSize, worldTexSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glGenerateMipmap (GL_TEXTURE_2D);
    textureParameters (GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT);
    glBindTexture (GL_TEXTURE_2D, 0);
    return texture;
}

void UnderwaterGl::uploadWorldTextures()
{
    // The size counts float values, four a texel. On a mismatch heightTexture is left as it was.
    if (world.heightTex.size() == (std::size_t) worldTexSize * worldTexSize * 4)
    {
        glGenTextures (1, &heightTexture);
        glBindTexture (GL_TEXTURE_2D, heightTexture);
        glPixelStorei (GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA32F, worldTexSize, worldTexSize, 0, GL_RGBA, GL_FLOAT,
                      world.heightTex.data());
        textureParameters (GL_LINEAR, GL_LINEAR, GL_REPEAT);
        glBindTexture (GL_TEXTURE_2D, 0);
    }
    detailTexture = makeNoiseTexture (world.detailTex);
    causticTexture = makeNoiseTexture (world.causticTex);
}

void UnderwaterGl::uploadPictures()
{
    // Returning here also skips the panel's cover and the lamp atlas.
    if (! pictures.dashboard || ! pictures.sea)
        return;

    auto dashboard = pictures.dashboard();
    dashboardTexture = makePictureTexture (dashboard, false, false);
    seaTexture = makePictureTexture (pictures.sea(), false, false);
    // The two pictures are kept together or not at all: if one fails, the other is dropped too.
    if (dashboardTexture == 0 || seaTexture == 0)
    {
        // Without both the face paints the panel itself, so no mask or cover either.
        dropTexture (dashboardTexture);
        dropTexture (seaTexture);
        dashboard = Picture {};
    }
    uploadPanelCover (dashboard);

    // The atlas picture is fetched only when its layout has a scale and at least one cell.
    if (pictures.atlas && lampAtlas.pxPerMetre > 0.0 && ! lampAtlas.cells.empty())
        atlasTexture = makePictureTexture (pictures.atlas(), true, true);
}

void UnderwaterGl::uploadPanelCover (const Picture& dashboard)
{
    panelMask = buildPanelMask (dashboard.pixels.empty() ? nullptr : dashboard.pixels.data(), dashboard.width,
                                dashboard.height, 8, 24, 1);
    const auto cover = buildPanelCover (panelMask);

    glGenTextures (1, &maskTexture);
    glBindTexture (GL_TEXTURE_2D, maskTexture);
    glPixelStorei (GL_UNPACK_ALIGNMENT, 1);
    // Two bytes a texel make the alignment of 1 matter: 5 columns are 10 bytes, which the default
    // alignment of 4 would read as 12.
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RG8, cover.texelColumns, cover.texelRows, 0, GL_RG, GL_UNSIGNED_BYTE,
                  cover.texels.data());
    // Nearest filtering returns the stored values without blending neighbouring texels.
    textureParameters (GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE);
    glBindTexture (GL_TEXTURE_2D, 0);

    // The triangles are a flat list of x, y pairs. With none, the count is 0 and no vertex array
    // is made.
    coverVertexCount = (int) (cover.triangles.size() / 2);
    panelBand = (double) cover.band;
    if (coverVertexCount > 0)
    {
        glGenVertexArrays (1, &coverVertexArray);
        glBindVertexArray (coverVertexArray);
        coverBuffer = staticBuffer (GL_ARRAY_BUFFER, cover.triangles);
        floatAttribute (0, 2, 2, 0);
        glBindVertexArray (0);
    }
}

void UnderwaterGl::uploadMeshes()
{
    // Both instance buffers come first because the rock, worm, flora and jelly arrays below record
    // them.
    cellInstanceBuffer = dynamicBuffer ((std::size_t) cellInstancePairs * 2 * sizeof (std::int32_t));
    jellyInstanceBuffer = dynamicBuffer ((std::size_t) jellyInstanceFloats * sizeof (float));

    // The floor lattice, drawn fine or over its even vertices only.
    std::vector<float> grid;
    grid.reserve ((std::size_t) meshSide * meshSide * 2);
    // Vertices are stored row by row, so column c of row r is vertex 161 * r + c, which the index
    // formula below depends on.
    for (int r = 0; r < meshSide; ++r)
        for (int c = 0; c < meshSide; ++c)
            grid.insert (grid.end(), { (float) c, (float) r });
    const auto quads = [] (int count, int step) {
        std::vector<std::uint32_t> indices;
        indices.reserve ((std::size_t) count * count * 6);
        for (int r = 0; r < count; ++r)
            for (int c = 0; c < count; ++c)
            {
                // Two triangles share the diagonal from g. For the coarse quad at row 1, column 1
                // with step 2, g is 322 + 2 = 324, and the triangles are 324, 326, 648 and 324,
                // 648, 646.
                const auto g = (std::uint32_t) (meshSide * r * step + c * step);
                const auto right = (std::uint32_t) step, down = (std::uint32_t) (meshSide * step);
                indices.insert (indices.end(), { g, g + right, g + down + right, g, g + down + right, g + down });
            }
        return indices;
    };
    const auto fine = quads (fineQuads, 1), coarse = quads (coarseQuads, 2);
    fineIndexCount = (int) fine.size();
    glGenVertexArrays (1, &fineVertexArray);
    glBindVertexArray (fineVertexArray);
    floorBuffer = staticBuffer (GL_ARRAY_BUFFER, grid);
    floatAttribute (0, 2, 2, 0);
    fineIndexBuffer = staticBuffer (GL_ELEMENT_ARRAY_BUFFER, fine);
    glGenVertexArrays (1, &coarseVertexArray);
    glBindVertexArray (coarseVertexArray);
    // The coarse array shares the fine one's vertices, but attribute settings belong to a vertex
    // array and must be given again. Its index buffer is bound while it is current, leaving the
    // fine array's own in place.
    glBindBuffer (GL_ARRAY_BUFFER, floorBuffer);
    floatAttribute (0, 2, 2, 0);
    coarseIndexBuffer = staticBuffer (GL_ELEMENT_ARRAY_BUFFER, coarse);

    // Both rock variants, one after the other.
    auto rocks = buildRock (77);
    const auto second = buildRock (78);
    // The second variant's vertices start where the first one's end. Without indices, a draw picks
    // a variant by its first vertex and count.
    rocks.vertices.insert (rocks.vertices.end(), second.vertices.begin(), second.vertices.end());
    rockVertexArray = meshArray (rocks, rockBuffer, nullptr);
    floatAttribute (0, 3, 6, 0);
    floatAttribute (1, 3, 6, 3);
    cellAttribute (cellInstanceBuffer);

    const auto worm = buildGridTube (6, 9);
    wormIndexCount = (int) worm.indices.size();
    wormVertexArray = meshArray (worm, wormBuffer, &wormIndexBuffer);
    floatAttribute (0, 3, 3, 0);
    cellAttribute (cellInstanceBuffer);

    const auto plants = buildFloraMeshes();
    for (std::size_t k = 0; k < plants.size(); ++k)
    {
        // Slot k takes the k-th mesh of buildFloraMeshes, so flora needs at least as many entries
        // as that returns.
        auto& f = flora[k];
        f.indexCount = (int) plants[k].indices.size();
        f.vertexArray = meshArray (plants[k], f.vertexBuffer, &f.indexBuffer);
        floatAttribute (0, 3, floraFloats, 0);
        floatAttribute (1, 3, floraFloats, 3);
        floatAttribute (2, 3, floraFloats, 6);
        floatAttribute (3, 2, floraFloats, 9);
        floatAttribute (4, 1, floraFloats, 11);
        cellAttribute (cellInstanceBuffer);
    }

    const auto bell = buildBellGrid (28, 12);
    bellIndexCount = (int) bell.indices.size();
    bellVertexArray = meshArray (bell, bellBuffer, &bellIndexBuffer);
    // Location 0 comes from the jelly instance record here, so the grid's own pair goes to
    // location 3. It must be set before jellyAttributes, which binds the instance buffer in place
    // of the mesh's.
    floatAttribute (3, 2, 2, 0);
    jellyAttributes (jellyInstanceBuffer);

    const auto tendrils = buildTendrils (10, 14);
    tendrilIndexCount = (int) tendrils.indices.size();
    tendrilVertexArray = meshArray (tendrils, tendrilBuffer, &tendrilIndexBuffer);
    // As with the bell, the per-vertex data is described while the mesh's buffer is still bound.
    floatAttribute (5, 3, 3, 0);
    jellyAttributes (jellyInstanceBuffer);

    glGenVertexArrays (1, &zeroVertexArray);
    glBindVertexArray (zeroVertexArray);
    // One float a vertex, so a draw through this array can have at most zeroFloats vertices.
    zeroBuffer = staticBuffer (GL_ARRAY_BUFFER, std::vector<float> ((std::size_t) zeroFloats, 0.0f));
    floatAttribute (0, 1, 1, 0);

    // The vertex array is released first, so that later index buffer bindings cannot alter it.
    glBindVertexArray (0);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
}

void UnderwaterGl::probeTimer()
{
    // GL keeps errors until they are read, one a call. Draining them first means the check below
    // sees only what the trial query caused.
    while (glGetError() != GL_NO_ERROR) {}
    timerQueries = false;
    queryHead = queriesInFlight = 0;
    if (glcontext::hasTimerQueries())
    {
        glGenQueries (timerRing, queries.data());
        // An empty query tests whether the driver really accepts this kind, beyond what it
        // advertises.
        glBeginQuery (GL_TIME_ELAPSED, queries[0]);
        glEndQuery (GL_TIME_ELAPSED);
        if (glGetError() != GL_NO_ERROR)
        {
            glDeleteQueries (timerRing, queries.data());
            queries = {};
        }
        else
        {
            GLuint64 ns = 0;
            // Asking for the result waits until it is ready, so the first query is free for use
            // again. The time itself is not used.
            glGetQueryObjectui64v (queries[0], GL_QUERY_RESULT, &ns);
            timerQueries = true;
        }
    }
    while (glGetError() != GL_NO_ERROR) {}
}

bool UnderwaterGl::ensureSceneTargets (int width, int height, int outWidth, int outHeight)
{
    // The scene and output targets are checked apart, so a change in one size leaves the other
    // target alone. When both match, the frame buffer binding is untouched; otherwise the rebuilt
    // one stays bound.
    if (sceneFbo == 0 || width != sceneWidth || height != sceneHeight)
    {
        if (sceneFbo == 0)
            glGenFramebuffers (1, &sceneFbo);
        glBindFramebuffer (GL_FRAMEBUFFER, sceneFbo);
        colourTexture (sceneColour, width, height);
        if (sceneDepth == 0)
            glGenTextures (1, &sceneDepth);
        glBindTexture (GL_TEXTURE_2D, sceneDepth);
        glTexImage2D (GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, width, height, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
                      nullptr);
        textureParameters (GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE);
        glFramebufferTexture2D (GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, sceneDepth, 0);
        glBindTexture (GL_TEXTURE_2D, 0);
        if (! complete())
        {
            // Zero sizes match no real request, so the next call tries again with the names
            // already made.
            sceneWidth = sceneHeight = 0;
            return false;
        }
        sceneWidth = width;
        sceneHeight = height;
        // New storage has undefined contents, hence the clear. The guard lives to the end of this
        // block and then restores the caller's state.
        const ClearStateGuard guard;
        glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    if (outputFbo == 0 || outWidth != outputWidth || outHeight != outputHeight)
    {
        if (outputFbo == 0)
            glGenFramebuffers (1, &outputFbo);
        glBindFramebuffer (GL_FRAMEBUFFER, outputFbo);
        if (outputColour == 0)
            glGenRenderbuffers (1, &outputColour);
        glBindRenderbuffer (GL_RENDERBUFFER, outputColour);
        glRenderbufferStorage (GL_RENDERBUFFER, GL_RGBA8, outWidth, outHeight);
        glBindRenderbuffer (GL_RENDERBUFFER, 0);
        glFramebufferRenderbuffer (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, outputColour);
        if (! complete())
        {
            // The scene target stays valid, so a retry at the same sizes redoes the output part
            // alone.
            outputWidth = outputHeight = 0;
            return false;
        }
        outputWidth = outWidth;
        outputHeight = outHeight;
    }
    return true;
}

bool UnderwaterGl::ensurePostTarget (int width, int height)
{
    // An early return leaves the frame buffer binding as it was, so callers cannot count on
    // postFbo being bound afterwards.
    if (postFbo != 0 && width == postWidth && height == postHeight)
        return true;
    if (postFbo == 0)
        glGenFramebuffers (1, &postFbo);
    glBindFramebuffer (GL_FRAMEBUFFER, postFbo);
    colourTexture (postColour, width, height);
    glBindTexture (GL_TEXTURE_2D, 0);
    if (! complete())
    {
        // As with the scene target, this forces a fresh attempt on the next call.
        postWidth = postHeight = 0;
        return false;
    }
    postWidth = width;
    postHeight = height;
    const ClearStateGuard guard;
    glClear (GL_COLOR_BUFFER_BIT);
    return true;
}
} // namespace vantrellamp::underwater
