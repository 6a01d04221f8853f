// The device scan over a user folder of 100 packs and 400 model files in ten sub-folders,
// against a bare recursive listing of the same tree (RangedDirectoryIterator alone), so the
// ratio is what reading the packs and sorting the menu costs on top of the walk. The
// processor scans twice while it is constructed, on the message thread: "processorScans"
// reports both as a share of one 30 Hz tick each ("tick_share" 1.0 = a whole tick per scan).

#include "bench/BenchSupport.h"
#include "captures/DeviceLibrary.h"
#include "tests/captures/RigFixtures.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace vantrellamp;

struct Tree
{
    Tree()
    {
        for (int f = 0; f < 10; ++f)
        {
            const auto folder = devices.getChildFile ("Folder " + juce::String (f));
            for (int p = 0; p < 10; ++p)
            {
                const auto id = std::to_string (f * 10 + p);
                fixtures::writeZipPack (folder.getChildFile ("Pack " + juce::String (id) + ".vantrellrig.zip"),
                                        { "rig-" + id, "Rig " + id, p % 2 == 0 ? "amp" : "pedal", "crunch", "fam-" + std::to_string (p % 3) });
            }
            for (int m = 0; m < 40; ++m)
                fixtures::writeText (folder.getChildFile ("Model " + juce::String (m) + ".nam"),
                                     fixtures::namText (R"({"gear_model":"Model )" + std::to_string (f * 40 + m) + R"(","tone_type":"clean"})"));
        }
        (void) factory.createDirectory();
    }
    ~Tree() { (void) root.deleteRecursively(); }

    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qd-device-bench", "");
    juce::File devices = root.getChildFile ("Devices");
    juce::File factory = root.getChildFile ("Factory");
};

const Tree& tree()
{
    static const Tree instance;
    return instance;
}

void merge (benchmark::State& state)
{
    const auto& t = tree();
    for (auto _ : state)
        benchmark::DoNotOptimize (device::mergeDeviceFolders (2, t.factory, t.devices, {}));
}

void listing (benchmark::State& state)
{
    const auto& t = tree();
    for (auto _ : state)
    {
        int n = 0;
        for (const auto& entry : juce::RangedDirectoryIterator (t.devices, true, "*", juce::File::findFilesAndDirectories,
                                                                juce::File::FollowSymlinks::yes))
            n += entry.isDirectory() ? 0 : 1;
        benchmark::DoNotOptimize (n);
    }
}

void processorScans (benchmark::State& state)
{
    const auto& t = tree();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (device::mergeDeviceFolders (2, t.factory, t.devices, {})); // the layout's default device
        benchmark::DoNotOptimize (device::mergeDeviceFolders (2, t.factory, t.devices, {})); // the amp slot's list
    }
    state.counters["tick_share"] = benchmark::Counter ((double) state.iterations() * 2.0 / 30.0,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK (merge)->Unit (benchmark::kMillisecond);
BENCHMARK (listing)->Unit (benchmark::kMillisecond);
BENCHMARK (processorScans)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    using benchsupport::Placement;
    using benchsupport::Side;
    benchsupport::RatioReporter reporter (
        "device scan time / bare recursive listing of the same tree (100 packs, 400 model files)",
        [] (const std::string& function, const std::string&) {
            if (function == "merge")
                return Placement { Side::ours, "tree", "mergeDeviceFolders" };
            if (function == "listing")
                return Placement { Side::reference, "tree", {} };
            return Placement {};
        });
    return benchsupport::runBenchmarks (argc, argv, &reporter);
}
