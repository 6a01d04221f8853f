// The cabinet TOML reader against nlohmann::json::parse of the same content written as JSON,
// at 64 KiB and at 1 MiB of TOML text (the reader's limit). The document is a run of cabinet-like
// tables: strings, decimals, integers, bools, arrays of decimals and strings, an inline table
// and a sub-table each. "ratio" is our time over the JSON parser's at the same size; the
// closing "per byte" lines are each parser's time per byte at 1 MiB over that at 64 KiB (1.0 =
// linear in the text; what the JSON parser shows above 1.0 on the same content is the cost of
// a larger document in memory, not of the text's length).
//
// The cabinet render's benchmarks are in cabir_render_bench.cpp; their ratios are printed
// with these, against the plain per-bin evaluation.
//
// Run with --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true.

#include "bench/BenchSupport.h"
#include "cabir/TomlReader.h"
#include "cabir/TomlWriter.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <random>
#include <string>

namespace
{
using namespace cabir;

struct Texts
{
    std::string toml;
    std::string json;
};

TomlValue decimalOf (double x, int digits)
{
    return TomlValue::fromDouble (x, digits);
}

// One cabinet-like table; the seed fixes its content.
TomlTable section (std::mt19937& rng, int index)
{
    std::uniform_real_distribution<double> unit (-1.0, 1.0);
    static const char* const words[] = { "warm", "vintage", "tight", "open", "dark", "bright", "studio", "stage" };

    TomlTable table;
    table.insert ("name", TomlValue::fromString ("Cabinet " + std::to_string (index) + " \xC3\xA9 with a few words of description"), {});
    table.insert ("box", TomlValue::fromString ("4x10-classic"), {});
    table.insert ("blend", decimalOf (0.5 + 0.5 * unit (rng), 3), {});
    table.insert ("horn_db", TomlValue::fromInteger (static_cast<std::int64_t> (-12.0 * (0.5 + 0.5 * unit (rng)))), {});
    TomlValue on;
    on.payload = unit (rng) > 0.0;
    table.insert ("align", std::move (on), {});

    std::vector<TomlValue> levels;
    for (int i = 0; i < 16; ++i)
        levels.push_back (decimalOf (24.0 * unit (rng), 3));
    TomlValue levelsValue;
    levelsValue.payload = std::move (levels);
    table.insert ("levels", std::move (levelsValue), {});

    std::vector<TomlValue> tags;
    for (int i = 0; i < 4; ++i)
        tags.push_back (TomlValue::fromString (words[rng() % std::size (words)]));
    TomlValue tagsValue;
    tagsValue.payload = std::move (tags);
    table.insert ("tags", std::move (tagsValue), {});

    TomlTable position;
    position.isInline = true;
    position.insert ("x", decimalOf (1.5 * unit (rng), 3), {});
    position.insert ("y", decimalOf (1.5 * unit (rng), 3), {});
    position.insert ("distance", decimalOf (1.0 + unit (rng), 3), {});
    table.insert ("position", TomlValue::fromTable (std::move (position)), {});

    TomlTable mic;
    mic.insert ("model", TomlValue::fromString ("u87"), {});
    mic.insert ("angle", decimalOf (45.0 + 45.0 * unit (rng), 1), {});
    mic.insert ("shift", decimalOf (2.0 * unit (rng), 3), {});
    table.insert ("mic", TomlValue::fromTable (std::move (mic)), {});
    return table;
}

TomlTable document (int sections)
{
    std::mt19937 rng (0xcab1);
    TomlTable root;
    root.insert ("cabir", TomlValue::fromInteger (1), {});
    for (int i = 0; i < sections; ++i)
    {
        char key[24];
        std::snprintf (key, sizeof (key), "cab_%05d", i);
        root.insert (key, TomlValue::fromTable (section (rng, i)), {});
    }
    return root;
}

nlohmann::json toJson (const TomlValue& value);

nlohmann::json toJson (const TomlTable& table)
{
    auto object = nlohmann::json::object();
    for (const auto& entry : table.entries())
        object[entry.key] = toJson (entry.value);
    return object;
}

nlohmann::json toJson (const TomlValue& value)
{
    switch (value.kind())
    {
        case TomlKind::String: return *value.string();
        case TomlKind::Integer: return *value.integer();
        case TomlKind::Decimal:
        {
            double scale = 1.0;
            for (int i = 0; i < value.decimal()->digits; ++i)
                scale *= 10.0;
            return static_cast<double> (value.decimal()->mantissa) / scale;
        }
        case TomlKind::Bool: return *value.boolean();
        case TomlKind::Array:
        {
            auto array = nlohmann::json::array();
            for (const auto& element : *value.array())
                array.push_back (toJson (element));
            return array;
        }
        case TomlKind::Table: return toJson (*value.table());
        case TomlKind::TableArray:
        {
            auto array = nlohmann::json::array();
            for (const auto& element : *value.tableArray())
                array.push_back (toJson (element));
            return array;
        }
    }
    return nullptr;
}

// The largest document of these sections whose TOML text fits the size.
const Texts& textsOf (std::size_t bytes)
{
    static std::map<std::size_t, Texts> made;
    auto& texts = made[bytes];
    if (! texts.toml.empty())
        return texts;
    const auto perSection = writeToml (document (64)).value().size() / 64.0;
    auto sections = static_cast<int> (static_cast<double> (bytes) / perSection) + 1;
    for (;; --sections)
    {
        auto text = writeToml (document (sections));
        if (text && text->size() <= bytes)
        {
            texts.toml = std::move (*text);
            texts.json = toJson (document (sections)).dump();
            break;
        }
    }
    return texts;
}

void tomlParse (benchmark::State& state)
{
    const auto& texts = textsOf (static_cast<std::size_t> (state.range (0)));
    for (auto _ : state)
    {
        auto result = parseToml (texts.toml);
        if (! std::holds_alternative<TomlTable> (result))
        {
            state.SkipWithError ("the document was refused");
            return;
        }
        benchmark::DoNotOptimize (result);
    }
    state.SetBytesProcessed (state.iterations() * static_cast<std::int64_t> (texts.toml.size()));
}

void jsonParse (benchmark::State& state)
{
    const auto& texts = textsOf (static_cast<std::size_t> (state.range (0)));
    for (auto _ : state)
    {
        auto json = nlohmann::json::parse (texts.json);
        benchmark::DoNotOptimize (json);
    }
    state.SetBytesProcessed (state.iterations() * static_cast<std::int64_t> (texts.json.size()));
}

BENCHMARK (tomlParse)->ArgName ("size")->Arg (65536)->Arg (1048576)->Unit (benchmark::kMicrosecond);
BENCHMARK (jsonParse)->ArgName ("size")->Arg (65536)->Arg (1048576)->Unit (benchmark::kMicrosecond);

// The cabinet render's runs: "renderPair/<box>" and "renderOne/<box>" against "plainPair/<box>"
// and "plainOne/<box>" at the same n (the task count is ours alone); the pair renderer's warm
// request "pairWarm/<box>" against its cold one "pairCold/<box>".
benchsupport::Placement renderPlacement (const std::string& function, const std::string& args)
{
    benchsupport::Placement placement;
    const auto slash = function.find ('/');
    if (slash == std::string::npos)
        return placement;
    const auto kind = function.substr (0, slash), box = function.substr (slash + 1);
    const auto tasks = args.find ("/tasks:");
    const auto n = args.substr (0, tasks);
    if (kind == "pairWarm" || kind == "pairCold")
    {
        placement.side = kind == "pairWarm" ? benchsupport::Side::ours : benchsupport::Side::reference;
        placement.label = "pairWarm " + box + " " + args + " / pairCold";
        placement.key = "renderer " + box + " " + n;
        return placement;
    }
    if (kind == "renderPair" || kind == "renderOne")
    {
        placement.side = benchsupport::Side::ours;
        placement.label = kind + " " + box + " " + args + " / " + (kind == "renderPair" ? "plainPair" : "plainOne");
    }
    else if (kind == "plainPair" || kind == "plainOne")
        placement.side = benchsupport::Side::reference;
    else
        return placement;
    placement.key = (kind == "renderPair" || kind == "plainPair" ? "pair " : "one ") + box + " " + n;
    return placement;
}

// The ratios of the shared reporter, the reader's time per byte at the two sizes, and the
// drawn-cabinet preview's time over one 30 Hz timer tick (the two-microphone render, and the
// pair renderer's cold request).
class TomlReporter : public benchsupport::RatioReporter
{
public:
    TomlReporter()
        : RatioReporter ("ours / baseline: parseToml / nlohmann::json::parse (same content); the cabinet render / its plain evaluation on one thread",
                         [] (const std::string& function, const std::string& args) {
                             benchsupport::Placement placement;
                             placement.key = args;
                             if (function == "tomlParse")
                             {
                                 placement.side = benchsupport::Side::ours;
                                 placement.label = "parseToml " + args;
                             }
                             else if (function == "jsonParse")
                                 placement.side = benchsupport::Side::reference;
                             else
                                 return renderPlacement (function, args);
                             return placement;
                         })
    {
    }

