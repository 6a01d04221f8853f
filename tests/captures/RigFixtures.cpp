/*
 * Builds small rig packs in code, either as a zip or as a folder. Both forms take rig.json from
 * rigDescription and models/a.nam from namText, so a reader should see the same members in each.
 * Zips are assembled in memory by zipBytes before writeZip touches the disk. The file writers
 * create the parent folder first and replace a file that already exists.
 */
#include "tests/captures/RigFixtures.h"

namespace vantrellamp::fixtures
{
std::string rigDescription (const PackSpec& spec)
{
    // The spec strings are pasted in without escaping, so they must not contain quotes or
    // backslashes. toneDefault need not be one of the Bass positions, which lets a test describe a
    // default that has none.
    return R"({"format":"vantrellrig","schema":5,"rig_id":")" + spec.rigId + R"(","name":")" + spec.name
           + R"(","family_id":")" + spec.familyId + R"(","chain":[{"kind":"nam","slot":")" + spec.slot + R"(","tone_type":")"
           + spec.toneType
           + R"(","controls":[{"name":"Gain","role":"gain","values":["0","5","10"]},{"name":"Bright","role":"boost","values":["On","Off"]}],)"
             R"("files":[{"file":"models/a.nam","settings":{"Gain":"5","Bright":"Off"}}],)"
             R"("tone":[{"name":"Bass","reference":"5","default":")" + spec.toneDefault + R"(","positions":[{"value":"0","sections":[]},{"value":"5","sections":[]},{"value":"10","sections":[]}]}]}]})";
}

juce::MemoryBlock zipBytes (const ZipEntries& entries, int level)
{
    juce::ZipFile::Builder builder;
    // The builder owns each stream and reads it only in writeToStream, so the stream keeps its own
    // copy of the bytes. The entry time is fixed so that the output does not depend on the clock;
    // the month counts from 0, so this is January.
    for (const auto& [name, bytes] : entries)
        builder.addEntry (new juce::MemoryInputStream (bytes.data(), bytes.size(), true), level, juce::String (name),
                          juce::Time (2024, 0, 1, 12, 0));
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

void writeZip (const juce::File& file, const ZipEntries& entries, int level)
{
    (void) file.getParentDirectory().createDirectory();
    const auto bytes = zipBytes (entries, level);
    (void) file.replaceWithData (bytes.getData(), bytes.getSize());
}

void writeText (const juce::File& file, const std::string& text)
{
    (void) file.getParentDirectory().createDirectory();
    (void) file.replaceWithData (text.data(), text.size());
}

void writeZipPack (const juce::File& file, const PackSpec& spec)
{
    writeZip (file, { { "rig.json", rigDescription (spec) }, { "models/a.nam", namText ("") } });
}

void writeFolderPack (const juce::File& folder, const PackSpec& spec)
{
    writeText (folder.getChildFile ("rig.json"), rigDescription (spec));
    writeText (folder.getChildFile ("models/a.nam"), namText (""));
}

std::string namText (const std::string& metadata)
{
    // Metadata is inserted as raw JSON together with its comma, so an empty string leaves out the
    // whole key. The two weights fit a receptive field of 2 without bias.
    return R"({"version":"0.5.4","architecture":"Linear","sample_rate":48000,"config":{"receptive_field":2,"bias":false},)"
           + (metadata.empty() ? std::string() : R"("metadata":)" + metadata + ",") + R"("weights":[0.5,0.25]})";
}
} // namespace vantrellamp::fixtures
