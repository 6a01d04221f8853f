/*
 * Gathers named JSON models in one list, then writes each of them to the folder named on the
 * command line, once as plain JSON text and once as a container for each combination of options.
 * Both passes read the same unchanged list, so a model added to it gets the full set of files. The
 * container bytes come from fernFromNam; the code here picks the options and builds the file
 * names.
 */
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
    // Binary mode matters on Windows, where text mode would put a CR before every 0x0A byte and
    // damage a container.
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
    // Here a model also sits outside the submodels list: condition_dsp, inside the WaveNet's
    // config, is an LSTM with weights of its own.
    models.emplace_back ("small", Json::parse (R"({"version":"0.7.0","architecture":"SlimmableContainer","sample_rate":48000,
        "config":{"submodels":[{"max_value":0.5,"model":{"architecture":"Linear","config":{"receptive_field":4},"weights":[0.5,-0.25,1e-7]}},
        {"max_value":1.0,"model":{"architecture":"WaveNet","config":{"layers":[{"kernel_sizes":[3,2],"dilations":[1,2]}],
        "condition_dsp":{"architecture":"LSTM","config":{"hidden_size":1},"weights":[1,2]}},"weights":[3.5]}}]},"weights":[]})"));

    // Models the runtime builds, so capture loading reaches past the parsers: a Linear and a
    // small WaveNet inside a SlimmableContainer (the direct road) and a tiny LSTM (the JSON road).
    models.emplace_back ("buildable", Json::parse (R"({"version":"0.7.0","architecture":"SlimmableContainer","sample_rate":48000,
        "metadata":{"loudness":-20.5},"config":{"submodels":[{"max_value":0.5,"model":{"version":"0.5.4","architecture":"Linear",
        "config":{"receptive_field":2,"bias":true},"weights":[0.5,-0.25,0.125]}},{"max_value":1.0,"model":{"version":"0.6.0",
        "architecture":"WaveNet","config":{"layers":[{"input_size":1,"condition_size":1,"channels":1,"kernel_size":2,"dilations":[1,2],
        "activation":"Tanh","head_size":1,"head_bias":false}],"head_scale":0.5},
        "weights":[0.5,0.25,-0.5,0.1,0.3,0.2,-0.1,0.4,0.6,0.7,-0.2,0.9,0.05,0.5,0.5]}}]},"weights":[]})"));
    // The weight count follows from the config. One input and one hidden unit take 4 * (1 + 1) = 8
    // matrix weights, 4 biases, 2 starting states and 2 head values, 16 in all; another
    // hidden_size needs another list.
    models.emplace_back ("tiny_lstm", Json::parse (R"({"version":"0.5.4","architecture":"LSTM","sample_rate":48000,
        "config":{"input_size":1,"hidden_size":1,"num_layers":1},"weights":[0.1,0.2,0.3,0.4,0.5,0.6,0.7,0.8,0.9,1.0,1.1,1.2,0.1,0.2,0.3,0.4]})"));

    if (const char* shared = std::getenv ("QD_SHARED_DATA"))
    {
        std::ifstream in (std::filesystem::path (shared) / "nam" / "lstm.nam", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // A file that did not open leaves the stream failed, and an empty one leaves no text; both
        // are passed over, because parse throws on empty text.
        if (in && ! text.str().empty())
            models.emplace_back ("lstm", Json::parse (text.str()));
    }

    const std::string metadata = R"({"name":"seed","gain":1.5,"ok":true,"n":-3,"tags":["a",{"b":null}],"x":null})";
    for (const auto& [name, model] : models)
    {
        const auto text = model.dump();
        write (folder / (name + ".nam"), std::vector<std::uint8_t> (text.begin(), text.end()));
    }
    // Two values for each of three options make 8 files per model, from small_v1_f32.fern to
    // small_v2_half_planes.fern; only version 2 gets the metadata.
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
