// The input picker with the product's processor, whose input side picks the defaults for a
// device seen for the first time, and with a processor of a guitar chain set to "Stereo", the
// one way to a stereo amplifier (the product runs the bass chain with two inputs, so its own
// picker always takes the mono choice). The holder's device manager gets the tests' threaded
// device type (four inputs) once the holder is built, and switches to it.

#include "tests/harness/AllocationCounter.h"
#include "tests/standalone/FakeDevices.h"
#include "tests/standalone/PickerTestSupport.h"

#include "processor/AmpProcessor.h"
#include "standalonekit/Picker.h"
#include "standalone/StandalonePluginHolder.h"
#include "targets/product/QuillmereDaviProduct.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using qdtest::describe;
using vantrellamp::AmpProcessor;
using vantrellamp::Product;
using vantrellamp::StandalonePluginHolder;
using vantrellamp::standaloneInputs::Picker;
using Choice = Picker::Choice;

// These tests run a real picker against a holder and check what it stores, applies, routes and
// shows in the menu. Two of them set up the open inputs first and build the picker on the finished
// holder, since its defaults depend on the inputs open at that moment and on the processor's input
// side. The last one works without a device and calls the holder's audio callbacks by hand, to
// count allocations while the routing changes. Mono and stereo choices are stored under separate
// keys, so a click on a stereo amplifier leaves the mono choice alone.
const juce::String monoKey = "inputOf Probe Device";
const juce::String stereoKey = "inputOf Probe Device (STEREO)";

const Product& guitarProduct()
{
    // Built once and kept until the program ends, so the reference stays valid for every processor
    // made from it.
    static const Product guitar = []
    {
        Product p = vantrellamp::quillmereDaviProduct;
        p.code = "TestGuitarPicker";
        p.chainKind = 0;
        p.makeEngine = nullptr;
        return p;
    }();
    return guitar;
}

class PickerWithTheProduct : public ::testing::Test
{
protected:
    // The levels are static, so values left by one test would otherwise carry over into the next.
    void SetUp() override { Picker::levels.fill (0.0f); }

    void TearDown() override
    {
        // Members are destroyed in reverse order of declaration, which would take the picker away
        // before the holder that calls it. The explicit resets turn that order round.
        holder.reset();
        picker.reset();
    }

    // The holder on the probe device with the given inputs open, its processor a stereo guitar
    // amplifier when asked, with the given input side (0 left, 1 right, 2 both).
    void makeHolder (std::uint64_t openInputs, bool stereoAmplifier, int side)
    {
        holder = std::make_unique<StandalonePluginHolder> (&settings, false);
        if (stereoAmplifier)
        {
            // The assignment destroys the processor the holder made, so playing stops before the
            // swap and starts again once the stereo mode is set.
            holder->stopPlaying();
            holder->processor = std::make_unique<AmpProcessor> (guitarProduct());
            auto* mode = amp().parameters.getParameter ("stereo_mode");
            ASSERT_NE (mode, nullptr);
            // The host-facing setter takes a normalised value, so the plain value 1 is converted
            // first.
            mode->setValueNotifyingHost (mode->convertTo0to1 (1.0f));
            holder->startPlaying();
        }
        // Set after the possible swap, because a value given to the first processor would be lost
        // with it.
        amp().inputChoice = side;

        auto& manager = holder->deviceManager;
        manager.addAudioDeviceType (std::make_unique<qdtest::ThreadedDeviceType> (deviceSettings, counters));
        manager.setCurrentAudioDeviceType (qdtest::ThreadedDeviceType::typeName, true);
        ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
        openOnly (openInputs);
    }

    void openOnly (std::uint64_t inputs)
    {
        auto setup = holder->deviceManager.getAudioDeviceSetup();
        // With the default flag left on, the device manager would choose the channels itself and
        // ignore the bits set below. For inputs = 0b1010 those are bits 1 and 3, which the stored
        // texts call 2 and 4.
        setup.useDefaultInputChannels = false;
        setup.inputChannels.clear();
        for (int i = 0; i < 64; ++i)
            if (((inputs >> i) & 1u) != 0)
                setup.inputChannels.setBit (i);
        // The manager returns an error text, empty on success. The next check confirms that the
        // device really runs with the inputs asked for.
        ASSERT_EQ (holder->deviceManager.setAudioDeviceSetup (setup, true), juce::String());
        ASSERT_EQ (qdtest::activeInputsOf (holder->deviceManager), inputs);
    }

