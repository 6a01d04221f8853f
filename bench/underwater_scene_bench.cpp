// The scene driver's costs over the factory art of the build's faces folder.
//
// "makeDrive": makeUnderwaterDrive as the editor runs it while it opens (message thread): the
// art folder's files, the dashboard decoded once for the glass's hit mask and the atlas
// description read; "goal_share" is its time over the 50 ms it may take.
// "decodeOurs" against "decodeLibwebp", for the dashboard (0), the sea (1) and the atlas (2): a
// picture source as the renderer calls it on the GL thread (the file read, the checks, the
// decode into the picture's bytes) against libwebp alone decoding the same bytes from memory
// into a buffer of its own. makeDrive is also given over libwebp's decode of the dashboard, which
// it cannot do without.

#include "bench/BenchSupport.h"
#include "face/ArtFiles.h"
#include "underwater/UnderwaterEditor.h"
#include "underwater/UnderwaterFace.h"
#include "underwater/scene/ScenePictures.h"
#include "underwater/scene/UnderwaterDrive.h"

#include <webp/decode.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace
{
using namespace vantrellamp;

const char* const pictureNames[] = { "dashboard.webp", "sea.webp", "atlas.webp" };

// The art folder variable names the faces folder for the whole run.
const bool artFolderSet = [] {
#if defined(_WIN32)
    return _putenv_s (underwater::artFolderVariable, QD_FACES_FOLDER) == 0;
#else
    return setenv (underwater::artFolderVariable, QD_FACES_FOLDER, 1) == 0;
#endif
}();

std::vector<std::uint8_t> fileBytes (const char* name)
{
    std::ifstream in (std::string (QD_FACES_FOLDER) + "/" + name, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

void makeDrive (benchmark::State& state)
{
    if (! artFolderSet || fileBytes ("dashboard.webp").empty())
        return state.SkipWithError ("the built faces folder is missing");
    for (auto _ : state)
    {
        auto drive = underwater::makeUnderwaterDrive();
        benchmark::DoNotOptimize (drive.get());
    }
    state.counters["goal_share"] = benchmark::Counter ((double) state.iterations() / 20.0,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void decodeOurs (benchmark::State& state)
{
    const auto pictures = underwater::loadScenePictures (face::shippedFiles (underwater::productCode, underwater::artFolderVariable, {}));
    const std::function<underwater::UnderwaterGl::Picture()>* sources[] = { &pictures.dashboard, &pictures.sea, &pictures.atlas };
    const auto& source = *sources[state.range (0)];
    if (! source || source().width == 0)
        return state.SkipWithError ("the picture is missing from the faces folder");
    for (auto _ : state)
    {
        const auto picture = source();
        benchmark::DoNotOptimize (picture.pixels.data());
    }
}

void decodeLibwebp (benchmark::State& state)
{
    const auto bytes = fileBytes (pictureNames[state.range (0)]);
    if (bytes.empty())
        return state.SkipWithError ("the picture is missing from the faces folder");
    for (auto _ : state)
    {
        int width = 0, height = 0;
        auto* pixels = WebPDecodeRGBA (bytes.data(), bytes.size(), &width, &height);
        benchmark::DoNotOptimize (pixels);
        WebPFree (pixels);
    }
}
} // namespace

BENCHMARK (makeDrive)->Unit (benchmark::kMillisecond);
BENCHMARK (decodeOurs)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK (decodeLibwebp)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    benchsupport::RatioReporter reporter ("decodeOurs / decodeLibwebp (0 dashboard, 1 sea, 2 atlas); makeDrive / the "
                                          "dashboard's decode by libwebp alone:",
                                          [] (const std::string& function, const std::string& args) {
                                              if (function == "makeDrive")
                                                  return benchsupport::Placement { benchsupport::Side::ours, "0", "makeDrive" };
                                              if (function == "decodeOurs")
                                                  return benchsupport::Placement { benchsupport::Side::ours, args, {} };
                                              if (function == "decodeLibwebp")
                                                  return benchsupport::Placement { benchsupport::Side::reference, args, {} };
                                              return benchsupport::Placement {};
                                          });
    return benchsupport::runBenchmarks (argc, argv, &reporter);
}
