#include "cabir/FactoryDrawnCabs.h"

#include "cabir/CabDescription.h"
#include "cabir/EmbeddedResources.h"

#include <array>
#include <string_view>

namespace cabir
{
namespace
{
// In slot order. The product names the bass ones for its channels too; the two lists agree.
constexpr std::array<const char*, 12> bassIds {
    "rock-03-8x10-stack", "rock-09-6x10-wall", "rock-08-4x10-crunch", "modern-02-4x10-sheen",
    "metal-14-2x12-torque", "punk-07-2x10-gutter", "rock-14-1x15-thump", "modern-18-1x15-extended",
    "punk-17-1x12-squat", "rock-17-1x12-club", "punk-19-4x6-box", "modern-13-4x6-neo",
};

constexpr std::array<const char*, 12> guitarIds {
    "top12-01-4x12-selfish-gene", "top12-02-4x12-ancestors-tale", "top12-03-4x12-green-mars",
    "top12-04-4x12-moonbow", "top12-05-4x12-neptunes-arcs", "top12-06-2x12-red-spot",
    "top12-07-1x12-tiktaalik", "top12-08-1x10-beagle-2", "top12-09-4x12-titan-lakes",
    "top12-10-4x12-kuiper-belt", "top12-11-4x12-quantum-leap", "top12-12-4x12-superstring",
};

std::string_view trimmed (std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of (blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr (first, text.find_last_not_of (blanks) + 1 - first);
}

// What follows the first marker, trimmed; empty when the marker is not there.
std::string_view after (std::string_view text, std::string_view marker)
{
    const auto at = text.find (marker);
    return at == std::string_view::npos ? std::string_view() : trimmed (text.substr (at + marker.size()));
}

// The preset's "name" as it stands between its quotes, shortened to the part after its style:
// "ROCK · 8x10 STACK" gives "8x10 STACK", "TOP 12: 4x12 SELFISH GENE" "4x12 SELFISH GENE".
std::string_view labelOf (std::string_view text)
{
    constexpr std::string_view key = "name = \"";
    std::string_view name;
    if (const auto at = text.find (key); at != std::string_view::npos)
    {
        name = text.substr (at + key.size());
        name = name.substr (0, name.find ('"'));
    }
    auto label = after (name, "\xC2\xB7 "); // a middle dot and a blank
    if (label.empty())
        label = after (name, ": ");
    return label.empty() ? name : label;
}
} // namespace

const std::array<const char*, 12>& factoryDrawnCabIds (int family) noexcept
{
    return family == 2 ? guitarIds : bassIds;
}

std::vector<FactoryDrawnCab> loadFactoryDrawnCabs (int family)
{
    std::vector<FactoryDrawnCab> cabs;
    for (const auto* id : factoryDrawnCabIds (family))
    {
        const auto text = factoryFileText (family, id);
        auto state = readCabToml (text);
        if (! state)
            continue;
        cabs.push_back ({ std::to_string (cabs.size() + 1) + ": " + std::string (labelOf (text)), std::move (*state) });
    }
    return cabs;
}

const std::vector<FactoryDrawnCab>& factoryDrawnCabs (int family)
{
    static const std::vector<FactoryDrawnCab> bass = loadFactoryDrawnCabs (1);
    static const std::vector<FactoryDrawnCab> guitar = loadFactoryDrawnCabs (2);
    return family == 2 ? guitar : bass;
}
} // namespace cabir
