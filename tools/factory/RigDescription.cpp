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

// A tone band as the product's swept section: its gain follows the knob from range_db[0] at 0
// through 0 dB at 5 to range_db[1] at 10, the circuit's own law.
Ordered sweptTone (const ToneBand& band)
{
    const char* types[] = { "low_shelf", "bell", "high_shelf" };
    Ordered tone;
    tone["name"] = band.name;
    tone["sweep"] = 10;
    tone["placement"] = "post";
    tone["reference"] = "5";
    tone["sections"] = Ordered::array ({ Ordered { { "type", types[std::clamp (band.type, 0, 2)] },
                                                   { "hz", band.hz },
                                                   { "q", band.q },
                                                   { "range_db", { toneBandGainDb (band, 0.0), toneBandGainDb (band, 10.0) } } } });
    return tone;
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

int referenceGainPosition (const DeviceSpec& device)
{
    // The gain control's default: the captured position nearest the middle of its sweep.
    int best = device.gainPositions.front();
    for (int p : device.gainPositions)
        if (std::abs (2 * p - device.gainSweep) < std::abs (2 * best - device.gainSweep))
            best = p;
    return best;
}

double diLevelDb() { return rmsDb (heldOutSignal()); }

double captureOutputDb (const DeviceSpec& device, const CaptureFacts& c)
{
    return diLevelDb() - (compensatedLevelDb + c.heldOutLevel - c.loudness) + device.channelTrimDb;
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

    // Steps of half a knob unit, so that the captures at 2.5 and 7.5 have steps of their own;
    // the labels are the knob's.
    std::vector<std::string> values, labels;
    for (int v = 0; v <= device.gainSweep; ++v)
    {
        values.push_back (numberText (v));
        labels.push_back (gainText (knobOf (device, v)));
    }
    item["controls"] = Ordered::array ({ Ordered {
        { "name", "Gain" }, { "role", "gain" }, { "sweep", device.gainSweep }, { "values", values }, { "labels", labels } } });

    item["files"] = Ordered::array();
    const bool inverts = circuitInverts (device.circuit);
    for (const auto& c : captures)
    {
        Ordered file;
        file["file"] = c.file;
        file["settings"] = Ordered { { "Gain", numberText (c.position) } };
        file["input_db"] = 0.0;
        file["output_db"] = rounded (captureOutputDb (device, c), 1.0e3);
        file["lag_samples"] = 0;
        if (inverts)
            file["polarity"] = -1;
        file["esr"] = rounded (c.esr, 1.0e7);
        file["epochs"] = c.epochs;
        item["files"].push_back (file);
    }

    Ordered tones = Ordered::array();
    for (const auto& band : device.circuit.tone)
        tones.push_back (sweptTone (band));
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
