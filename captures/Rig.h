#pragma once

#include "captures/Tone.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// The description of a rig pack ("rig.json"): one piece of captured gear as a chain of
// items (neural captures with the controls that choose among them, impulse responses, EQ).
// Plain values: read once by readRig, then copied and moved as a whole. No JUCE, so the
// readers can be fuzzed on their own.
namespace vantrellamp
{
// A filter with hz 0 is off.
struct PassFilter
{
    double hz = 0.0;
    int db_per_oct = 0;
    std::string placement = "post";
};

struct Control
{
    std::string name;
    int role = 4; // 0 channel, 1 gain, 2 boost, 3 topology, 4 generic
    std::vector<std::string> values;
    std::vector<std::string> labels;
    int sweep = 0; // steps of a continuous control, 0 for a switch
};

// The stored alignment of the clean path to one capture.
struct CleanMatchSpec
{
    int lag_samples = 0;            // 0..48000
    int polarity = 1;               // -1 or 1
    std::vector<double> allpass_hz; // at most two, each at least 1
};

struct ModelFile
{
    std::string file; // member name inside the pack
    std::map<std::string, std::string> settings;
    double input_db = 0.0;
    std::optional<int> lag_samples;       // -48000..48000
    std::optional<int> input_lag_samples; // -48000..48000
    std::optional<int> polarity;          // -1 or 1
    std::optional<int> epochs;            // 0..2147483647
    std::optional<double> esr;            // finite, at least 0
    std::optional<CleanMatchSpec> clean_match;
    double output_db = 0.0;
};

struct ModelSet
{
    // Control name -> value text, ordered by name (byte-wise).
    using Settings = std::map<std::string, std::string>;

    std::string name;
    std::string rig_id;
    std::string slot;
    std::vector<Control> controls;
    std::vector<ModelFile> files;

    // The first file captured at exactly these settings (same names, same texts, nothing
    // more or less); null when there is none.
    const ModelFile* findFile (const Settings& settings) const;

    // Every control's default (pickDefaultValue); of two controls with one name the later wins.
    Settings defaultSettings() const;

    // Moves control to value: the file at the new settings when one exists; otherwise, of the
    // files captured at that value, the one that keeps most of the other settings (4 for
    // each kept value, 1 for a control at its default instead; ties go to the file with more
    // defaults, then to the earlier), whose settings then replace these. Without any such
    // file the settings are left as they were and the result is null.
    const ModelFile* nearestFile (Settings& settings, const std::string& control, const std::string& value) const;
};

// The text stored under name in a map of names to texts (settings, tone or blend values);
// empty when the name is absent.
const std::string& valueIn (const ModelSet::Settings& values, const std::string& name);

struct ChainItem
{
    struct Gear
    {
        std::string make;
        std::string model;
        std::string type;
        std::string serial_number;
        std::string designed_in;
        std::string made_in;
        std::string url; // https only
        int year = 0;
    };

    int kind = 3; // 0 nam, 1 ir, 2 eq, 3 other
    std::string kindText;
    std::string slot;
    Gear gear;
    std::string tone_type;
    std::string voicing;
    std::string circuit;
    double input_db = 0.0;
    double output_db = 0.0;
    PassFilter high_pass;
    PassFilter low_pass;
    ModelSet models;                          // nam
    std::vector<Tone> tones;                  // nam
    std::vector<Blend> blends;                // nam
    std::vector<std::string> irFiles;         // ir
    std::string eqModel;                      // eq
    std::map<std::string, std::string> defaults; // eq
    std::vector<std::string> hidden;          // eq
    bool tone_only = false;                   // eq
    bool show_curve = true;                   // eq
};

struct Rig
{
    std::string rig_id;
    std::string name;
    std::string modeled_by;
    std::string family_id;
    std::string picture;
    std::string url; // https only
    std::vector<ChainItem> chain;
};

// Never throws. ok (when given) ends true only for a description with a "chain" array whose
// tone and blend entries passed their checks; a failed check gives an empty Rig, never a
// partly read chain.
Rig readRig (const std::string& text, bool* ok = nullptr);

// "nam" 0, "ir" 1, "eq" 2, anything else 3; exact.
int chainKindOf (const std::string& text);

// "channel" 0, "gain" 1, "boost" 2, "topology" 3, anything else 4; exact.
int controlRoleOf (const std::string& text);

// The value a control takes when nothing else chooses one: the middle captured step of a
// gain control, the "off" value of a boost, else the first value; empty without values.
std::string pickDefaultValue (const Control& control);
} // namespace vantrellamp
