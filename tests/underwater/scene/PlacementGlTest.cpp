/*
 * Runs the shader library's placement code on a GL context and compares its answers with the world
 * model computed on the CPU. The first test draws hashes into a float picture and compares them
 * bit for bit, the second draws one pixel per floor cell with the presence test's verdict, and the
 * third draws real boulder instances, rejected ones among them. The GL work runs inside onGlThread
 * and leaves its pictures in variables of the test, which are judged afterwards on the test's own
 * thread. The world is built once and shared, and its height texture and camera cell have to be
 * set before a shader can judge a cell.
 */
#include "tests/underwater/scene/GlDrawing.h"
#include "tests/underwater/scene/SceneGlHost.h"
#include "underwater/scene/CellKinds.h"
#include "underwater/scene/GlPrograms.h"
#include "underwater/scene/SceneMeshes.h"
#include "underwater/scene/UnderwaterWorld.h"
#include "underwater/scene/WorldTextures.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

// The shaders' side of the floor's objects against the world model's: the library's hashes for
// the inputs the scene uses, its presence tests against `cellObject`, and a rejected instance.

using namespace vantrellamp::underwater;
using namespace juce::gl;

namespace
{
using GlHost = qdtest::SceneGlHost;
using qdtest::TestBundle;

// The static is built on the first call and then shared as const. That call may come from the GL
// thread, through uploadHeight, and later ones from the test's thread; C++ guarantees that a local
// static is initialised once even so.
const UnderwaterWorld& builtWorld()
{
    static const UnderwaterWorld world = [] {
        UnderwaterWorld w;
        w.build();
        return w;
    }();
    return world;
}

// The number of cells of this kind around the repeating world. Adding 0.5 before the floor rounds
// to the nearest integer, so a quotient that lands just under a whole number does not lose a cell.
int latticeOf (int kind) { return (int) std::floor (UnderwaterWorld::period / cellKinds[kind].cellSize + 0.5); }

// Floor, not truncation, keeps the result in 0 to 1 for negative values too: -0.25 gives 0.75.
double fraction (double v) { return v - std::floor (v); }

// The height texture as the renderer makes it, on unit 0.
GLuint uploadHeight()
{
    GLuint texture = 0;
    glGenTextures (1, &texture);
    // Unit 0 is the one setCameraCell gives to uHeight. The texture stays bound there when this
    // returns, and the caller has to delete it.
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, texture);
    glPixelStorei (GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA32F, worldTexSize, worldTexSize, 0, GL_RGBA, GL_FLOAT, builtWorld().heightTex.data());
    // No mipmaps are uploaded, and the default minifying filter needs them; without this line the
    // texture would be incomplete and would not sample as the height data.
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Repeating in both directions lets lookups past the edge continue on the opposite side, as
    // the world itself does.
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    return texture;
}

// The common group's camera and layer offsets for a camera cell, as the frame sets them.
void setCameraCell (GLuint program, double cellX, double cellZ)
{
    // glUniform calls act on the program in use, so this has to run while the given program is
    // current; both callers call it from inside a drawing callback.
    glUniform1i (glGetUniformLocation (program, "uHeight"), 0);
    glUniform2f (glGetUniformLocation (program, "uCamCell"), (float) cellX, (float) cellZ);
    const char* names[] { "uOff0", "uOff1", "uOff2" };
    const double periods[] { 420.0, 96.0, 27.0 };
    // The fraction is taken in double and narrowed last, so a float never has to carry the large
    // whole part. For cellX = 1000 the offsets are 1000 / 420 = 2.381, 1000 / 96 = 10.417 and 1000
    // / 27 = 37.037, which leave 0.381, 0.417 and 0.037.
    for (int i = 0; i < 3; ++i)
        glUniform2f (glGetUniformLocation (program, names[i]), (float) fraction (cellX / periods[i]),
                     (float) fraction (cellZ / periods[i]));
}

// The shader below declares uInputs with the same 64 written out, and the picture is this many
// pixels wide, so the three have to change together.
constexpr int tableSize = 64;

