/*
 * Turns a trained network into the text of a model file and back. namDocument writes shape,
 * weights and figures in a fixed key order; readNamDocument rebuilds shape and weights and refuses
 * a document whose parts don't agree. It hands the metadata on as raw JSON, which metadataOf then
 * turns into the struct, so the keys and defaults in these functions have to change together.
 */
#include "tools/factory/NamFile.h"

#include "tools/factory/Devices.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vantrellamp::factory
{
namespace
{
using Ordered = nlohmann::ordered_json;

// Rounded to 1 / perUnit (a power of ten, exact in double), so the shortest text of the result
// is the decimal itself and stays the same on every run.
double rounded (double v, double perUnit) { return std::round (v * perUnit) / perUnit; }

// The condition size, activation and gating are constants here because ArrayShape gives no values
// for them; the reader takes back just the fields it fills in the shape.
Ordered arrayConfig (const ArrayShape& a)
{
    Ordered o;
    o["input_size"] = a.inputSize;
    o["condition_size"] = 1;
    o["channels"] = a.channels;
    o["head_size"] = a.headSize;
    o["kernel_size"] = a.kernelSize;
    o["dilations"] = a.dilations;
    o["activation"] = "Tanh";
    o["gated"] = false;
    o["head_bias"] = a.headBias;
    return o;
}
} // namespace

std::string namDocument (const NetShape& shape, const std::vector<float>& weights, const NamMetadata& m)
{
    Ordered config;
    config["layers"] = Ordered::array();
    for (const auto& a : shape.arrays)
        config["layers"].push_back (arrayConfig (a));
    config["head_scale"] = shape.headScale;

    Ordered metadata;
    metadata["name"] = m.name;
    metadata["modeled_by"] = factoryMaker;
    metadata["gear_make"] = factoryMaker;
    metadata["gear_model"] = m.gearModel;
    metadata["gear_type"] = "amp";
    metadata["tone_type"] = m.toneType;
    // Four decimals: -18.123456 is written as -18.1235. The error ratios keep seven, as they can
    // be far smaller.
    metadata["loudness"] = rounded (m.loudness, 1.0e4);
    metadata["validation_esr"] = rounded (m.validationEsr, 1.0e7);
    Ordered training { { "shape", shape.name }, { "epochs", m.epochs }, { "seed", m.seed },
                       { "held_out_esr", rounded (m.heldOutEsr, 1.0e7) } };
    // Without class figures the silence level, training time and weight count are left out too,
    // and metadataOf then falls back to its defaults for the first two.
    if (! m.classEsr.empty())
    {
        // By name, as a reader's sorted object gives them back.
        auto sorted = m.classEsr;
        std::sort (sorted.begin(), sorted.end());
        Ordered classes;
        for (const auto& [name, figure] : sorted)
            classes[name] = rounded (figure, 1.0e7);
        training["held_out_class_esr"] = classes;
        // The lower bound also turns minus infinity into -300, since JSON has no way to write an
        // infinite number.
        training["silence_dc_db"] = rounded (std::max (m.restDb, -300.0), 1.0e1);
        training["seconds"] = rounded (m.trainingSeconds, 1.0);
        // The running cost: one multiply-add per weight and sample.
        training["weights"] = (int) weights.size();
    }
    metadata["training"] = training;

    // The weights by hand: nine significant digits give a float back exactly.
    std::string list = "[";
    // Room enough for the longest float at nine digits, such as -1.17549435e-38, with its
    // terminator.
    char number[32];
    for (std::size_t i = 0; i < weights.size(); ++i)
    {
        std::snprintf (number, sizeof number, "%.9g", (double) weights[i]);
        if (i > 0)
            list += ",";
        list += number;
    }
    list += "]";

    // Joined by hand so that the weight text goes in exactly as formatted above, not through the
    // library's own number output. The document is one line ending in a newline.
    std::string text = "{\"version\":\"" + std::string (namFileVersion) + "\",\"architecture\":\"WaveNet\",\"config\":" + config.dump()
                       + ",\"weights\":" + list + ",\"sample_rate\":48000,\"metadata\":" + metadata.dump() + "}\n";
    return text;
}

std::optional<NamCapture> readNamDocument (const std::string& text)
{
    // With exceptions turned off, text that fails to parse gives a discarded value, which is no
    // object and so ends in nullopt below.
    const auto doc = nlohmann::json::parse (text, nullptr, false);
    if (! doc.is_object() || doc.value ("architecture", "") != "WaveNet" || ! doc.contains ("config") || ! doc.contains ("weights"))
        return std::nullopt;

    NamCapture capture;
    const auto& config = doc["config"];
    if (! config.contains ("layers") || ! config["layers"].is_array())
        return std::nullopt;
    for (const auto& layer : config["layers"])
    {
        ArrayShape a;
        // Missing numbers fall back to these defaults, but a layer without a dilations array
        // rejects the whole document, as there is no default for its depth.
        a.inputSize = layer.value ("input_size", 1);
        a.channels = layer.value ("channels", 1);
        a.headSize = layer.value ("head_size", 1);
        a.headBias = layer.value ("head_bias", false);
        a.kernelSize = layer.value ("kernel_size", 3);
        if (! layer.contains ("dilations") || ! layer["dilations"].is_array())
            return std::nullopt;
        for (const auto& d : layer["dilations"])
            a.dilations.push_back (d.get<int>());
        capture.shape.arrays.push_back (std::move (a));
    }
    capture.shape.headScale = config.value ("head_scale", 0.02);
    if (doc.contains ("metadata") && doc["metadata"].is_object())
    {
        // Kept whole, so keys that metadataOf does not read stay available to the caller.
        capture.metadata = doc["metadata"];
        if (capture.metadata.contains ("training"))
            capture.shape.name = capture.metadata["training"].value ("shape", "");
    }
    for (const auto& w : doc["weights"])
        capture.weights.push_back ((float) w.get<double>());
    // The weights are one flat list with no marks between layers, so their count is the check that
    // they belong to this shape. One weight too many or too few rejects the file.
    if (! isValidShape (capture.shape) || (int) capture.weights.size() != weightCount (capture.shape))
        return std::nullopt;
    return capture;
}
// Missing keys take defaults rather than failing, and metadata that is no object gives a default
// struct. Figures come back as rounded by namDocument, not at full precision.
NamMetadata metadataOf (const nlohmann::json& metadata)
{
    NamMetadata m;
    if (! metadata.is_object())
        return m;
    m.name = metadata.value ("name", "");
    m.gearModel = metadata.value ("gear_model", "");
    m.toneType = metadata.value ("tone_type", "");
    m.loudness = metadata.value ("loudness", 0.0);
    m.validationEsr = metadata.value ("validation_esr", 0.0);
    if (metadata.contains ("training") && metadata["training"].is_object())
    {
        const auto& t = metadata["training"];
        m.heldOutEsr = t.value ("held_out_esr", 0.0);
        m.epochs = t.value ("epochs", 0);
        m.seed = t.value ("seed", 0);
        if (t.contains ("held_out_class_esr") && t["held_out_class_esr"].is_object())
            for (const auto& [name, figure] : t["held_out_class_esr"].items())
                m.classEsr.emplace_back (name, figure.get<double>());
        // The same -300 the writer uses as its lower bound, so an absent figure reads like
        // complete silence.
        m.restDb = t.value ("silence_dc_db", -300.0);
        m.trainingSeconds = t.value ("seconds", 0.0);
    }
    return m;
}
} // namespace vantrellamp::factory
