/*
 * Holds the box, microphone and back tables of the bass and guitar cabinet families, and answers
 * questions about family, size, back and labels from them. Each table is filled by its make
 * function on the first call of its accessor and is only read afterwards. A bass box is passed
 * around as its row position in the bass table: cabBoxIndex turns a name into that position, and
 * the size, back and microphone helpers turn it back into a row. cabLabel joins these helpers to
 * build the text for a whole cabinet description.
 */
#include "cabir/CabCatalog.h"

#include <algorithm>

namespace cabir
{
namespace
{
// The row order is the index that cabBoxIndex hands out, so a row inserted in the middle renumbers
// those after it. The names in the back list must match a row's name exactly, or that box counts
// as ported.
CabCatalog makeDaviCatalog()
{
    CabCatalog c;
    c.boxes = {
        { "1x15-classic", 1, 0.165f, "re20" },      { "2x10-classic-tall", 2, 0.105f, "md421" },
        { "2x10-classic", 2, 0.105f, "md421" },     { "4x10-classic", 4, 0.105f, "md421" },
        { "4x10-classic-tall", 4, 0.105f, "md421" }, { "6x10-classic", 6, 0.105f, "md421" },
        { "8x10-classic", 8, 0.105f, "re20" },      { "1x12-round", 1, 0.13f, "md421" },
        { "1x15-round", 1, 0.165f, "d112" },        { "2x10-round", 2, 0.105f, "md421" },
        { "2x12-round", 2, 0.13f, "md421" },        { "4x10-round", 4, 0.105f, "md421" },
        { "8x8-round", 8, 0.085f, "md421" },        { "1x15-plain", 1, 0.165f, "d112" },
        { "2x10-plain", 2, 0.105f, "md421" },       { "4x10-plain", 4, 0.105f, "md421" },
        { "8x10-plain", 8, 0.105f, "re20" },        { "4x10-neo", 4, 0.105f, "md421" },
        { "2x10-neo", 2, 0.105f, "md421" },         { "1x15-neo", 1, 0.165f, "d112" },
        { "4x6-neo", 4, 0.06f, "md421" },           { "2x12-neo", 2, 0.13f, "md421" },
        { "1x12-light", 1, 0.13f, "md421" },        { "1x15-light", 1, 0.165f, "d112" },
        { "2x10-light", 2, 0.105f, "md421" },       { "2x12-light", 2, 0.13f, "md421" },
        { "4x10-light", 4, 0.105f, "md421" },       { "2x15-light", 2, 0.165f, "d112" },
    };
    c.micIds = { "md421", "sm57", "re20", "d112", "u87", "u47", "ribbon" };
    // The open and half lists stay empty here, so a bass box missing from this list, such as
    // "4x10-round", is ported.
    c.closedBoxes = { "2x10-classic-tall", "4x10-classic", "8x10-classic", "1x15-plain",
                      "2x10-plain",        "4x10-plain",   "8x10-plain" };
    return c;
}

CabCatalog makeGuitarCatalog()
{
    // Each of these seven boxes stands in exactly one back list, so none falls through to ported.
    CabCatalog c;
    c.boxes = {
        { "4x12-closed", 4, 0.125f, "sm57" }, { "2x12-vertical", 2, 0.125f, "sm57" },
        { "2x12-open", 2, 0.125f, "sm57" },   { "1x12-open", 1, 0.125f, "sm57" },
        { "4x10-open", 4, 0.105f, "sm57" },   { "2x10-open", 2, 0.105f, "sm57" },
        { "1x10-open", 1, 0.105f, "sm57" },
    };
    c.micIds = { "sm57", "e906", "md421", "re20", "u87", "ribbon" };
    c.closedBoxes = { "4x12-closed" };
    c.openBoxes = { "2x12-open", "1x12-open", "4x10-open", "2x10-open", "1x10-open" };
    c.halfBoxes = { "2x12-vertical" };
    return c;
}

bool holds (const std::vector<std::string>& names, std::string_view name)
{
    return std::find (names.begin(), names.end(), name) != names.end();
}

int indexIn (const CabCatalog& catalog, std::string_view boxName)
{
    for (std::size_t i = 0; i < catalog.boxes.size(); ++i)
        if (catalog.boxes[i].name == boxName)
            return (int) i;
    return -1;
}

// Null for an index outside the table, so the -1 of a failed lookup can be passed straight in. The
// pointer refers into the static table, which no one changes.
const CabBox* bassBox (int index)
{
    const auto& boxes = daviCabCatalog().boxes;
    return index >= 0 && index < (int) boxes.size() ? &boxes[(std::size_t) index] : nullptr;
}

// Only a to z change, whatever the bytes around them (labels are UTF-8).
std::string upperCased (std::string text)
{
    // Bytes of multi-byte UTF-8 characters lie outside a to z and pass through untouched, and the
    // locale plays no part.
    for (auto& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char> (c - 'a' + 'A');
    return text;
}

// Indexed by the BackKind values 0 to 3, so the order must follow that enum.
constexpr const char* backLabels[] = { "CLOSED", "PORTED", "OPEN", "HALF" };
} // namespace

const CabCatalog& daviCabCatalog()
{
    static const CabCatalog catalog = makeDaviCatalog();
    return catalog;
}

const CabCatalog& guitarCabCatalog()
{
    static const CabCatalog catalog = makeGuitarCatalog();
    return catalog;
}

int cabFamilyOf (std::string_view boxName)
{
    if (indexIn (daviCabCatalog(), boxName) >= 0)
        return 1;
    if (indexIn (guitarCabCatalog(), boxName) >= 0)
        return 2;
    return 0;
}

int cabBoxIndex (std::string_view boxName)
{
    return indexIn (daviCabCatalog(), boxName);
}

int coneSizeClass (float coneRadius)
{
    // The f suffixes matter: 0.15f is slightly above 0.15 as a double, so a double bound would
    // make that radius a 15 instead of a 12. From the tables, 0.13 gives 12, 0.105 gives 10 and
    // 0.085 gives 8.
    return coneRadius > 0.15f ? 15 : coneRadius > 0.12f ? 12 : coneRadius > 0.095f ? 10 : coneRadius > 0.07f ? 8 : 6;
}

std::string cabSizeLabel (int bassBoxIndex)
{
    const auto* box = bassBox (bassBoxIndex);
    if (box == nullptr)
        return {};
    return std::to_string (box->driverCount) + "x" + std::to_string (coneSizeClass (box->coneRadius));
}

BackKind backKindOf (const CabCatalog& catalog, std::string_view boxName)
{
    if (holds (catalog.closedBoxes, boxName))
        return backClosed;
    if (holds (catalog.openBoxes, boxName))
        return backOpen;
    if (holds (catalog.halfBoxes, boxName))
        return backHalf;
    // A name the catalogue doesn't hold also ends here, so this result doesn't show that the box
    // exists.
    return backPorted;
}

BackKind defaultBackOf (int bassBoxIndex)
{
    const auto* box = bassBox (bassBoxIndex);
    return box == nullptr ? backPorted : backKindOf (daviCabCatalog(), box->name);
}

std::string micLabel (int bassBoxIndex, const Mic& mic)
{
    if (! mic.model.empty())
        return upperCased (mic.model);
    const auto* box = bassBox (bassBoxIndex);
    return box == nullptr ? std::string() : upperCased (box->mic);
}

std::string cabLabel (const State& state)
{
    const int index = cabBoxIndex (state.box);
    std::string label;
    // A guitar or unknown box keeps its raw name, and its back, wall and cone are not shown.
    if (index < 0)
        label = state.box;
    else
    {
        label = cabSizeLabel (index);
        // The range test leaves out -1, the box's own back, and keeps the array read in bounds.
        // For "4x10-classic", which is closed, back 1 gives "4x10 PORTED" and back 0 just "4x10".
        if (state.back >= 0 && state.back <= 3 && state.back != defaultBackOf (index))
        {
            label += ' ';
            label += backLabels[state.back];
        }
        if (state.wall)
            label += " WALL";
        if (! state.cone.empty())
        {
            label += ' ';
            label += upperCased (state.cone);
        }
    }
    label += " \xC2\xB7 "; // a middle dot between blanks
    if (state.mic_a.on)
        label += micLabel (index, state.mic_a);
    if (state.mic_a.on && state.mic_b.on)
        label += "+";
    if (state.mic_b.on)
        label += micLabel (index, state.mic_b);
    return label;
}

std::string cabLabel (const std::optional<State>& state)
{
    return state ? cabLabel (*state) : std::string();
}
} // namespace cabir
