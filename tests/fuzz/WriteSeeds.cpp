#include "tests/captures/FernWriter.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

// Writes a seed corpus of valid containers in every layout: a small model of several
// sub-models, and the shared LSTM model when QD_SHARED_DATA holds it.
namespace
{
using Json = nlohmann::json;

void write (const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out (path, std::ios::binary);
    out.write (reinterpret_cast<const char*> (bytes.data()), static_cast<std::streamsize> (bytes.size()));
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: fern_seeds FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder (argv[1]);
    std::filesystem::create_directories (folder);

    std::vector<std::pair<std::string, Json>> models;
    models.emplace_back ("small", Json::parse (R"({"version":"0.7.0","architecture":"SlimmableContainer","sample_rate":48000,
        "config":{"submodels":[{"max_value":0.5,"model":{"architecture":"Linear","config":{"receptive_field":4},"weights":[0.5,-0.25,1e-7]}},
        {"max_value":1.0,"model":{"architecture":"WaveNet","config":{"layers":[{"kernel_sizes":[3,2],"dilations":[1,2]}],
        "condition_dsp":{"architecture":"LSTM","config":{"hidden_size":1},"weights":[1,2]}},"weights":[3.5]}}]},"weights":[]})"));

    if (const char* shared = std::getenv ("QD_SHARED_DATA"))
    {
        std::ifstream in (std::filesystem::path (shared) / "nam" / "lstm.nam", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (in && ! text.str().empty())
            models.emplace_back ("lstm", Json::parse (text.str()));
    }

    const std::string metadata = R"({"name":"seed","gain":1.5,"ok":true,"n":-3,"tags":["a",{"b":null}],"x":null})";
    for (const auto& [name, model] : models)
        for (const int version : { 1, 2 })
            for (const bool half : { false, true })
                for (const bool planes : { false, true })
                {
                    const vantrellamp::fixtures::FernOptions options { version, half, planes, version == 2 ? metadata : std::string() };
                    write (folder / (name + "_v" + std::to_string (version) + (half ? "_half" : "_f32") + (planes ? "_planes" : "") + ".fern"),
                           vantrellamp::fixtures::fernFromNam (model, options));
                }
    return 0;
}
