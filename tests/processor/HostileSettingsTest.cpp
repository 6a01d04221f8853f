// The product started over damaged settings files in the test's home, as a host loads it: the
// processor is made, the damaged file is set aside, the user's other settings stay.
#include "appkit/SettingsGuard.h"
#include "catalogue/Product.h"
#include "processor/SettingsStore.h"

#include "tests/appkit/HostileSettings.h"
#include "tests/harness/ProcessorHarness.h"

#include <gtest/gtest.h>

namespace vantrellamp
{
namespace
{
using qdtest::ProcessorHarness;

juce::File productFolder() { return userProductFolder ("QuillmereDavi"); }

juce::Array<juce::File> setAside (const juce::File& file)
{
    return file.getParentDirectory().findChildFiles (juce::File::findFiles, false, file.getFileName() + ".*.bad");
}

void writeBytes (const juce::File& file, const std::string& bytes)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}

const char* const goodSettings = "{\n  \"tuner_reference_hz\": 442,\n  \"drive_steps\": true\n}\n";
const char* const goodStandalone = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                                   "  <VALUE name=\"windowX\" val=\"12\"/>\n</PROPERTIES>\n";

class ProcessorOverHostileUpdateSettings : public ::testing::TestWithParam<qdtest::HostileSettings>
{
};

TEST_P (ProcessorOverHostileUpdateSettings, StartsAndSetsTheFileAside)
{
    const auto update = productFolder().getChildFile ("update.settings");
    const auto settings = productFolder().getChildFile ("settings.json");
    const auto standalone = productFolder().getChildFile ("standalone.settings");
    writeBytes (update, GetParam().bytes);
    writeBytes (settings, goodSettings);
    writeBytes (standalone, goodStandalone);

    {
        auto processor = ProcessorHarness::create();
        ASSERT_NE (processor, nullptr);
        ProcessorHarness::tick (*processor, 3);
    }

    EXPECT_EQ (setAside (update).size(), 1);
    EXPECT_EQ (settings.loadFileAsString(), goodSettings);
    EXPECT_EQ (standalone.loadFileAsString(), goodStandalone);
    EXPECT_EQ ((int) tollvane::appkit::SettingsStore (juce::String ("QuillmereDavi"), juce::File()).get ("tuner_reference_hz", 440), 442);
}

INSTANTIATE_TEST_SUITE_P (Files, ProcessorOverHostileUpdateSettings, ::testing::ValuesIn (qdtest::hostileSettingsFiles()),
                          [] (const auto& param) { return std::string (param.param.name); });

// settings.json nesting far deeper than any reader could take: set aside when the processor
// first reads it, the defaults used, and a later preference write makes a good file again.
TEST (ProcessorOverHostileSettingsJson, StartsAndSetsTheFileAside)
{
    const auto settings = productFolder().getChildFile ("settings.json");
    writeBytes (settings, "{\"a\": " + std::string (100000, '[') + std::string (100000, ']') + "}");

    auto processor = ProcessorHarness::create();
    ASSERT_NE (processor, nullptr);
    ProcessorHarness::tick (*processor, 3);

    const auto& store = tollvane::appkit::SettingsStore::forProduct (processor->getProduct());
    EXPECT_EQ ((int) store.get ("tuner_reference_hz", 440), 440);
    EXPECT_EQ (setAside (settings).size(), 1);
    ASSERT_TRUE (store.set ("tuner_reference_hz", 441));
    EXPECT_EQ ((int) store.get ("tuner_reference_hz", 440), 441);
}
} // namespace
} // namespace vantrellamp
