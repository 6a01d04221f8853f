/*
 * Chooses and draws the floor and its instanced objects. updateCellInstances must run before the
 * rock, worm and plant draws of a frame, since they read the counts, first indices and buffer it
 * fills; drawFloor builds its own index ranges just before drawing. All of them rely on frame
 * being set for the current view. Each draw returns early when its program or vertex array is 0 or
 * it has nothing to show, and the instanced ones select their kind by moving one attribute's
 * offset within the shared instance buffer.
 */
#include "underwater/scene/CellWindows.h"
#include "underwater/scene/FloorRanges.h"
#include "underwater/scene/GlUniforms.h"
#include "underwater/scene/IndexDraws.h"
#include "underwater/scene/UnderwaterGl.h"
#include "underwater/scene/UnderwaterWorld.h"

#include <cmath>
#include <cstdint>

// The floor and the objects standing on it: the cell windows kept around the rover, the frame's
// cell instances, the floor lattice and the instanced rocks, worms and plants.

namespace vantrellamp::underwater
{
using namespace juce::gl;
using uniforms::set;

static_assert (sizeof (CellPair) == 2 * sizeof (std::int32_t), "the cell instance buffer holds the pairs as they lie");

namespace
{
// The lattice of a kind's cells over the world's period, as the shaders wrap cells.
int cellLattice (int kind) { return (int) std::floor (UnderwaterWorld::period / cellKinds[kind].cellSize + 0.5); }

// Points the instanced "aCell" of the bound vertex array at a kind's first cell instance.
void pointCellsAt (unsigned instanceBuffer, int first)
{
    // The attribute pointer records whichever buffer is bound at the time of the call, so the bind
    // must come first and the unbind afterwards does no harm. With first = 100 the offset is 800
    // bytes, at 8 bytes a pair. The setting goes into the bound vertex array, so callers bind
    // theirs beforehand.
    glBindBuffer (GL_ARRAY_BUFFER, instanceBuffer);
    glVertexAttribIPointer (12, 2, GL_INT, 0,
                            reinterpret_cast<const void*> ((std::uintptr_t) first * sizeof (CellPair)));
    glBindBuffer (GL_ARRAY_BUFFER, 0);
}
} // namespace

void UnderwaterGl::updateCellInstances()
{
    const CellView view { frame.posX, frame.posZ, frame.cellX, frame.cellZ, thinBlend, frame.frustum };
    // Runs even without a buffer, so the counts and the cached windows stay current and only the
    // upload is skipped.
    fillCellInstances (cellWindows, world, view, world.yaw, cellInstances, kindFirst, kindCount);
    if (cellInstanceBuffer == 0)
        return;
    // Orphaned first, so that the driver need not wait for the last frame's draws to read it.
    glBindBuffer (GL_ARRAY_BUFFER, cellInstanceBuffer);
    // The storage is sized for cellInstancePairs whatever the list holds; a longer list would make
    // the upload below fail with a GL error.
    glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) cellInstancePairs * (GLsizeiptr) sizeof (CellPair), nullptr, GL_DYNAMIC_DRAW);
    if (! cellInstances.empty())
        glBufferSubData (GL_ARRAY_BUFFER, 0, (GLsizeiptr) (cellInstances.size() * sizeof (CellPair)), cellInstances.data());
    glBindBuffer (GL_ARRAY_BUFFER, 0);
}

std::pair<double, double> UnderwaterGl::floorOrigin() const
{
    // The origin snaps to a lattice in world metres, and the camera cell is then subtracted in
    // double, which leaves small offsets that lose little when stored as floats.
    const auto [ox, oz] = floorLatticeOrigin (frame.posX, frame.posZ, world.yaw, floorSnapStep (thinBlend));
    return { ox - frame.cellX, oz - frame.cellZ };
}

void UnderwaterGl::updateFloorRanges()
{
    const auto [originX, originZ] = floorOrigin();
    const FloorView view { originX, originZ, frame.fracX, frame.fracZ, floorLow, floorHigh, thinBlend, frame.frustum };
    buildFloorRanges (view, fineFirsts, fineCounts, coarseFirsts, coarseCounts);
}