// Each pixel along x hashes one row of the table: the integer hash in two 16-bit halves, hcell
// of its cell and salt, and hs of the cell's two numbers.
const char* const tableFrag = "#define HTEX(uv) texture (uHeight, (uv))\n"
                              "#include \"underwater/common.glsl\"\n"
                              "uniform uvec4 uInputs[64];\n"
                              "out vec4 outValues;\n"
                              "void main()\n"
                              "{\n"
                              "    uvec4 in4 = uInputs[int (gl_FragCoord.x)];\n"
                              "    uint h = ih (in4.w);\n"
                              "    outValues = vec4 (float (h >> 16u), float (h & 0xFFFFu), hcell (in4.xy, in4.z), hs (in4.x, in4.y));\n"
                              "}\n";

// Each pixel is one cell of a kind's grid: whether the library's presence test keeps it, and
// where its centre lies.
const char* const presenceFrag = "#define HTEX(uv) textureLod (uHeight, (uv), 0.0)\n"
                                 "#include \"underwater/common.glsl\"\n"
                                 "uniform ivec2 uGridOrigin;\n"
                                 "uniform int uKind;\n"
                                 "uniform int uLattice;\n"
                                 "uniform float uSize;\n"
                                 "uniform float uProbability;\n"
                                 "out vec4 outValues;\n"
                                 "void main()\n"
                                 "{\n"
                                 "    ivec2 cell = uGridOrigin + ivec2 (gl_FragCoord.xy);\n"
                                 "    uvec2 c = wrapCell (cell, uLattice);\n"
                                 "    bool rock = uKind <= 1, worm = uKind == 2;\n"
                                 "    vec2 centre = cellCentre (cell, c, uSize, rock ? 12u : worm ? 31u : 41u, rock ? 13u : worm ? 32u : 42u);\n"
                                 "    vec4 a, b, cs;\n"
                                 "    floorH (centre, a, b, cs);\n"
                                 "    bool present = rock ? rockPresent (c, uProbability, uKind == 1, b)\n"
                                 "                 : worm ? wormPresent (c, a, cs)\n"
                                 "                        : floraPresent (c, uKind - 3, uProbability, 0.0, a, b, cs);\n"
                                 "    outValues = vec4 (present ? 1.0 : 0.0, centre, 0.0);\n"
                                 "}\n";
} // namespace

TEST (ScenePlacement, TheLibrarysHashesGiveTheWorldsValuesForTheScenesInputs)
{
    SKIP_OFF_LINUX();
    // Every salt the floor's objects and the living sand use, on cells at the ends of every
    // kind's lattice, past 2^24 (where a float no longer holds every integer) and at the top of
    // the 32-bit range.
    const std::uint32_t salts[] { 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 31, 32, 33, 34,
                                  35, 36, 37, 41, 42, 43, 44, 45, 46, 47, 77, 78, 79 };
    std::vector<std::uint32_t> cells { 0, 1, 75599, (1u << 24) - 1, 1u << 24, (1u << 24) + 1, 0x7FFFFFFFu, 0x80000000u,
                                       0xFFFFFFFFu, 0x9E3779B1u };
    for (int kind = 0; kind < cellKindCount; ++kind)
        cells.push_back ((std::uint32_t) latticeOf (kind) - 1);
    std::vector<std::array<std::uint32_t, 4>> table;
    // The different strides pair up different cells, and the xor with i varies the input of the
    // integer hash. Row 0 becomes cells 0 and 1, salt 11, input 75599; row 1 becomes cells 1 and
    // 2^24, salt 12, input 0x9E3779B1 ^ 1 = 0x9E3779B0. There are 27 salts, so 64 rows use each at
    // least twice.
    for (std::size_t i = 0; i < (std::size_t) tableSize; ++i)
        table.push_back ({ cells[i % cells.size()], cells[(3 * i + 1) % cells.size()], salts[i % std::size (salts)],
                           cells[(7 * i + 2) % cells.size()] ^ (std::uint32_t) i });

    GlHost host;
    ASSERT_TRUE (host.started());
    TestBundle files;
    files.add ("underwater/full.vert", qdtest::fullViewVertex).add ("underwater/table.frag", tableFrag);
    std::vector<float> values;
    host.onGlThread ([&] {
        GLuint program = 0;
        std::string error;
        ASSERT_TRUE (buildProgram (program, error, "underwater/full.vert", "underwater/table.frag", "table", {}, files.bundle))
            << error;
        values = qdtest::drawFloatPicture (program, tableSize, 1, [&] {
            // The vector's arrays of four lie one after another, so a pointer to the first number
            // serves as the whole list of 64 uvec4 values.
            glUniform4uiv (glGetUniformLocation (program, "uInputs"), tableSize, table.front().data());
        });
        EXPECT_EQ (glGetError(), (GLenum) GL_NO_ERROR);
        glDeleteProgram (program);
    });
    // An ASSERT inside the lambda leaves only the lambda. If the program did not build, values is
    // still empty, and this stops the test before the loop indexes it.
    ASSERT_EQ (values.size(), (std::size_t) tableSize * 4);
    for (std::size_t i = 0; i < table.size(); ++i)
    {
        const auto& [cx, cz, salt, x] = table[i];
        const float* texel = &values[i * 4];
        // A float holds integers exactly only up to 2^24, so the 32-bit hash travels as two
        // halves: 0x12345678 arrives as 4660 and 22136 and is put together again here.
        EXPECT_EQ (((std::uint32_t) texel[0] << 16) | (std::uint32_t) texel[1], ih (x)) << "row " << i;
        // Comparing bits instead of values allows no rounding difference at all, and tells 0.0
        // from -0.0.
        EXPECT_EQ (std::bit_cast<std::uint32_t> (texel[2]), std::bit_cast<std::uint32_t> (hcell (cx, cz, salt)))
            << "cell " << cx << ", " << cz << " salt " << salt;
        EXPECT_EQ (std::bit_cast<std::uint32_t> (texel[3]), std::bit_cast<std::uint32_t> (hs (cx, cz))) << "row " << i;
    }
}

