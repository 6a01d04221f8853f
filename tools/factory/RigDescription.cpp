#include "tools/factory/RigDescription.h"

#include "tools/factory/Capture.h"

#include <cmath>

namespace vantrellamp::factory
{
namespace
{
using Ordered = nlohmann::ordered_json;

// Short, stable numbers in the text: a curve point to 1e-4 dB, levels to 1e-3 dB. Divided by
// an exact power of ten, so the shortest text of the result is the decimal itself.
double rounded (double v, double perUnit)
{
    const double r = std::round (v * perUnit) / perUnit;
    return r == 0.0 ? 0.0 : r; // no "-0.0"
}

std::string numberText (int v) { return std::to_string (v); }

Ordered gridObject()
{
    return Ordered { { "f_lo", 20.0 }, { "f_hi", 20000.0 }, { "points", curvePoints } };
}

Ordered measuredTone (const DeviceSpec& device, const std::string& knob, const std::string& name)
{
    Ordered tone;
    tone["name"] = name;
    tone["sweep"] = 10;
    tone["placement"] = "post";
    tone["reference"] = "5";
    tone["grid"] = gridObject();
    tone["positions"] = Ordered::array();
    for (int p : tonePositions)
    {
        Ordered position;
        position["value"] = numberText (p);
        position["label"] = numberText (p);
        position["norm"] = p / 10.0;
        position["db"] = toneCurve (device, knob, p);
        tone["positions"].push_back (position);
    }
    return tone;
}

// The contour as the product's swept section on a frequency selector.
void contourTones (const Contour& contour, Ordered& tones)
{
    const std::string selector = "Contour Freq";
    const double centre = contour.frequencies[(std::size_t) contour.referenceFrequency];

    Ordered swept;
    swept["name"] = "Contour";
    swept["sweep"] = 10;
    swept["placement"] = "post";
    swept["reference"] = "5";
    swept["sections"] = Ordered::array ({ Ordered { { "type", "bell" },
                                                    { "hz", centre },
                                                    { "q", contour.q },
                                                    { "range_db", { -contour.rangeDb, contour.rangeDb } },
                                                    { "hz_by", selector } } });
    tones.push_back (swept);

    Ordered table;
    table["name"] = selector;
    table["reference"] = numberText ((int) centre);
    table["positions"] = Ordered::array();
    for (std::size_t i = 0; i < contour.frequencies.size(); ++i)
        table["positions"].push_back (Ordered { { "value", numberText ((int) contour.frequencies[i]) },
                                                { "label", contour.labels[i] },
                                                { "hz", contour.frequencies[i] },
                                                { "q", contour.q } });
    tones.push_back (table);
}

// The blend law of the circuit: out = (1 - k / 10) wet + (k / 10) dry.
Ordered blendEntry (const DryPath& dry, double dryLevelDb)
{
    Ordered blend;
    blend["name"] = "Blend";
    blend["sweep"] = 10;
    blend["reference"] = numberText ((int) dry.reference);
    blend["dry_end"] = "10";
    blend["law"] = "linear";
    blend["gains_measured"] = false;
    blend["polarity"] = 1;
    blend["grid"] = gridObject();
    std::vector<double> curve;
    for (double f : curveGrid())
        curve.push_back (rounded (dryPathDb (dry, f), 1.0e4));
    blend["dry"] = curve;
    blend["dry_level_db"] = rounded (dryLevelDb, 1.0e3);
    blend["positions"] = Ordered::array();
    const auto db = [] (double g) { return g > 0.0 ? rounded (20.0 * std::log10 (g), 1.0e4) : -120.0; };
    for (int p : tonePositions)
    {
        const double share = p / 10.0;
        blend["positions"].push_back (Ordered { { "value", numberText (p) },
                                                { "label", numberText (p) },
                                                { "norm", share },
                                                { "dry_db", db (share) },
                                                { "wet_db", db (1.0 - share) } });
    }
    return blend;
}
} // namespace

std::vector<double> curveGrid()
{
    std::vector<double> grid;
    for (int i = 0; i < curvePoints; ++i)
        grid.push_back (20.0 * std::pow (1000.0, (double) i / (double) (curvePoints - 1)));
    return grid;
}

std::vector<double> toneCurve (const DeviceSpec& device, const std::string& knob, int position)
{
    ToneKnobs knobs;
    if (knob == "bass")
        knobs.bass = position;
    else if (knob == "middle")
        knobs.middle = position;
    else
        knobs.treble = position;
    auto curve = relativeCurveDb (device.circuit.toneStack, knobs, curveGrid());
    for (double& v : curve)
        v = rounded (v, 1.0e4);
    return curve;
}

int referenceGainPosition (const DeviceSpec& device)
{
    // The gain control's default: the captured position nearest the middle of its sweep.
    int best = device.gainPositions.front();
    for (int p : device.gainPositions)
        if (std::abs (p - 5) < std::abs (best - 5))
            best = p;
    return best;
}

CaptureFacts captureFacts (const DeviceSpec&, int position, const std::string& fileName, const NamCapture& capture)
{
    CaptureFacts facts;
    facts.position = position;
    facts.file = fileName;
    facts.loudness = capture.metadata.value ("loudness", 0.0);
    if (capture.metadata.contains ("training"))
    {
        facts.esr = capture.metadata["training"].value ("held_out_esr", 0.0);
        facts.epochs = capture.metadata["training"].value ("epochs", 0);
    }
    const auto out = playModel (capture.shape, capture.weights, heldOutSignal());
    facts.heldOutLevel = rmsDb (Signal (out.begin(), out.end()));
    return facts;
}

Ordered rigDescription (const DeviceSpec& device, const std::vector<CaptureFacts>& captures)
{
    const int reference = referenceGainPosition (device);
    const CaptureFacts* base = &captures.front();
    for (const auto& c : captures)
        if (c.position == reference)
            base = &c;

    Ordered item;
    item["kind"] = "nam";
    item["slot"] = "amp";
    item["tone_type"] = device.toneType;
    item["gear"] = Ordered { { "make", factoryMaker }, { "model", device.gearModel }, { "type", "amp" } };
    item["circuit"] = device.circuit.name;

    std::vector<std::string> values;
    for (int v = 0; v <= 10; ++v)
        values.push_back (numberText (v));
    item["controls"] = Ordered::array ({ Ordered { { "name", "Gain" }, { "role", "gain" }, { "sweep", 10 }, { "values", values } } });

    item["files"] = Ordered::array();
    const bool inverts = circuitInverts (device.circuit);
    for (const auto& c : captures)
    {
        Ordered file;
        file["file"] = c.file;
        file["settings"] = Ordered { { "Gain", numberText (c.position) } };
        file["input_db"] = 0.0;
        file["output_db"] = rounded ((c.loudness - c.heldOutLevel) - (base->loudness - base->heldOutLevel), 1.0e3);
        file["lag_samples"] = 0;
        if (inverts)
            file["polarity"] = -1;
        file["esr"] = rounded (c.esr, 1.0e7);
        file["epochs"] = c.epochs;
        item["files"].push_back (file);
    }

    Ordered tones = Ordered::array();
    // The bass knob is "Davi", the name MIDI control 24 and the universal EQ look for.
    tones.push_back (measuredTone (device, "bass", "Davi"));
    tones.push_back (measuredTone (device, "middle", "Middle"));
    tones.push_back (measuredTone (device, "treble", "Treble"));
    if (device.circuit.contour.has_value())
        contourTones (*device.circuit.contour, tones);
    item["tone"] = tones;

    // The dry path keeps the circuit's balance with the default capture as the product plays
    // it with level compensation on (brought to -18 dB on the loudness reference).
    if (device.circuit.dry.has_value())
    {
        const auto& dry = *device.circuit.dry;
        item["blend"] = Ordered::array ({ blendEntry (dry, dry.levelDb + (-18.0 - base->loudness)) });
    }

    Ordered rig;
    rig["format"] = "vantrellrig";
    rig["schema"] = 5;
    rig["rig_id"] = device.rigId;
    rig["name"] = device.rigId;
    rig["modeled_by"] = factoryMaker;
    rig["family_id"] = factoryFamilyId;
    rig["chain"] = Ordered::array ({ item });
    return rig;
}

std::string rigText (const Ordered& description) { return description.dump (2) + "\n"; }
} // namespace vantrellamp::factory