    void ReportRuns (const std::vector<Run>& runs) override
    {
        RatioReporter::ReportRuns (runs);
        for (const auto& run : runs)
        {
            const auto& function = run.run_name.function_name;
            if (run.error_occurred || run.iterations == 0
                || (function != "tomlParse" && function != "jsonParse" && ! overTick (function)))
                continue;
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            if (aggregate && run.aggregate_name != "median")
                continue;
            auto& entry = times[function + "/" + run.run_name.args];
            if (aggregate)
                entry = { run.GetAdjustedRealTime(), true, 1 };
            else if (! entry.fromMedian)
                entry = { (entry.time * entry.count + run.GetAdjustedRealTime()) / (entry.count + 1), false, entry.count + 1 };
        }
    }

    void Finalize() override
    {
        RatioReporter::Finalize();
        perByte ("tomlParse", "parseToml", [] (std::size_t size) { return textsOf (size).toml.size(); });
        perByte ("jsonParse", "nlohmann::json::parse", [] (std::size_t size) { return textsOf (size).json.size(); });
        for (const auto& [name, time] : times)
            if (overTick (name))
                std::printf ("  %-32s ratio %.3f (wall time over one 30 Hz timer tick, 33.3 ms)\n", name.c_str(),
                             time.time / (1000.0 / 30.0));
        std::fflush (stdout);
    }

private:
    // The runs that print their time over one timer tick: the drawn cabinet's preview.
    static bool overTick (const std::string& name) { return name.starts_with ("renderPair/") || name.starts_with ("pairCold/"); }