// The check is one-sided per cell: the shader may drop a cell the world allows, but may not keep
// one the world rejects. The totals at the end stop a shader that drops nearly everything from
// passing.
TEST (ScenePlacement, TheLibrarysPresenceTestNeverKeepsACellTheWorldRejects)
{
    SKIP_OFF_LINUX();
    constexpr int width = 96, height = 64;
    struct Grid
    {
        int kind, x0, z0;
    };
    // For every kind a grid in the open world, one across the world's first cells (negative
    // cells wrap to the lattice's end) and one across its last.
    std::vector<Grid> grids;
    for (int kind = 0; kind < cellKindCount; ++kind)
    {
        const int M = latticeOf (kind);
        grids.push_back ({ kind, M / 3, M / 5 });
        // Columns run from -48 to 47 and rows from -32 to 31, so the grid straddles zero in both
        // directions.
        grids.push_back ({ kind, -width / 2, -height / 2 });
        // Here the columns run from M - 48 to M + 47, half of them past the last cell.
        grids.push_back ({ kind, M - width / 2, M / 2 });
    }

    GlHost host;
    ASSERT_TRUE (host.started());
    TestBundle files;
    files.add ("underwater/full.vert", qdtest::fullViewVertex).add ("underwater/presence.frag", presenceFrag);
    std::vector<std::vector<float>> pictures;
    std::vector<std::array<double, 2>> cameraCells;
    host.onGlThread ([&] {
        GLuint program = 0;
        std::string error;
        ASSERT_TRUE (buildProgram (program, error, "underwater/full.vert", "underwater/presence.frag", "presence", {},
                                   files.bundle))
            << error;
        const GLuint heightTexture = uploadHeight();
        for (const auto& g : grids)
        {
            const auto& k = cellKinds[g.kind];
            // The camera sits in the middle of the grid, as it would among the cells it draws.
            const double camX = std::floor ((g.x0 + width / 2) * k.cellSize), camZ = std::floor ((g.z0 + height / 2) * k.cellSize);
            // The shader reports centres relative to this camera cell, so it is kept for the
            // comparison below. The floor makes it a whole number, and staying near the grid keeps
            // the relative centres small enough for a float.
            cameraCells.push_back ({ camX, camZ });
            pictures.push_back (qdtest::drawFloatPicture (program, width, height, [&] {
                setCameraCell (program, camX, camZ);
                glUniform2i (glGetUniformLocation (program, "uGridOrigin"), g.x0, g.z0);
                glUniform1i (glGetUniformLocation (program, "uKind"), g.kind);
                glUniform1i (glGetUniformLocation (program, "uLattice"), latticeOf (g.kind));
                glUniform1f (glGetUniformLocation (program, "uSize"), (float) k.cellSize);
                glUniform1f (glGetUniformLocation (program, "uProbability"), (float) k.probability);
            }));
        }
        EXPECT_EQ (glGetError(), (GLenum) GL_NO_ERROR);
        glDeleteTextures (1, &heightTexture);
        glDeleteProgram (program);
    });
    ASSERT_EQ (pictures.size(), grids.size());

    std::array<int, cellKindCount> kept {}, allowed {};
    for (std::size_t n = 0; n < grids.size(); ++n)
    {
        const auto& g = grids[n];
        int wrong = 0;
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
            {
                // The first row of the picture is gl_FragCoord.y = 0, so row and column add to the
                // grid's origin just as in the shader.
                const float* texel = &pictures[n][((std::size_t) row * width + (std::size_t) column) * 4];
                UnderwaterWorld::CellObject object;
                // The cell goes in unwrapped, negative or past the lattice's end, so the world's
                // own wrapping is tested against wrapCell.
                const bool cpu = builtWorld().cellObject (g.kind, g.x0 + column, g.z0 + row, object);
                const bool gpu = texel[0] > 0.5f;
                allowed[(std::size_t) g.kind] += cpu;
                kept[(std::size_t) g.kind] += gpu;
                // The counter rises for each wrong cell, but only the first three of a grid are
                // printed; the total is checked after the loops.
                if (gpu && ! cpu && ++wrong <= 3)
                    ADD_FAILURE() << "kind " << g.kind << " cell " << g.x0 + column << ", " << g.z0 + row
                                  << ": the shader keeps what the world rejects";
                if (cpu)
                {
                    // The shader writes a centre for rejected cells as well, so the positions can
                    // be compared wherever the world has an object, whether or not the shader kept
                    // it.
                    EXPECT_NEAR (texel[1], object.centreX - cameraCells[n][0], 0.01) << "kind " << g.kind;
                    EXPECT_NEAR (texel[2], object.centreZ - cameraCells[n][1], 0.01) << "kind " << g.kind;
                }
            }
        EXPECT_EQ (wrong, 0) << "kind " << g.kind << " grid at " << g.x0 << ", " << g.z0;
    }
    for (int kind = 0; kind < cellKindCount; ++kind)
    {
        // The world's answer is an upper bound, not a guess: the shader keeps most of what it
        // allows (boulders, which have no field, all of it).
        EXPECT_GT (kept[(std::size_t) kind], 0) << "kind " << kind;
        // The division is between integers: 100 allowed cells ask for at least 33 kept. With fewer
        // than 3 allowed it asks for nothing, which is why the check above wants at least one.
        EXPECT_GE (kept[(std::size_t) kind], allowed[(std::size_t) kind] / 3) << "kind " << kind;
        // Equal counts, together with no wrongly kept cell, mean that both sides chose exactly the
        // same boulders.
        if (kind == 0)
            EXPECT_EQ (kept[0], allowed[0]);
    }
}

