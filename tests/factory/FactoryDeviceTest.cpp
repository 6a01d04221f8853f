// The built factory folder through the product itself: the packs pass the readers' checks,
// the device library lists exactly the three devices the channels name, every capture builds
// an engine that knows its loudness, the rig player plays each pack across its whole gain
// sweep, and a processor over that folder picks the DIRT device both ways it looks for one.
// The folder is the build's own; a test that needs it in the factory path copies it into the
// home of its process, never into the user's.

#include "captures/DeviceLibrary.h"
#include "captures/RigMember.h"
#include "player/NamEngine.h"
#include "player/RigPlayer.h"
#include "processor/ParameterLayout.h"
#include "catalogue/Product.h"
#include "targets/product/QuillmereDaviProduct.h"
#include "tests/factory/BuiltFactory.h"
#include "tests/harness/ProcessorHarness.h"
#include "tools/factory/Capture.h"
#include "tools/factory/Packs.h"
#include "tools/factory/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <ostream>

namespace vantrellamp
{
namespace
{
using builtfactory::folder;

const char* const expectedLabels[] = { "Brackenfold Clean 71", "Brackenfold Crunch 88", "Brackenfold Drive 96" };

DeviceList factoryDevices() { return builtfactory::devices(); }

//==============================================================================================
TEST (FactoryPacks, EveryPackPassesTheRigReader)
{
    const auto packs = folder().findChildFiles (juce::File::findFiles, false, "*.vantrellrig.zip");
    ASSERT_EQ (packs.size(), 3);
    for (const auto& pack : packs)
    {
        juce::ZipFile zip (pack);
        const auto text = device::readZipMember (zip, "rig.json", device::rigDescriptionMaxBytes).toString().toStdString();
        bool ok = false;
        const auto rig = readRig (text, &ok);
        EXPECT_TRUE (ok) << pack.getFileName();
        ASSERT_EQ (rig.chain.size(), 1u);
        EXPECT_EQ (rig.chain[0].kind, 0);
        EXPECT_EQ (rig.name, rig.rig_id); // the alias is the rig id
        EXPECT_EQ (rig.modeled_by, "Brackenfold");
        EXPECT_EQ (rig.chain[0].models.files.size(), 5u);
        // The product fits the clean path itself; the training removed the circuit's delay.
        for (const auto& file : rig.chain[0].models.files)
        {
            EXPECT_FALSE (file.clean_match.has_value()) << file.file;
            EXPECT_EQ (file.lag_samples.value_or (-1), 0) << file.file;
            EXPECT_TRUE (file.esr.has_value() && file.epochs.has_value()) << file.file;
        }
    }
}

// The build's packs are the committed content zipped the same way every time: entries in the
// description's order, every entry dated alike.
TEST (FactoryPacks, ThePacksAreTheCommittedContentTheSameOnEveryBuild)
{
    for (const auto& d : factory::factoryDevices())
    {
        SCOPED_TRACE (d.label);
        const auto content = juce::File (juce::String (QD_FACTORY_RESOURCES)).getChildFile (d.label);
        juce::String error;
        const auto once = factory::packBytes (content, error);
        ASSERT_TRUE (error.isEmpty()) << error;
        EXPECT_EQ (factory::packBytes (content, error), once);

        juce::MemoryBlock built;
        ASSERT_TRUE (folder().getChildFile (factory::packFileName (d)).loadFileAsData (built));
        EXPECT_EQ (built, once);

        juce::MemoryInputStream stream (once, false);
        juce::ZipFile zip (stream);
        ASSERT_EQ (zip.getNumEntries(), 1 + (int) d.gainPositions.size());
        EXPECT_EQ (zip.getEntry (0)->filename, juce::String ("rig.json"));
        for (int i = 0; i < zip.getNumEntries(); ++i)
            EXPECT_EQ (zip.getEntry (i)->fileTime, factory::packEntryTime()) << zip.getEntry (i)->filename;
    }
    EXPECT_EQ (folder().getChildFile ("sets/QuillmereDavi.txt").loadFileAsString().toStdString(), factory::setListText());
}

// In menu order: one family, sorted by tone type (clean, crunch, hi-gain); each with the rig
// id its channel names, its label from the pack's file name and a gain control of 20 half
// steps of the knob with captures at the knob's 0, 2.5, 5, 7.5 and 10, its default the 5.
TEST (FactoryPacks, TheLibraryListsTheThreeDevicesTheChannelsName)
{
    const auto list = factoryDevices();
    ASSERT_EQ (list.size(), 3);
    const auto& lineup = underwaterLineup();
    ASSERT_EQ (lineup.channels.size(), 3u);
    const int toneTypes[] = { 0, 2, 3 };
    for (int i = 0; i < 3; ++i)
    {
        const auto& d = list.getReference (i);
        SCOPED_TRACE (d.label());
        EXPECT_EQ (d.rigId, juce::String (lineup.channels[(std::size_t) i].captureId));
        EXPECT_EQ (d.alias, d.rigId);
        EXPECT_EQ (d.label(), juce::String (expectedLabels[i]));
        EXPECT_EQ (d.toneType, toneTypes[i]);
        EXPECT_EQ (d.slotType, 1);
        EXPECT_TRUE (d.isFactory && d.isZip);
        EXPECT_EQ (d.familyId, list.getReference (0).familyId);
        EXPECT_TRUE (d.familyId.isNotEmpty());

        const auto& models = d.rig.chain[0].models;
        ASSERT_EQ (models.controls.size(), 1u);
        EXPECT_EQ (models.controls[0].role, 1);
        EXPECT_EQ (models.controls[0].sweep, 20);
        EXPECT_EQ (pickDefaultValue (models.controls[0]), "10");
        ASSERT_EQ (models.controls[0].labels.size(), 21u);
        EXPECT_EQ (models.controls[0].labels[5], "2.5");
        std::vector<std::string> positions;
        for (const auto& f : models.files)
            positions.push_back (f.settings.at (models.controls[0].name));
        EXPECT_EQ (positions, (std::vector<std::string> { "0", "5", "10", "15", "20" }));
    }
}

TEST (FactoryPacks, EveryCaptureBuildsAnEngineThatKnowsItsLoudness)
{
    for (const auto& d : factoryDevices())
        for (const auto& file : d.rig.chain[0].models.files)
        {
            const auto bytes = device::readRigMember (d, file.file);
            ASSERT_GT (bytes.getSize(), 0u) << file.file;
            auto engine = buildNamEngine (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize(), {}, 48000.0, 512, 0.0, 1, false);
            ASSERT_NE (engine, nullptr) << file.file;
            EXPECT_TRUE (engine->hasLoudness()) << file.file;
            EXPECT_TRUE (std::isfinite (engine->loudness()) && engine->loudness() < 0.0) << file.file;
            EXPECT_EQ (engine->latency(), 0);
        }
}

//==============================================================================================
// One tick of the amplifier slot's pump without a pool: stages publish, what the audio thread
// left is freed, pending filters are taken, and a load is built and landed at once.
void pump (RigPlayer& rig)
{
    for (auto& stage : rig.stages)
        stage.publish();
    rig.freeRetired();
    for (auto* convolver : { &rig.toneIr[0], &rig.toneIr[1], &rig.cleanFir })
        convolver->applyPendingIr();
    if (auto job = rig.nextLoad())
        rig.land (RigPlayer::buildLoaded (std::move (*job)));
}

constexpr int block = 64;

// The player's output for the input with the gain at gainAt (block index), a block at a time.
std::vector<float> play (const Device& device, const std::vector<float>& input, const std::function<double (int)>& gainAt)
{
    auto rig = std::make_unique<RigPlayer>();
    rig->prepare (48000.0, block, 1);
    rig->reset();
    const auto pack = std::make_shared<const device::DeviceLibrary::Pack> (device);
    rig->install (device.rig.chain[0], [pack] (const std::string& name) {
        const auto bytes = device::readRigMember (pack->device, name);
        const auto* data = static_cast<const std::uint8_t*> (bytes.getData());
        return RigPlayer::Bytes (data, data + bytes.getSize());
    });
    const auto gain = device.rig.chain[0].models.controls[0].name;

    std::vector<float> out;
    std::vector<float> buffer (block);
    float* channels[] = { buffer.data() };
    for (int b = 0; (std::size_t) ((b + 1) * block) <= input.size(); ++b)
    {
        rig->setControlValue (gain, gainAt (b));
        std::copy_n (input.begin() + b * block, block, buffer.begin());
        rig->process (channels, 1, block);
        out.insert (out.end(), buffer.begin(), buffer.end());
        pump (*rig);
    }
    return out;
}

// The slot mixer moves the share between the two slots by at most a quarter per sub-block,
// ramped across it, so a sample moves at most as much as the faster of the two captures
// plus a quarter of their difference spread over the block. Captures run settled before they
// are heard, so both slots play what each capture plays alone.
class FactorySweep : public ::testing::TestWithParam<int>
{
};

TEST_P (FactorySweep, TheRigPlayerSweepsThePacksGainWithoutAClick)
{
    const auto list = factoryDevices();
    ASSERT_EQ (list.size(), 3);
    const auto& d = list.getReference (GetParam());
    SCOPED_TRACE (d.label());

    const auto bass = factory::toFloat (factory::pluckedNotes (3.0, -24.0, -6.0, 77));
    const std::size_t warm = 36000; // the first 0.75 s play at a fixed gain while loads land
    const int warmBlocks = (int) (warm / block), blocks = (int) (bass.size() / block);

    std::vector<std::vector<float>> alone;
    for (const double g : { 0.0, 5.0, 10.0, 15.0, 20.0 })
        alone.push_back (play (d, bass, [g] (int) { return g; }));
    const auto swept = play (d, bass, [&] (int b) {
        return b < warmBlocks ? 0.0 : 20.0 * std::min (1.0, (double) (b - warmBlocks) / (double) (blocks - warmBlocks - 40));
    });

    double fastest = 0.0, apart = 0.0, largest = 0.0;
    for (std::size_t i = warm; i < swept.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (swept[i])) << i;
        for (std::size_t k = 0; k < alone.size(); ++k)
        {
            fastest = std::max (fastest, (double) std::abs (alone[k][i] - alone[k][i - 1]));
            if (k > 0)
                apart = std::max (apart, (double) std::abs (alone[k][i] - alone[k - 1][i]));
        }
        largest = std::max (largest, (double) std::abs (swept[i] - swept[i - 1]));
    }
    std::printf ("%s: largest step %.5f, bound %.5f\n", d.label().toRawUTF8(), largest, fastest + 0.25 * apart / block);
    EXPECT_GT (fastest, 0.0);
    EXPECT_LE (largest, fastest + 0.25 * apart / block + 1.0e-6);
}

INSTANTIATE_TEST_SUITE_P (FactoryPacks, FactorySweep, ::testing::Values (0, 1, 2));

//==============================================================================================
// Between and on the captured positions the rig as the product plays it (the player's two
// slots blended by the gain, the device's own clean path at its default) follows the circuit
// at that gain: ESR below 0.03 on the held-out bass line, once its level is taken out (the
// product's level compensation sets the level on purpose).
struct GainCase
{
    int device = 0;
    double knob = 0.0;
};

void PrintTo (const GainCase& c, std::ostream* out) { *out << "device " << c.device << " at gain " << c.knob; }

class FactoryBetween : public ::testing::TestWithParam<GainCase>
{
};

TEST_P (FactoryBetween, TheRigFollowsTheCircuitAtThatGain)
{
    const auto list = factoryDevices();
    ASSERT_EQ (list.size(), 3);
    const auto& d = list.getReference (GetParam().device);
    const auto& spec = factory::factoryDevices()[(std::size_t) GetParam().device];
    ASSERT_EQ (d.label(), juce::String (spec.label));
    const double knob = GetParam().knob;

    // The first 6 s of the line, after a second of rest while the loads land and settle.
    auto line = factory::heldOutSignal();
    line.resize (6 * 48000);
    factory::Signal input (48000, 0.0);
    input.insert (input.end(), line.begin(), line.end());
    const auto played = play (d, factory::toFloat (input), [&] (int) { return knob * spec.gainSweep / 10.0; });
    const auto circuit = factory::renderBlended (spec, knob, input);

    double cross = 0.0, power = 0.0;
    for (std::size_t i = 48000; i < played.size(); ++i)
    {
        cross += (double) played[i] * circuit[i];
        power += (double) played[i] * (double) played[i];
    }
    ASSERT_GT (power, 0.0);
    const double level = cross / power;
    EXPECT_GT (level, 0.0); // the same polarity as the circuit
    double error = 0.0, energy = 0.0;
    for (std::size_t i = 48000; i < played.size(); ++i)
    {
        const double e = level * (double) played[i] - circuit[i];
        error += e * e;
        energy += circuit[i] * circuit[i];
    }
    const double figure = error / energy;
    std::printf ("%s at gain %.1f: ESR %.5f\n", d.label().toRawUTF8(), knob, figure);
    EXPECT_LT (figure, 0.03);
}

std::vector<GainCase> gainCases()
{
    std::vector<GainCase> cases;
    for (int d = 0; d < 3; ++d)
        for (double knob : { 2.5, 6.0, 8.5 })
            cases.push_back ({ d, knob });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (FactoryPacks, FactoryBetween, ::testing::ValuesIn (gainCases()),
                          [] (const ::testing::TestParamInfo<GainCase>& shown) {
                              return "device_" + std::to_string (shown.param.device) + "_gain_"
                                     + std::to_string ((int) std::lround (10.0 * shown.param.knob));
                          });

//==============================================================================================
// The layout's default device is found by the DIRT channel's capture id among the aliases;
// the processor's reset default by the shown name "Brackenfold Crunch 88". With the built
// folder as the factory folder both are the DIRT pack.
TEST (FactoryProcessor, TheLayoutAndTheDefaultDeviceBothPickTheDirtPack)
{
    ASSERT_TRUE (builtfactory::install());

    auto processor = qdtest::ProcessorHarness::create();
    const auto& devices = processor->capturedBlock.devices;
    ASSERT_EQ (devices.size(), 3);

    auto* parameter = processor->parameters.getParameter ("preamp_device");
    ASSERT_NE (parameter, nullptr);
    const int layoutDefault = (int) std::lround (parameter->convertFrom0to1 (parameter->getDefaultValue()));
    ASSERT_TRUE (layoutDefault >= 0 && layoutDefault < devices.size());
    EXPECT_EQ (devices.getReference (layoutDefault).alias, juce::String ("vadadu-bass-dirt-e9d4"));
    EXPECT_EQ (processor->defaultDeviceIndex, layoutDefault);
    EXPECT_EQ (devices.getReference (processor->defaultDeviceIndex).label(), juce::String (defaultDeviceName));
}
} // namespace
} // namespace vantrellamp
