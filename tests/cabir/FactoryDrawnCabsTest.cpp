// The factory drawn cabinets: every shipped preset reads, the two lists of twelve hold the
// right cabinets under the right names, and their first use is safe from several threads.

#include "cabir/CabCatalog.h"
#include "cabir/CabDescription.h"
#include "cabir/EmbeddedResources.h"
#include "cabir/FactoryDrawnCabs.h"
#include "tests/cabir/CabStatePrint.h"

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace cabir
{
namespace
{
std::string lf (std::string text)
{
    std::string out;
    for (const char c : text)
        if (c != '\r')
            out += c;
    return out;
}

// The bass factory cabinets as the product's channels know them (name, then the State).
struct MicRow
{
    bool on;
    const char* model;
    double x, y, distance, angle;
};

struct Row
{
    const char* name;
    const char* box;
    int back;
    bool horn;
    double hornDb;
    double blend;
    MicRow a;
    MicRow b;
    double shift;
};

constexpr MicRow bOff { false, "u87", 0.4, 0.0, 0.25, 0.0 };

constexpr Row bassRows[] = {
    { "1: 8x10 STACK", "8x10-classic", 0, false, -6, 0.5, { true, "re20", 0, 0, 0.05, 0 }, bOff, 0 },
    { "2: 6x10 WALL", "6x10-classic", 1, true, -12, 0.2, { true, "md421", -0.6, 0.05, 0.032, 0 },
      { true, "re20", 0.675, 0.425, 0.12, 0 }, 0.25 },
    { "3: 4x10 CRUNCH", "4x10-classic", 0, true, -6, 0.5, { true, "md421", 0.7, -0.15, 0.05, 20 }, bOff, 0 },
    { "4: 4x10 SHEEN", "4x10-classic", 0, true, 0, 0.5, { true, "u87", -0.6, 0.3, 0.08, 0 }, bOff, 0 },
    { "5: 2x12 TORQUE", "2x12-round", 0, true, 0, 0.5, { true, "sm57", 0.2, 0, 0.048, 0 },
      { true, "re20", -0.525, -0.075, 0.124, 0 }, -0.075 },
    { "6: 2x10 GUTTER", "2x10-round", 0, false, -12, 0.5, { true, "md421", 0.75, 0, 0.03, 15 }, bOff, 0 },
    { "7: 1x15 THUMP", "1x15-classic", 1, false, -6, 0.35, { true, "md421", -0.3, 0, 0.04, 0 },
      { true, "d112", 0.825, 0, 0.066, 0 }, 0 },
    { "8: 1x15 EXTENDED", "1x15-classic", 1, true, 0, 0.5, { true, "u87", 0.6, 0.3, 0.06, 0 }, bOff, 0 },
    { "9: 1x12 SQUAT", "1x12-round", 1, false, -12, 0.5, { true, "re20", 0, 0, 0.05, 0 }, bOff, 0 },
    { "10: 1x12 CLUB", "1x12-round", 1, true, -12, 0.5, { true, "md421", -0.3, 0, 0.04, 0 }, bOff, 0 },
    { "11: 4x6 BOX", "4x6-neo", 1, false, -12, 0.5, { true, "sm57", 0.45, 0, 0.02, 0 }, bOff, 0 },
    { "12: 4x6 NEO", "4x6-neo", 1, true, 0, 0.5, { true, "md421", -0.6, 0, 0.024, 25 }, bOff, 0 },
};

Mic micOf (const MicRow& m)
{
    return { m.on, m.model, m.x, m.y, m.distance, m.angle };
}

State stateOf (const Row& r)
{
    State s;
    s.box = r.box;
    s.back = r.back;
    s.horn = r.horn;
    s.horn_db = r.hornDb;
    s.blend = r.blend;
    s.mic_a = micOf (r.a);
    s.mic_b = micOf (r.b);
    s.shift = r.shift;
    return s;
}

struct PresetFile
{
    int family;
    std::string id;
};

std::vector<PresetFile> allPresets()
{
    std::vector<PresetFile> presets;
    const auto add = [&] (int family, const char* const* names, int count) {
        for (int i = 0; i < count; ++i)
            if (std::string name = names[i]; name.ends_with (".toml"))
                presets.push_back ({ family, name.substr (0, name.size() - 5) });
    };
    add (1, davidata::originalFilenames, davidata::namedResourceListSize);
    add (2, guitardata::originalFilenames, guitardata::namedResourceListSize);
    return presets;
}
} // namespace

// Each preset reads with the catalogue checks, names a box of its own set's family, and keeps
// its values when written and read again (a factory cabinet saved with a session comes back
// equal to the factory one).
TEST (FactoryDrawnCabs, EveryPresetOfBothSetsReads)
{
    const auto presets = allPresets();
    ASSERT_EQ (presets.size(), 70u + 69u);
    for (const auto& p : presets)
    {
        const auto text = factoryFileText (p.family, p.id);
        const auto state = readCabToml (text);
        ASSERT_TRUE (state) << p.id;
        EXPECT_EQ (cabFamilyOf (state->box), p.family) << p.id;
        EXPECT_EQ (readCabToml (writeCabToml (*state)), state) << p.id;
    }
}

// A shipped description, with its CR LF lines and its name and style, reads like the same
// text with LF lines and without those two keys.
TEST (FactoryDrawnCabs, ShippedFormReadsLikeThePlainDescription)
{
    for (const auto& [family, id] : { PresetFile { 1, "rock-09-6x10-wall" }, PresetFile { 2, "top12-05-4x12-neptunes-arcs" } })
    {
        const auto text = factoryFileText (family, id);
        auto plain = lf (text);
        plain.erase (0, plain.find ("cabir = 1"));
        ASSERT_TRUE (plain.starts_with ("cabir = 1\n")) << id;
        const auto shipped = readCabState (text);
        ASSERT_TRUE (shipped) << id;
        EXPECT_EQ (shipped, readCabState (plain)) << id;
    }
}

TEST (FactoryDrawnCabs, BassListIsTheTwelveFactoryCabinets)
{
    const auto& cabs = factoryDrawnCabs (1);
    ASSERT_EQ (cabs.size(), std::size (bassRows));
    for (std::size_t i = 0; i < cabs.size(); ++i)
    {
        EXPECT_EQ (cabs[i].name, bassRows[i].name) << i;
        EXPECT_EQ (cabs[i].state, stateOf (bassRows[i])) << bassRows[i].name;
    }
    EXPECT_EQ (factoryDrawnCabIds (1)[3], std::string ("modern-02-4x10-sheen"));
}

TEST (FactoryDrawnCabs, GuitarListIsTheTwelveTopCabinets)
{
    const auto& cabs = factoryDrawnCabs (2);
    const char* names[] = { "1: 4x12 SELFISH GENE", "2: 4x12 ANCESTORS TALE", "3: 4x12 GREEN MARS", "4: 4x12 MOONBOW",
                            "5: 4x12 NEPTUNES ARCS", "6: 2x12 RED SPOT", "7: 1x12 TIKTAALIK", "8: 1x10 BEAGLE 2",
                            "9: 4x12 TITAN LAKES", "10: 4x12 KUIPER BELT", "11: 4x12 QUANTUM LEAP", "12: 4x12 SUPERSTRING" };
    ASSERT_EQ (cabs.size(), std::size (names));
    int closed4x12 = 0;
    for (std::size_t i = 0; i < cabs.size(); ++i)
    {
        EXPECT_EQ (cabs[i].name, names[i]);
        closed4x12 += cabs[i].state.box == "4x12-closed";
        // All but the ninth carry their own EQ.
        EXPECT_EQ (cabs[i].state.eq == Eq {}, i == 8) << names[i];
        EXPECT_EQ (readCabToml (factoryFileText (2, factoryDrawnCabIds (2)[i])), cabs[i].state) << names[i];
    }
    EXPECT_EQ (closed4x12, 9);
    EXPECT_EQ (cabs[5].state.box, "2x12-vertical");
    EXPECT_EQ (cabs[6].state.box, "1x12-open");
    EXPECT_EQ (cabs[7].state.box, "1x10-open");
}

// The channels may ask from any thread, and the first call builds both lists: every caller
// sees the one list of its family, complete. Run under ThreadSanitizer too.
TEST (FactoryDrawnCabs, ConcurrentFirstCallsShareOneListPerFamily)
{
    constexpr int threads = 12;
    std::latch start (threads);
    std::vector<const std::vector<FactoryDrawnCab>*> seen (threads, nullptr);
    std::vector<std::string> lastNames (threads);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back ([&, i] {
            start.arrive_and_wait();
            const auto& list = factoryDrawnCabs (i % 3);
            seen[(std::size_t) i] = &list;
            lastNames[(std::size_t) i] = list.empty() ? "" : list.back().name;
        });
    for (auto& w : workers)
        w.join();

    for (int i = 0; i < threads; ++i)
    {
        const bool guitar = i % 3 == 2;
        EXPECT_EQ (seen[(std::size_t) i], &factoryDrawnCabs (guitar ? 2 : 1)) << i;
        EXPECT_EQ (lastNames[(std::size_t) i], guitar ? "12: 4x12 SUPERSTRING" : "12: 4x6 NEO") << i;
    }
    EXPECT_EQ (&factoryDrawnCabs (-1), &factoryDrawnCabs (1));
    EXPECT_EQ (&factoryDrawnCabs (7), &factoryDrawnCabs (1));
}
} // namespace cabir