void UnderwaterGl::drawFloor()
{
    const unsigned program = programs[floorSlot];
    if (program == 0 || fineVertexArray == 0 || coarseVertexArray == 0)
        return;
    glUseProgram (program);
    setCommonUniforms (program);
    setLightUniforms (program);
    set (program, "uDetail", 1);
    // Only the fraction of a repeat is passed on, so the detail stays fixed to the world while the
    // numbers stay small: a cellX of 10 m is 3.846 repeats of 2.6 m, which gives 0.846.
    set (program, "uDetOff0", frac (frame.cellX / 2.6), frac (frame.cellZ / 2.6));
    set (program, "uDetOff1", frac (frame.cellX / 0.7), frac (frame.cellZ / 0.7));

    // updateFloorRanges asks for the same origin again below. Both calls see the same frame and
    // thinBlend, so the lattice the shader places and the ranges culled for it agree.
    const auto [originX, originZ] = floorOrigin();
    set (program, "uLvlOrigin", originX, originZ);
    set (program, "uCellSize", floorCellSize);
    const auto [morphStart, morphEnd] = floorMorph (thinBlend);
    set (program, "uMorph", morphStart, morphEnd);

    updateFloorRanges();
    drawIndexRanges (fineVertexArray, fineFirsts, fineCounts, rangeOffsets, multiDraw);
    drawIndexRanges (coarseVertexArray, coarseFirsts, coarseCounts, rangeOffsets, multiDraw);
}

void UnderwaterGl::drawRocks()
{
    const unsigned program = programs[rockSlot];
    if (program == 0 || rockVertexArray == 0 || (kindCount[0] <= 0 && kindCount[1] <= 0))
        return;
    glUseProgram (program);
    setCommonUniforms (program);
    setLightUniforms (program);
    // Bound once for both kinds: only the instance attribute's offset and the uniforms change
    // between the two draws.
    glBindVertexArray (rockVertexArray);
    for (int kind = 0; kind <= 1; ++kind)
    {
        if (kindCount[(std::size_t) kind] <= 0)
            continue;
        const auto& k = cellKinds[kind];
        set (program, "uRockM", cellLattice (kind));
        set (program, "uRockCell", k.cellSize);
        set (program, "uRockProb", k.probability);
        set (program, "uRockSize", k.smallestSize, k.largestSize);
        // Kind 1, the spires, sets the flag; boulders leave it at 0.
        set (program, "uTall", kind == 1 ? 1.0 : 0.0);
        pointCellsAt (cellInstanceBuffer, kindFirst[(std::size_t) kind]);
        // Both rock meshes, 240 vertices each: every instance keeps one of them.
        glDrawArraysInstanced (GL_TRIANGLES, 0, 480, kindCount[(std::size_t) kind]);
    }
}

void UnderwaterGl::drawWorms()
{
    const unsigned program = programs[wormSlot];
    if (program == 0 || wormVertexArray == 0 || kindCount[2] <= 0)
        return;
    glUseProgram (program);
    setCommonUniforms (program);
    setLightUniforms (program);
    set (program, "uWormM", cellLattice (2));
    // The thinning is spread over the last 15 m before the limit: a thinDistance of 290 gives the
    // pair 275 and 290.
    set (program, "uThin", frame.thinDistance - 15.0, frame.thinDistance);
    set (program, "uWormCell", cellKinds[2].cellSize);
    glBindVertexArray (wormVertexArray);
    pointCellsAt (cellInstanceBuffer, kindFirst[2]);
    // The indices come from the element buffer held by the vertex array, so the null pointer is an
    // offset of 0. They are 16-bit, which limits the mesh to 65536 distinct vertices.
    glDrawElementsInstanced (GL_TRIANGLES, wormIndexCount, GL_UNSIGNED_SHORT, nullptr, kindCount[2]);
}

void UnderwaterGl::drawPlants()
{
    const unsigned program = programs[floraSlot];
    if (program == 0)
        return;
    bool started = false;
    for (int kind = 3; kind < cellKindCount; ++kind)
    {
        const auto& mesh = flora[(std::size_t) (kind - 3)];
        const int count = kindCount[(std::size_t) kind];
        if (count <= 0 || mesh.vertexArray == 0 || mesh.indexCount <= 0)
            continue;
        // The uniforms common to all plants are set at the first kind that has something to draw.
        // They stay with the program for the later kinds, and a frame without plants does not
        // switch programs at all.
        if (! started)
        {
            glUseProgram (program);
            setCommonUniforms (program);
            setLightUniforms (program);
            set (program, "uSpeed", world.speed);
            set (program, "uThin", frame.thinDistance - 15.0, frame.thinDistance);
            started = true;
        }
        const auto& k = cellKinds[kind];
        set (program, "uFloraM", cellLattice (kind));
        set (program, "uFloraCell", k.cellSize);
        set (program, "uFloraKind", kind - 3);
        set (program, "uFloraDensity", k.probability);
        set (program, "uFloraSize", k.smallestSize, k.largestSize);
        glBindVertexArray (mesh.vertexArray);
        // Each mesh has its own vertex array, so the instance offset has to be set again after
        // every bind.
        pointCellsAt (cellInstanceBuffer, kindFirst[(std::size_t) kind]);
        glDrawElementsInstanced (GL_TRIANGLES, mesh.indexCount, GL_UNSIGNED_SHORT, nullptr, count);
    }
}
} // namespace vantrellamp::underwater
