/*
 * Builds a fixed set of sample rig inputs in memory and writes them as numbered files under the
 * folder named on the command line. Two pack specs each give a bare description and two zips, then
 * come the handwritten descriptions and the model texts. One lambda does all the writing and holds
 * the only running state, the file number.
 */
#include "tests/captures/RigFixtures.h"

#include <iostream>

// Seeds for the rig fuzz targets, one folder per target: descriptions, zip packs and model
// texts made by the same fixtures the tests use.
int main (int argc, char** argv)
{
    // argc counts the program name, so 2 means exactly one argument.
    if (argc != 2)
    {
        std::cerr << "usage: rig_seeds FOLDER\n";
        return 2;
    }
    using namespace vantrellamp::fixtures;
    // An absolute argument replaces the working directory; a relative one is resolved against it.
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    const PackSpec specs[] = { { "r1", "Amp", "amp", "crunch", "fam", "5" }, { "r2", "Pedal", "pedal", "", "", "" } };
    // Two descriptions, not six: adjacent literals join, and only a comma outside the quotes ends
    // an element.
    const std::string extra[] = {
        R"({"format":"vantrellrig","name":"R","chain":[{"kind":"nam","tone":[{"name":"F","reference":"B","positions":[{"value":"A","hz":100},{"value":"B","hz":200}]},)"
        R"({"name":"Mid","sweep":10,"reference":"5","sections":[{"type":"bell","hz":200,"q":1,"range_db":[-6,6],"hz_by":"F"},{"type":"tilt","hz":900,"q":0.5,"range_db":[-3,3],"pivot":0.3,"hz_at":[100,2000]}]}],)"
        R"("blend":[{"name":"B","sweep":2,"positions":[{"value":"x","norm":0.5,"dry_db":-6}]},{"name":"C","polarity":-1,"positions":[{"value":"y","dry_db":-6,"wet_db":0}]}]},)"
        R"({"kind":"eq","model":"Bax","defaults":{"bass":0.5},"hidden":["mid"]},{"kind":"ir","files":["a.wav"]}]})",
        R"({"format":"vantrellrig","chain":[{"kind":"nam","grid":{"points":3},"tone":[{"name":"T","reference":"a","grid":{"points":3},"positions":[{"value":"a","db":[1,2,3]},{"value":"b","db":[1,2,3]}]}],)"
        R"("files":[{"file":"m.nam","lag_samples":12,"polarity":-1,"epochs":100,"esr":0.01,"clean_match":{"lag_samples":3,"polarity":1,"allpass_hz":[200]}}]}]})",
    };

    // The count runs on across folders, so names never repeat but have gaps: fuzz_rig_read gets 0,
    // 3, 6 and 7, fuzz_rig_member 1, 2, 4 and 5, fuzz_device_metadata 8 and 9.
    int n = 0;
    const auto put = [&n] (const juce::File& file, const std::string& bytes) { writeText (file.getChildFile (juce::String (n++)), bytes); };
    for (const auto& spec : specs)
    {
        put (folder.getChildFile ("fuzz_rig_read"), rigDescription (spec));
        const auto zip = zipBytes ({ { "rig.json", rigDescription (spec) }, { "models/a.nam", namText ("") } });
        // The explicit size keeps the zero bytes inside a zip, where a plain C string would end at
        // the first.
        put (folder.getChildFile ("fuzz_rig_member"), std::string (static_cast<const char*> (zip.getData()), zip.getSize()));
        // The upper-case entry name differs from the "rig.json" that the member fuzzer asks for.
        const auto stored = zipBytes ({ { "RIG.JSON", rigDescription (spec) } }, 0);
        put (folder.getChildFile ("fuzz_rig_member"), std::string (static_cast<const char*> (stored.getData()), stored.getSize()));
    }
    for (const auto& text : extra)
        put (folder.getChildFile ("fuzz_rig_read"), text);

    for (const char* metadata : { "", R"({"gear_model":"G","alias":" a ","tone_type":"crunch","slot":"amp","n":3,"x":1.5,"b":true,"o":{"k":[1]},"z":null})" })
        put (folder.getChildFile ("fuzz_device_metadata"), namText (metadata));
    return 0;
}