namespace
{
struct Vec3
{
    double x, y, z;
};
Vec3 operator- (Vec3 a, Vec3 b) { return { a.x - b.x, a.y - b.y, a.z - b.z }; }
Vec3 cross (Vec3 a, Vec3 b) { return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x }; }
double dot (Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 unit (Vec3 a)
{
    // A vector of length zero would divide by zero, so eye and target must differ.
    const double l = std::sqrt (dot (a, a));
    return { a.x / l, a.y / l, a.z / l };
}

// A column-major view-projection looking from eye at target, 60 degrees wide, square.
std::array<float, 16> lookAt (Vec3 eye, Vec3 target)
{
    // The right axis comes from crossing the view direction with straight up, so the view must not
    // be vertical. With the eye 5 above and 7 behind the target, f is (0, -0.581, -0.814) and r
    // comes out as (1, 0, 0).
    const Vec3 f = unit (target - eye), r = unit (cross (f, { 0, 1, 0 })), u = cross (r, f);
    const double t = 1.0 / std::tan (30.0 * 3.141592653589793 / 180.0), n = 0.3, far = 600.0;
    // The rows are right, up and backward, and the last column moves the eye to the origin. Points
    // in front of the eye get a negative z, which the -1 in the projection's last row turns into a
    // positive w.
    const double view[4][4] { { r.x, r.y, r.z, -dot (r, eye) },
                              { u.x, u.y, u.z, -dot (u, eye) },
                              { -f.x, -f.y, -f.z, dot (f, eye) },
                              { 0, 0, 0, 1 } };
    const double proj[4][4] { { t, 0, 0, 0 }, { 0, t, 0, 0 }, { 0, 0, -(far + n) / (far - n), -2 * far * n / (far - n) }, { 0, 0, -1, 0 } };
    std::array<float, 16> out {};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
        {
            double v = 0;
            for (int k = 0; k < 4; ++k)
                v += proj[row][k] * view[k][column];
            // Column-major order puts row 1 of column 3 at 3 * 4 + 1 = 13, which is why the upload
            // passes GL_FALSE for transposing.
            out[(std::size_t) (column * 4 + row)] = (float) v;
        }
    return out;
}
} // namespace

