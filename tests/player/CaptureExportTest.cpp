// The export of the capture heard: which slot's file, the bytes as NAM JSON, the name and the
// gain setting as a clock position. Devices are folder packs in the test's own folder.

#include "player/CapturedBlock.h"
#include "tests/captures/FernWriter.h"
#include "tests/captures/RigItems.h"
#include "tests/harness/TestFolder.h"
#include "tests/player/PlayerFixtures.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{
using vantrellamp::CapturedBlock;
using vantrellamp::Device;

void writeFile (const std::filesystem::path& path, const playertest::Bytes& bytes)
{
    std::ofstream out (path, std::ios::binary);
    out.write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
}

playertest::Bytes readFile (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

// A pack with a gain control of 300 degrees and captures "g90.nam" (plain JSON) and
// "g150.nam" (a container), selected, with the plan's slots set by hand.
struct ExportRig
{
    qdtest::TestFolder folder { "export" };
    CapturedBlock slot;
    nlohmann::json containerModel = playertest::scaleCapture (0.25);

    ExportRig()
    {
        const auto pack = folder.path() / "Pack";
        std::filesystem::create_directories (pack);
        writeFile (pack / "g90.nam", playertest::bytesOf (playertest::scaleCapture (0.5)));
        writeFile (pack / "g150.nam", vantrellamp::fixtures::fernFromNam (containerModel, {}));

        auto item = rigtest::gainRig ({ 90, 150 }, 300);
        Device device;
        device.name = "Pack";
        device.file = juce::File (juce::String (pack.string()));
        device.rig.chain.push_back (item);
        slot.devices.add (device);
        slot.select (0);
    }

    void heard (int first, int second, double weight)
    {
        slot.rig().slotFile = { first, second };
        slot.rig().upperShare = weight;
    }
};

TEST (CaptureExport, TheWeightPicksTheSlotAndAContainerBecomesNamJson)
{
    ExportRig r;
    ASSERT_TRUE (r.slot.rig().hasRig);

    r.heard (0, 1, 0.5); // not above a half: the first slot's plain file, byte for byte
    auto e = r.slot.exportNearestCapture();
    const auto plain = readFile (r.folder.path() / "Pack" / "g90.nam");
    ASSERT_EQ (e.bytes.getSize(), plain.size());
    EXPECT_EQ (std::memcmp (e.bytes.getData(), plain.data(), plain.size()), 0);
    EXPECT_EQ (e.name, "g90");
    EXPECT_DOUBLE_EQ (e.clock, 10.0); // 90 degrees of 300: 60 before the top, two hours

    r.heard (0, 1, 0.51);
    e = r.slot.exportNearestCapture();
    EXPECT_EQ (e.name, "g150");
    EXPECT_DOUBLE_EQ (e.clock, 12.0); // the middle of the sweep
    const auto json = nlohmann::json::parse (static_cast<const char*> (e.bytes.getData()),
                                             static_cast<const char*> (e.bytes.getData()) + e.bytes.getSize());
    EXPECT_EQ (json, vantrellamp::fixtures::expectedNam (r.containerModel, false));
}

TEST (CaptureExport, NothingToExportGivesEmptyBytes)
{
    ExportRig r;
    r.heard (5, -1, 0.0); // a file the chain item does not have
    EXPECT_TRUE (r.slot.exportNearestCapture().bytes.isEmpty());

    r.heard (1, 0, 0.0);
    std::filesystem::remove (r.folder.path() / "Pack" / "g150.nam");
    EXPECT_TRUE (r.slot.exportNearestCapture().bytes.isEmpty());

    CapturedBlock none;
    EXPECT_TRUE (none.exportNearestCapture().bytes.isEmpty());
}

TEST (CaptureExport, GainClockOnlyForFilesAtInputLevelZeroWithANumericSetting)
{
    ExportRig r;
    auto& files = r.slot.rig().item.models.files;
    EXPECT_DOUBLE_EQ (r.slot.gainClockPosition ("g90.nam"), 10.0);
    files[0].input_db = 0.01;
    EXPECT_DOUBLE_EQ (r.slot.gainClockPosition ("g90.nam"), 0.0);
    files[0].input_db = 0.0004;
    files[0].settings["gain"] = "9o";
    EXPECT_DOUBLE_EQ (r.slot.gainClockPosition ("g90.nam"), 0.0);
    files[0].settings["gain"] = "0";
    EXPECT_DOUBLE_EQ (r.slot.gainClockPosition ("g90.nam"), 7.0); // 150 degrees before the top
    r.slot.rig().item.models.controls[0].sweep = 0;
    EXPECT_DOUBLE_EQ (r.slot.gainClockPosition ("g90.nam"), 0.0);
}

TEST (CaptureExport, ClockTexts)
{
    const std::pair<double, const char*> cases[] = { { 3.0, "-3h" },   { 1.5, "-1h30" }, { 12.0, "-12h" },
                                                     { 0.25, "-12h15" }, { 11.999, "-12h" }, { 0.0, "" },
                                                     { -1.0, "" },     { 6.05, "-6h03" } };
    for (const auto& [clock, text] : cases)
        EXPECT_EQ (CapturedBlock::clockSuffix (clock), juce::String (text)) << clock;
}
} // namespace
