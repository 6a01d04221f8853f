#pragma once

// The catalogues of the two cabinet families: the boxes a drawn cabinet may use (with their
// driver count, cone radius and own microphone), the microphone ids of the family and which
// boxes have a closed, an open or a half-open back. A box in none of the back lists is ported.
// The physical numbers of each box are in the cabinet tables, whose box sections agree with
// these rows. Each catalogue is built once, safely against concurrent first use, then only read.

#include "cabir/CabState.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cabir
{
struct CabBox
{
    std::string name;    // the box id, and the stem of its table sections ("<name> cap")
    int driverCount = 0;
    float coneRadius = 0.0f; // m, one driver's effective cone
    std::string mic;     // the box's own microphone id
};

struct CabCatalog
{
    std::vector<CabBox> boxes; // lookups take the first match
    std::vector<std::string> micIds;
    std::vector<std::string> closedBoxes;
    std::vector<std::string> openBoxes;
    std::vector<std::string> halfBoxes;
};

// Back kinds as a cabinet description numbers them; -1 there means the box's own back.
enum BackKind
{
    backClosed = 0,
    backPorted = 1,
    backOpen = 2,
    backHalf = 3
};

const CabCatalog& daviCabCatalog();   // the bass family (1)
const CabCatalog& guitarCabCatalog(); // the guitar family (2)

// 1 for a bass box name, else 2 for a guitar box name, else 0; exact and case-sensitive.
int cabFamilyOf (std::string_view boxName);

// The index of the first bass box of that name, or -1.
int cabBoxIndex (std::string_view boxName);

// The size class of a cone in inches (15, 12, 10, 8 or 6), from its radius in single precision
// with strict bounds: a radius of exactly 0.12 is a ten.
int coneSizeClass (float coneRadius);

// Driver count, "x" and the size class of the cone ("4x10"); empty for an index out of range.
std::string cabSizeLabel (int bassBoxIndex);

// The own back of a box of the given catalogue (closed, open and half lists tried in that
// order, else ported).
BackKind backKindOf (const CabCatalog& catalog, std::string_view boxName);

// The own back of a bass box; ported for an index out of range.
BackKind defaultBackOf (int bassBoxIndex);

// A microphone's name for labels, in capitals ("MD421"): its model, else the own microphone of
// the bass box at that index (-1 for none), else empty.
std::string micLabel (int bassBoxIndex, const Mic& mic);

// The short name of a drawn cabinet that has none of its own, in UTF-8: the size of a bass box
// with its back (when not the box's own), " WALL" and the cone variant, or else the box name as
// it stands; then " · " and the microphones that are on, joined by "+". For example
// "4x10 PORTED WALL · MD421+U87". Empty for no description.
std::string cabLabel (const State& state);
std::string cabLabel (const std::optional<State>& state);
} // namespace cabir