TEST (ScenePlacement, ARockInstanceTheShaderRejectsChangesNoPixel)
{
    SKIP_OFF_LINUX();
    // A boulder cell the world keeps and, next to it, cells whose presence value lies above the
    // boulders' share: forced into the instances anyway, they must draw nothing at all.
    const int M = latticeOf (0);
    int keptX = 0, keptZ = 0;
    std::vector<std::array<std::int32_t, 2>> rejected;
    UnderwaterWorld::CellObject boulder;
    for (int x = 2000; x < 2100 && rejected.empty(); ++x)
    {
        if (! builtWorld().cellObject (0, x, 1500, boulder))
            continue;
        // The limit of 0.2 stays clear of the 0.16 given to the shader as uRockProb: a neighbour
        // at 0.18 is passed over, so no borderline cell is tested. The modulo wraps the cell for
        // the hash, while the list keeps the unwrapped one.
        for (int dx = -1; dx <= 1; ++dx)
            for (int dz = -1; dz <= 1; ++dz)
                if (hcell ((std::uint32_t) ((x + dx) % M), (std::uint32_t) ((1500 + dz) % M), 11) > 0.2f)
                    rejected.push_back ({ x + dx, 1500 + dz });
        // A boulder without a rejected neighbour is overwritten by the next one, so when the loop
        // ends with a find, this cell and the list belong together.
        keptX = x;
        keptZ = 1500;
    }
    ASSERT_FALSE (rejected.empty());
    ASSERT_TRUE (builtWorld().cellObject (0, keptX, keptZ, boulder));

    // x and z are taken relative to this camera cell, but heights stay absolute: ground goes into
    // target and eye unchanged.
    const double camX = std::floor (boulder.centreX), camZ = std::floor (boulder.centreZ);
    const double ground = builtWorld().floorHeight (boulder.centreX, boulder.centreZ);
    const Vec3 target { boulder.centreX - camX, ground, boulder.centreZ - camZ };
    const Vec3 eye { target.x, ground + 5.0, target.z + 7.0 };
    const auto viewProj = lookAt (eye, target);

    std::vector<float> vertices;
    // Both meshes are joined into one array, six floats a vertex, and the draw call below runs
    // over 480 vertices from its start.
    for (const std::uint32_t seed : { 77u, 78u })
    {
        const auto rock = buildRock (seed);
        vertices.insert (vertices.end(), rock.vertices.begin(), rock.vertices.end());
    }

    GlHost host;
    ASSERT_TRUE (host.started());
    std::vector<std::vector<std::uint8_t>> pictures;
    host.onGlThread ([&] {
        GLuint program = 0;
        std::string error;
        // The recipe is picked by position, so this relies on the program that reads the uRock
        // uniforms staying second in the list.
        ASSERT_TRUE (buildProgram (program, error, sceneProgramRecipes()[1])) << error;
        const GLuint heightTexture = uploadHeight();
        GLuint vertexArray = 0, buffers[2] {};
        glGenVertexArrays (1, &vertexArray);
        glBindVertexArray (vertexArray);
        glGenBuffers (2, buffers);
        glBindBuffer (GL_ARRAY_BUFFER, buffers[0]);
        glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) (vertices.size() * sizeof (float)), vertices.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray (0);
        glVertexAttribPointer (0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
        glEnableVertexAttribArray (1);
        glVertexAttribPointer (1, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*> (12));
        glBindBuffer (GL_ARRAY_BUFFER, buffers[1]);
        glEnableVertexAttribArray (12);
        glVertexAttribIPointer (12, 2, GL_INT, 8, nullptr);
        // One step per instance: each cell pair serves a whole rock instead of a single vertex.
        glVertexAttribDivisor (12, 1);

        const auto drawCells = [&] (std::vector<std::array<std::int32_t, 2>> cells) {
            return qdtest::drawPicture (96, 96, [&] {
                glUseProgram (program);
                setCameraCell (program, camX, camZ);
                glUniformMatrix4fv (glGetUniformLocation (program, "uViewProj"), 1, GL_FALSE, viewProj.data());
                glUniform3f (glGetUniformLocation (program, "uCamRel"), (float) eye.x, (float) eye.y, (float) eye.z);
                glUniform1i (glGetUniformLocation (program, "uRockM"), M);
                // These values are written out here, while the world judged the cell by its own
                // kind 0. They have to agree with it, or the shader would test and place another
                // boulder than the one the camera looks at.
                glUniform1f (glGetUniformLocation (program, "uRockCell"), 3.0f);
                glUniform1f (glGetUniformLocation (program, "uRockProb"), 0.16f);
                glUniform2f (glGetUniformLocation (program, "uRockSize"), 0.25f, 1.3f);
                glUniform1f (glGetUniformLocation (program, "uTall"), 0.0f);
                glBindVertexArray (vertexArray);
                glBindBuffer (GL_ARRAY_BUFFER, buffers[1]);
                glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) (cells.size() * 8), cells.data(), GL_DYNAMIC_DRAW);
                glDrawArraysInstanced (GL_TRIANGLES, 0, 480, (GLsizei) cells.size());
                glUseProgram (0);
            });
        };
        pictures.push_back (drawCells (rejected));
        pictures.push_back (drawCells ({ { keptX, keptZ } }));
        auto both = rejected;
        // The kept boulder goes last, behind the rejected cells, so the third picture also shows
        // whether they disturb an instance that follows them.
        both.push_back ({ keptX, keptZ });
        pictures.push_back (drawCells (both));
        EXPECT_EQ (glGetError(), (GLenum) GL_NO_ERROR);
        glBindVertexArray (0);
        glDeleteVertexArrays (1, &vertexArray);
        glDeleteBuffers (2, buffers);
        glDeleteTextures (1, &heightTexture);
        glDeleteProgram (program);
    });
    // As in the tests above, a failed ASSERT in the lambda would leave the list short, and the
    // indexing below needs three pictures.
    ASSERT_EQ (pictures.size(), 3u);
    // Counts pixels by their alpha, the fourth byte of each, so even a black pixel would count as
    // drawn.
    const auto drawn = [] (const std::vector<std::uint8_t>& p) {
        int n = 0;
        for (std::size_t i = 3; i < p.size(); i += 4)
            n += p[i] != 0;
        return n;
    };
    EXPECT_EQ (drawn (pictures[0]), 0) << "a rejected instance drew " << drawn (pictures[0]) << " pixels";
    // Without this, a camera that missed the place would let the check above pass on an empty
    // view.
    EXPECT_GT (drawn (pictures[1]), 100) << "the kept boulder is in view";
    // Equality of every byte also catches a rejected instance that merely shifts a colour inside
    // the boulder's outline, which the count of drawn pixels would miss.
    EXPECT_EQ (pictures[2], pictures[1]);
}
