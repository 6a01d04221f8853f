// qd-factory: makes the factory devices of Quillmere Davi.
//
//   qd-factory train DEVICE [--gain KNOB] [--shape nano|feather|standard] [--epochs N]
//                           [--stop-below ESR] [--threads N] [--seed N] [--resources DIR]
//       Trains the captures of DEVICE (clean, dirt or drive; all its gain positions, or the one
//       at the knob given: 0, 2.5, 5, 7.5 or 10), writes their model files into DIR/<label>/
//       and rewrites the device's rig.json.
//   qd-factory figures DEVICE [--resources DIR]
//       Prints each committed capture's ESR per held-out class and its DC on silence.
//   qd-factory describe [DEVICE] [--resources DIR]
//       Rewrites rig.json of the device (or of every device) from its model files.
//   qd-factory pack --out FOLDER [--resources DIR]
//       Writes the rig packs and the set list of the factory folder (the build runs this).
//   qd-factory tidy DEVICE [--resources DIR]
//       Writes the device's model files again in the writer's own form (their weights and
//       figures as they are), after a change of how the writer spells its numbers.
//   qd-factory aliases DEVICE | tonestack DEVICE
//       Prints the alias products of a 5 kHz sine at each captured gain position, or the
//       tone controls' responses at five positions of each knob.
//
// DIR defaults to the source tree's resources/factory. The committed content is what these
// give (each device's shape, seed 1, any thread count), each position trained on its own, side
// by side, and each device's rig.json written by the last of its positions to finish:
//
//   qd-factory train clean --gain 5 --epochs 100     (and dirt, drive)
//   qd-factory train clean --gain 0                  (and 2.5, 7.5, 10; dirt, drive; 64 epochs; dirt and
//                                                     drive train 7.5 and 10 in the feather shape)

#include "tools/factory/Capture.h"
#include "tools/factory/Measure.h"
#include "tools/factory/Packs.h"
#include "tools/factory/RigDescription.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

using namespace vantrellamp::factory;

namespace
{
struct Options
{
    std::vector<std::string> words;
    std::map<std::string, std::string> values;

    std::string get (const std::string& key, const std::string& fallback) const
    {
        const auto found = values.find (key);
        return found == values.end() ? fallback : found->second;
    }
};

Options parse (int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a.rfind ("--", 0) == 0 && i + 1 < argc)
            o.values[a.substr (2)] = argv[++i];
        else
            o.words.push_back (a);
    }
    return o;
}

juce::File resourcesOf (const Options& o) { return juce::File (juce::String (o.get ("resources", QD_FACTORY_RESOURCES))); }

bool writeText (const juce::File& file, const std::string& text)
{
    return file.getParentDirectory().createDirectory() && file.replaceWithData (text.data(), text.size());
}

int describe (const DeviceSpec& device, const juce::File& resources)
{
    const auto folder = resources.getChildFile (device.label);
    std::vector<CaptureFacts> facts;
    for (int p : device.gainPositions)
    {
        const auto name = captureFileName (device, p);
        const auto text = folder.getChildFile (name).loadFileAsString().toStdString();
        const auto capture = readNamDocument (text);
        if (! capture.has_value())
        {
            std::fprintf (stderr, "%s: no capture %s\n", device.key.c_str(), name.c_str());
            return 1;
        }
        facts.push_back (captureFacts (device, p, name, *capture));
    }
    if (! writeText (folder.getChildFile ("rig.json"), rigText (rigDescription (device, facts))))
    {
        std::fprintf (stderr, "cannot write %s\n", folder.getChildFile ("rig.json").getFullPathName().toRawUTF8());
        return 1;
    }
    std::printf ("%s: %s\n", device.key.c_str(), folder.getChildFile ("rig.json").getFullPathName().toRawUTF8());
    return 0;
}

