// The update check's reader of the site's reply (FlatJsonReader through readSiteReply) against
// the framework's juce::JSON::parse of the same bytes, at 1 KiB and at 1 MiB less one byte (the
// most the checker hands over). The reply is valid: the schema, version and link members, a
// few dozen short ones and long notes of words, escapes and two- and four-byte UTF-8. The
// framework's parser gets the text already decoded into a juce::String (its own input), so its
// time leaves the decoding out. "ratio" is our time over the framework's at the same size; the
// closing "per byte" line is our time per byte at 1 MiB over that at 1 KiB (1.0 = linear).
//
// Run with --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true.

#include "appkit/UpdateReplies.h"
#include "bench/BenchSupport.h"

#include <juce_core/juce_core.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace
{
using namespace tollvane::appkit;

constexpr std::int64_t small = 1024;
constexpr std::int64_t large = 1048575;

// A valid site reply of exactly `size` bytes (spaces after the object make up the rest).
const std::string& replyOf (std::int64_t size)
{
    static std::map<std::int64_t, std::string> made;
    auto& text = made[size];
    if (! text.empty())
        return text;

    std::string head = R"({"schema": 1, "latest": "1.2.0", "outdated": true, "url": "https://www.brackenfold.com/r/1.2.0")";
    for (int i = 0; i < 24; ++i)
        head += ", \"k" + std::to_string (i) + "\": " + (i % 3 == 0 ? "\"value\"" : i % 3 == 1 ? "12345" : "false");
    head += R"(, "notes": ")";

    static const char* const pieces[] = { "Faster loading of captures ", "\\n", "\\u00e9t\\u00e9 ", "caf\xc3\xa9 ",
                                          "\\ud83c\\udfb8 ", "\xf0\x9f\x8e\xb8 ", "\\\"quoted\\\" ", "\\t" };
    const std::size_t tail = 2; // the closing quote and brace
    std::string notes;
    for (int i = 0; head.size() + notes.size() + 32 + tail < (std::size_t) size; ++i)
        notes += pieces[i % 8];

    text = head + notes + "\"}";
    text.resize ((std::size_t) size, ' ');
    return text;
}

const juce::String& decodedReplyOf (std::int64_t size)
{
    static std::map<std::int64_t, juce::String> made;
    auto& text = made[size];
    if (text.isEmpty())
        text = juce::String::fromUTF8 (replyOf (size).data(), (int) replyOf (size).size());
    return text;
}

void siteReply (benchmark::State& state)
{
    const auto& text = replyOf (state.range (0));
    if (! readSiteReply (text).ok)
        state.SkipWithError ("the reply does not validate");
    for (auto _ : state)
    {
        auto reply = readSiteReply (text);
        benchmark::DoNotOptimize (reply);
    }
    state.SetBytesProcessed (state.iterations() * state.range (0));
}

void juceJson (benchmark::State& state)
{
    const auto& text = decodedReplyOf (state.range (0));
    juce::var probe;
    if (juce::JSON::parse (text, probe).failed())
        state.SkipWithError ("the framework does not read the reply");
    for (auto _ : state)
    {
        juce::var parsed;
        auto result = juce::JSON::parse (text, parsed);
        benchmark::DoNotOptimize (result);
        benchmark::DoNotOptimize (parsed);
    }
    state.SetBytesProcessed (state.iterations() * state.range (0));
}

BENCHMARK (siteReply)->ArgName ("size")->Arg (small)->Arg (large)->Unit (benchmark::kMicrosecond);
BENCHMARK (juceJson)->ArgName ("size")->Arg (small)->Arg (large)->Unit (benchmark::kMicrosecond);

class ReplyReporter : public benchsupport::RatioReporter
{
public:
    ReplyReporter()
        : RatioReporter ("readSiteReply / juce::JSON::parse, same bytes", [] (const std::string& function, const std::string& args) {
              benchsupport::Placement placement;
              placement.key = args;
              if (function == "siteReply")
              {
                  placement.side = benchsupport::Side::ours;
                  placement.label = "readSiteReply " + args;
              }
              else if (function == "juceJson")
              {
                  placement.side = benchsupport::Side::reference;
              }
              return placement;
          })
    {
    }

    void ReportRuns (const std::vector<Run>& runs) override
    {
        RatioReporter::ReportRuns (runs);
        for (const auto& run : runs)
        {
            if (run.error_occurred || run.iterations == 0 || run.run_name.function_name != "siteReply")
                continue;
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            if (aggregate && run.aggregate_name != "median")
                continue;
            auto& entry = times[run.run_name.args];
            if (aggregate)
                entry = { run.GetAdjustedRealTime(), true, 1 };
            else if (! entry.fromMedian)
                entry = { (entry.time * entry.count + run.GetAdjustedRealTime()) / (entry.count + 1), false, entry.count + 1 };
        }
    }

    void Finalize() override
    {
        RatioReporter::Finalize();
        const auto smallRun = times.find ("size:" + std::to_string (small));
        const auto largeRun = times.find ("size:" + std::to_string (large));
        if (smallRun != times.end() && largeRun != times.end() && smallRun->second.time > 0.0)
            std::printf ("  %-32s ratio %.3f\n", "readSiteReply per byte, 1 MiB / 1 KiB",
                         (largeRun->second.time / (double) large) / (smallRun->second.time / (double) small));
        std::fflush (stdout);
    }

private:
    struct Time
    {
        double time = 0.0;
        bool fromMedian = false;
        int count = 0;
    };
    std::map<std::string, Time> times;
};
} // namespace

int main (int argc, char** argv)
{
    ReplyReporter reporter;
    return benchsupport::runBenchmarks (argc, argv, &reporter);
}