    // Looked up on each call, because makeHolder can replace the processor and leave an earlier
    // reference dangling.
    AmpProcessor& amp() { return *dynamic_cast<AmpProcessor*> (holder->processor.get()); }

    // Declared ahead of the holder, which gets a pointer to the settings, so that they outlive it.
    qdtest::CountingSettings settings;
    qdtest::ThreadedDeviceSettings deviceSettings;
    qdtest::ThreadedDeviceCounters counters;
    std::unique_ptr<StandalonePluginHolder> holder;
    std::unique_ptr<Picker> picker;
};

TEST_F (PickerWithTheProduct, FirstSightDefaultsFollowTheInputSide)
{
    struct Case
    {
        const char* name;
        int side;
        std::uint64_t open;
        bool stereoAmplifier;
        const char* mono;
        const char* stereo;
        Choice applied;
        std::map<int, juce::String> hints;
    };
    // Defaults come from the inputs open before the picker switches all of them on: with 0b1010
    // open, side right takes the second open one, index 3, stored as "4". With a single input
    // open, the stereo pair repeats it as "1/1". Both texts are stored in every row, but the
    // amplifier decides which one is applied.
    const Case cases[] = {
        { "side left", 0, 0b11, false, "1", "1/2", { 0, 0, 0 }, {} },
        { "side right", 1, 0b11, false, "2", "1/2", { 0, 1, 0 }, {} },
        { "side both", 2, 0b11, false, "1+2", "1/2", { 1, 0, 1 }, { { 0, "+" }, { 1, "+" } } },
        { "side right, inputs 2 and 4 open", 1, 0b1010, false, "4", "2/4", { 0, 3, 0 }, {} },
        { "side both, only the first input open", 2, 0b1, false, "1", "1/1", { 0, 0, 0 }, {} },
        { "a stereo amplifier, only the first input open", 0, 0b1, true, "1", "1/1", { 2, 0, 0 }, { { 0, "LR" } } },
        { "a stereo amplifier, two inputs open", 2, 0b11, true, "1+2", "1/2", { 2, 0, 1 }, { { 0, "L" }, { 1, "R" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A choice stored by the previous row would make the device a known one, and no defaults
        // would be picked.
        settings.clear();
        makeHolder (c.open, c.stereoAmplifier, c.side);
        // Counted after makeHolder, which opens the device itself, so the checks below see only
        // the one reopening and the one save the picker causes.
        const auto opens = counters.opens.load();
        const auto saves = settings.writesOf ("audioSetup");

        picker = std::make_unique<Picker> (*holder);

        EXPECT_EQ (settings.getValue (monoKey), c.mono);
        EXPECT_EQ (settings.getValue (stereoKey), c.stereo);
        EXPECT_EQ (picker->stereoAmp, c.stereoAmplifier);
        EXPECT_EQ (describe (picker->applied), describe (c.applied));
        EXPECT_EQ (qdtest::activeInputsOf (holder->deviceManager), 0b1111u) << "every input switched on";
        EXPECT_EQ (counters.opens.load(), opens + 1);
        EXPECT_EQ (settings.writesOf ("audioSetup"), saves + 1);

        juce::PopupMenu menu;
        Picker::addTo (menu);
        auto* list = qdtest::inputListOf (menu);
        ASSERT_NE (list, nullptr);
        // A set, so the split { 2, 0, 0 } marks input 0 once. The second index of a single choice
        // means nothing and is left out.
        std::set<int> chosen { c.applied.first };
        if (c.applied.mode != 0)
            chosen.insert (c.applied.second);
        EXPECT_TRUE (qdtest::samePicture (qdtest::paintedList (*list), qdtest::expectedListPicture ("Probe Device", 4, chosen, c.hints)));
        EXPECT_EQ (qdtest::itemText (menu, Picker::hintItemId),
                   c.stereoAmplifier ? "Click: the left amp's input, Shift-click: the right one's"
                                     : "Shift-click adds a second input: the two together, which combs a DI with a mic");

        holder.reset();
        picker.reset();
    }
}

TEST_F (PickerWithTheProduct, ClicksOnAStereoAmplifierSetOneSideAndKeepTheOther)
{
    // With both choices stored beforehand the picker starts from these and not from first-sight
    // defaults.
    settings.setValue (monoKey, "1");
    settings.setValue (stereoKey, "1/2");
    makeHolder (0b1111, true, 0);
    picker = std::make_unique<Picker> (*holder);
    ASSERT_TRUE (picker->stereoAmp);

    struct Case
    {
        const char* name;
        const char* from;
        std::uint64_t open;
        int input;
        bool shift;
        const char* stored;
        Choice applied;
    };
    // A plain click replaces the first index and a Shift-click the second: from "1/2", clicking
    // index 2 gives "3/2". When only one input is open, the side not clicked cannot keep its
    // closed input, so both sides take the clicked one.
    const Case cases[] = {
        { "a click sets the left input and keeps the right", "1/2", 0b1111, 2, false, "3/2", { 2, 2, 1 } },
        { "Shift-click sets the right input and keeps the left", "1/2", 0b1111, 3, true, "1/4", { 2, 0, 3 } },
        { "a click on the right input feeds it to both sides", "1/2", 0b1111, 1, false, "2/2", { 2, 1, 1 } },
        { "Shift-click on the left input feeds it to both sides", "3/2", 0b1111, 2, true, "3/3", { 2, 2, 2 } },
        { "with one input open a click puts it on both sides", "1/2", 0b0100, 2, false, "3/3", { 2, 2, 2 } },
        { "with one input open Shift-click puts it on both sides too", "1/2", 0b0001, 0, true, "1/1", { 2, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (qdtest::activeInputsOf (holder->deviceManager) != c.open)
            openOnly (c.open);
        // Puts back the row's starting choice, which the previous click changed, and has the
        // picker apply it before the next click.
        picker->stereoChoice = *vantrellamp::standaloneInputs::parseChoice (c.from);
        picker->syncDevice();

        Picker::clickInput (c.input, c.shift ? juce::ModifierKeys::shiftModifier : 0);

        EXPECT_EQ (settings.getValue (stereoKey), c.stored);
        EXPECT_EQ (settings.getValue (monoKey), "1") << "the mono choice stays";
        EXPECT_EQ (describe (picker->applied), describe (c.applied));
        // The router must carry the same choice in packed form: { 2, 2, 1 } is 131072 + 512 + 1 =
        // 131585.
        EXPECT_EQ (picker->router.routing.load(), vantrellamp::standaloneInputs::choiceWord (c.applied));
    }
}

TEST_F (PickerWithTheProduct, TheWholeChainBehindThePickerAllocatesNothing)
{
    holder = std::make_unique<StandalonePluginHolder> (&settings, false);
    holder->deviceManager.addAudioDeviceType (std::make_unique<qdtest::NoDeviceType>());
    holder->deviceManager.setCurrentAudioDeviceType ("No Devices", true); // the test calls the callbacks itself
    ASSERT_EQ (holder->deviceManager.getCurrentAudioDevice(), nullptr);
    picker = std::make_unique<Picker> (*holder);
    // Without its timer the picker does nothing on its own between the callbacks, so the routing
    // stays as the test stores it.
    picker->stopTimer();
    holder->muteInput = false;
    const juce::AudioIODeviceCallbackContext context {};

    // 64 is the largest number of inputs a choice can address.
    for (const int inputs : { 2, 8, 64 })
    {
        SCOPED_TRACE (inputs);
        qdtest::FakeDevice device (inputs, 2, 256);
        qdtest::DeviceBlock block (inputs, 2, 256);
        holder->audioDeviceAboutToStart (&device);
        const auto run = [&] { holder->audioDeviceIOCallbackWithContext (block.inPointers.data(), inputs, block.outPointers.data(), 2, 256, context); };
        // Some blocks run before counting starts, so that one-time allocations of the first
        // callbacks are not held against the steady state.
        for (int i = 0; i < 8; ++i)
            run();

        const qdtest::AllocationScope scope;
        for (int i = 0; i < 40; ++i)
        {
            // Every block gets another mode and first input, so changing the routing is measured
            // too. With 8 inputs, i = 7 gives mode 1, first index 35 % 8 = 3 and second index 7.
            picker->router.routing.store (vantrellamp::standaloneInputs::choiceWord ({ (std::uint8_t) (i % 3), (i * 5) % inputs, inputs - 1 }));
            run();
        }
        EXPECT_EQ (scope.count(), 0);
        for (const auto& channel : block.out)
            for (const auto sample : channel)
                ASSERT_TRUE (std::isfinite (sample));
        // Ends the run before the device and its block go out of scope, and lets the next input
        // count start afresh.
        holder->audioDeviceStopped();
    }
}
} // namespace