int train (const DeviceSpec& device, const Options& o)
{
    CaptureJob job;
    job.shape = o.get ("shape", "");
    job.epochs = std::stoi (o.get ("epochs", std::to_string (device.epochs)));
    job.threads = std::stoi (o.get ("threads", "4"));
    job.seed = (std::uint64_t) std::stoll (o.get ("seed", "1"));
    job.stopBelow = std::stod (o.get ("stop-below", "0"));
    if (! job.shape.empty() && a1ShapeNamed (job.shape).arrays.empty())
    {
        std::fprintf (stderr, "no shape %s\n", job.shape.c_str());
        return 2;
    }
    const auto given = job.shape;

    std::vector<int> positions = device.gainPositions;
    if (o.values.count ("gain") > 0)
    {
        const double knob = std::stod (o.get ("gain", "5"));
        positions.clear();
        for (int p : device.gainPositions)
            if (std::abs (knobOf (device, p) - knob) < 1.0e-9)
                positions.push_back (p);
        if (positions.empty())
        {
            std::fprintf (stderr, "%s has no capture at gain %s\n", device.key.c_str(), o.get ("gain", "").c_str());
            return 2;
        }
    }

    const auto resources = resourcesOf (o);
    for (int p : positions)
    {
        const auto start = std::chrono::steady_clock::now();
        job.progress = [start] (int epoch, double loss, double validation) {
            const double t = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            std::printf ("    epoch %3d  loss %.6f  validation ESR %.6f  (%.0f s)\n", epoch, loss, validation, t);
            std::fflush (stdout);
        };
        const auto knob = gainText (knobOf (device, p));
        job.shape = given.empty() ? captureShape (device, p) : given;
        std::printf ("%s gain %s: training %s\n", device.key.c_str(), knob.c_str(), job.shape.c_str());
        std::fflush (stdout);
        const auto result = takeCapture (device, knobOf (device, p), job);
        std::printf ("%s gain %s: %s, %d epochs, validation ESR %.6f, worst held-out class ESR %.6f, DC %.1f dB, loudness %.2f dB, %.0f s\n",
                     device.key.c_str(), knob.c_str(), result.shape.name.c_str(), result.metadata.epochs,
                     result.metadata.validationEsr, result.metadata.heldOutEsr, result.metadata.restDb, result.metadata.loudness,
                     result.seconds);
        for (const auto& [name, figure] : result.metadata.classEsr)
            std::printf ("    %-8s %.6f\n", name.c_str(), figure);
        std::fflush (stdout);
        const auto file = resources.getChildFile (device.label).getChildFile (captureFileName (device, p));
        if (! writeText (file, namDocument (result.shape, result.weights, result.metadata)))
        {
            std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
    }
    // Only when every capture is there: positions trained one at a time describe at the end.
    for (int p : device.gainPositions)
        if (! resources.getChildFile (device.label).getChildFile (captureFileName (device, p)).existsAsFile())
            return 0;
    return describe (device, resources);
}

int figures (const DeviceSpec& device, const juce::File& resources)
{
    for (int p : device.gainPositions)
    {
        const auto file = resources.getChildFile (device.label).getChildFile (captureFileName (device, p));
        const auto capture = readNamDocument (file.loadFileAsString().toStdString());
        if (! capture.has_value())
        {
            std::fprintf (stderr, "%s: no capture %s\n", device.key.c_str(), file.getFullPathName().toRawUTF8());
            return 1;
        }
        const auto f = heldOutFigures (device, knobOf (device, p), capture->shape, capture->weights);
        std::printf ("%s gain %-4s %s  DC %7.1f dB  worst %.6f |", device.key.c_str(), gainText (knobOf (device, p)).c_str(),
                     capture->shape.name.c_str(), f.restDb, f.worstEsr);
        for (const auto& [name, figure] : f.classEsr)
            std::printf (" %s %.4f", name.c_str(), figure);
        std::printf ("\n");
    }
    return 0;
}

int tidy (const DeviceSpec& device, const juce::File& resources)
{
    for (int p : device.gainPositions)
    {
        const auto file = resources.getChildFile (device.label).getChildFile (captureFileName (device, p));
        const auto capture = readNamDocument (file.loadFileAsString().toStdString());
        if (! capture.has_value() || ! writeText (file, namDocument (capture->shape, capture->weights, metadataOf (capture->metadata))))
        {
            std::fprintf (stderr, "%s: cannot tidy %s\n", device.key.c_str(), file.getFullPathName().toRawUTF8());
            return 1;
        }
    }
    return 0;
}

int aliases (const DeviceSpec& device)
{
    for (int p : device.gainPositions)
    {
        const auto alias = aliasProducts (device, knobOf (device, p));
        std::printf ("%s gain %4s: 5 kHz %.1f dB, strongest alias %.1f dB at %.0f Hz (%.1f dB below)\n", device.key.c_str(), gainText (knobOf (device, p)).c_str(),
                     alias.fundamentalDb, alias.worstDb, alias.worstHz, alias.fundamentalDb - alias.worstDb);
    }
    return 0;
}

int toneStack (const DeviceSpec& device)
{
    const double freqs[] = { 20, 40, 80, 160, 320, 640, 1280, 2560, 5120, 10000 };
    std::printf ("%-13s", "Hz");
    for (double f : freqs)
        std::printf (" %6.0f", f);
    std::printf ("\n");
    for (const auto& band : device.circuit.tone)
        for (double k : { 0.0, 2.5, 5.0, 7.5, 10.0 })
        {
            const auto section = toneBandSection (band, k, captureRate);
            std::printf ("%-6s %4.1f: ", band.name.c_str(), k);
            for (double f : freqs)
                std::printf (" %6.1f", sectionDb (section, f, captureRate));
            std::printf ("\n");
        }
    return 0;
}

const DeviceSpec* deviceArgument (const Options& o)
{
    if (o.words.size() < 2)
        return nullptr;
    const auto* device = findDevice (o.words[1]);
    if (device == nullptr)
        std::fprintf (stderr, "no device %s (clean, dirt or drive)\n", o.words[1].c_str());
    return device;
}
} // namespace

int main (int argc, char** argv)
{
    const auto o = parse (argc, argv);
    const auto command = o.words.empty() ? std::string() : o.words[0];

    if (command == "pack")
    {
        juce::String error;
        if (! o.values.count ("out") || ! writeFactoryFolder (resourcesOf (o), juce::File (juce::String (o.get ("out", ""))), error))
        {
            std::fprintf (stderr, "qd-factory pack: %s\n", error.isEmpty() ? "--out FOLDER is needed" : error.toRawUTF8());
            return 1;
        }
        return 0;
    }
    if (command == "describe" && o.words.size() == 1)
    {
        for (const auto& d : factoryDevices())
            if (describe (d, resourcesOf (o)) != 0)
                return 1;
        return 0;
    }

    const auto* device = deviceArgument (o);
    if (device != nullptr)
    {
        if (command == "train")
            return train (*device, o);
        if (command == "describe")
            return describe (*device, resourcesOf (o));
        if (command == "tidy")
            return tidy (*device, resourcesOf (o));
        if (command == "aliases")
            return aliases (*device);
        if (command == "tonestack")
            return toneStack (*device);
        if (command == "figures")
            return figures (*device, resourcesOf (o));
    }
    std::fprintf (stderr, "usage: qd-factory train|describe|figures|tidy|aliases|tonestack DEVICE [options], qd-factory pack --out FOLDER\n");
    return 2;
}