    struct Time
    {
        double time = 0.0;
        bool fromMedian = false;
        int count = 0;
    };
    // Time per byte at 1 MiB over that at 64 KiB: 1.0 is linear in the text.
    template <class Bytes>
    void perByte (const std::string& function, const char* name, Bytes bytesOf)
    {
        const auto small = times.find (function + "/size:65536"), large = times.find (function + "/size:1048576");
        if (small == times.end() || large == times.end() || small->second.time <= 0.0)
            return;
        const auto smallBytes = static_cast<double> (bytesOf (65536)), largeBytes = static_cast<double> (bytesOf (1048576));
        std::printf ("  %-32s ratio %.3f (time ratio %.2f for %.2f times the bytes)\n", (std::string (name) + " per byte, 1 MiB / 64 KiB").c_str(),
                     (large->second.time / largeBytes) / (small->second.time / smallBytes), large->second.time / small->second.time,
                     largeBytes / smallBytes);
    }

    std::map<std::string, Time> times;
};
} // namespace

int main (int argc, char** argv)
{
    TomlReporter reporter;
    return benchsupport::runBenchmarks (argc, argv, &reporter, [] {
        for (const std::size_t bytes : { std::size_t { 65536 }, std::size_t { 1048576 } })
        {
            const auto& texts = textsOf (bytes);
            std::printf ("document for %zu: TOML %zu bytes, JSON %zu bytes\n", bytes, texts.toml.size(), texts.json.size());
        }
    });
}
