// The input picker in the holder, on the tests' threaded device type (four named inputs unless
// a test says otherwise, whose open set follows the device setup) and with the tests' probe
// processor, which records every input frame it is given. The probe is no amplifier, so its
// input side counts as "left" and the picker takes the mono choice. What the product's
// processor changes (input side, a stereo amplifier) is tested with the product.

#include "tests/appkit/InputListProbes.h"
#include "tests/harness/AllocationCounter.h"
#include "tests/standalone/FakeDevices.h"
#include "tests/standalone/Messages.h"
#include "tests/standalone/PickerTestSupport.h"
#include "tests/standalone/ProbeProcessor.h"

#include "standalonekit/Picker.h"
#include "standalone/StandalonePluginHolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace
{
using qdtest::CountingSettings;
using qdtest::ProbeProcessor;
using qdtest::ThreadedDeviceCounters;
using qdtest::ThreadedDeviceSettings;
using qdtest::ThreadedDeviceType;
using qdtest::describe;
using qdtest::eventually;
using vantrellamp::StandalonePluginHolder;
using vantrellamp::standaloneInputs::Picker;
using Choice = Picker::Choice;

// Each input side stores its choice under its own key with the device's name in it. The text
// counts inputs from 1, "3" for one input, "1+3" for a sum, "1/2" for a left and right pair, while
// Choice counts from 0: "3+4" reads as { 1, 2, 3 }, that is mode 1 with inputs 2 and 3.
const juce::String monoKey = "inputOf Probe Device";
const juce::String stereoKey = "inputOf Probe Device (STEREO)";

class PickerOnADevice : public ::testing::Test
{
protected:
    // The levels are static and outlive each picker, so without this a test would start from the
    // levels its predecessor left.
    void SetUp() override { Picker::levels.fill (0.0f); }

    void TearDown() override
    {
        // As in the program: the holder goes first, the picker at the shut-down clean-up.
        holder.reset();
        picker.reset();
        // The hook is static but captures this fixture. Left set, it would run for a later test's
        // probe with a dangling pointer.
        ProbeProcessor::atConstruction = nullptr;
    }

    // Makes the holder with the threaded device type and checks that a device is open, as
    // makePicker and the tests build on it. Stored settings and the device's signal have to be set
    // before this call.
    void makeHolder()
    {
        // The hook has to be in place before the holder is made, since the probe is built, and the
        // device opened, inside the holder's constructor.
        ProbeProcessor::atConstruction = [this] (StandalonePluginHolder& h)
        { h.deviceManager.addAudioDeviceType (std::make_unique<ThreadedDeviceType> (deviceSettings, counters)); };

        holder = std::make_unique<StandalonePluginHolder> (&settings, false);
        probe = qdtest::probeOf (*holder);
        ASSERT_NE (probe, nullptr);
        ASSERT_NE (holder->deviceManager.getCurrentAudioDevice(), nullptr);
    }

    // Needs makeHolder first. The checks matter because the tests call clickInput and addTo
    // without an object, so the picker has to be the registered instance.
    void makePicker()
    {
        picker = std::make_unique<Picker> (*holder);
        ASSERT_EQ (Picker::instance, picker.get());
        ASSERT_EQ (holder->inputPicker, picker.get());
    }

    // Waits until the holder's own muteInput flag has followed the value. Going on at once could
    // let the picker hear muted blocks, which are zeros.
    void unmute()
    {
        holder->getMuteInputValue() = false;
        ASSERT_TRUE (eventually ([this] { return ! holder->muteInput.load(); }));
    }

    // Counts from the present number of blocks, since the device has been running since
    // makeHolder: with 10 seen and 5 more wanted it waits for 15. Tests use it to be sure that a
    // running picker has been given input.
    bool blocksKeepComing (int more = 5)
    {
        const auto seen = counters.blocks.load();
        return eventually ([&] { return counters.blocks.load() >= seen + more; });
    }

    // Declared before the holder and the picker, so the settings and counters are destroyed after
    // them.
    CountingSettings settings;
    ThreadedDeviceSettings deviceSettings;
    ThreadedDeviceCounters counters;
    std::unique_ptr<StandalonePluginHolder> holder;
    std::unique_ptr<Picker> picker;
    // Points into the holder, which owns the processor, so it dangles once the holder is reset.
    ProbeProcessor* probe = nullptr;
};

// No keys are stored for the device here, which is what makes it new to the picker. The other
// tests that store both keys get a device already seen.
TEST_F (PickerOnADevice, FirstSightOfADeviceSavesItsDefaultsAndSwitchesAllOfItsInputsOn)
{
    makeHolder();
    ASSERT_EQ (qdtest::activeInputsOf (holder->deviceManager), 0b11u) << "the processor's two inputs to begin with";
    const auto opens = counters.opens.load();

    makePicker();

    EXPECT_EQ (settings.getValue (monoKey), "1") << "input side \"left\"";
    EXPECT_EQ (settings.getValue (stereoKey), "1/2");
    EXPECT_EQ (qdtest::activeInputsOf (holder->deviceManager), 0b1111u);
    EXPECT_EQ (counters.opens.load(), opens + 1) << "one restart with every input on";
    EXPECT_EQ (settings.writesOf ("audioSetup"), 1) << "the device state saved once";
    EXPECT_TRUE (settings.getValue ("audioSetup").contains ("audioDeviceInChans=\"1111\""));
    EXPECT_EQ (picker->deviceName, "Probe Device");
    EXPECT_EQ (picker->numInputs, 4);
    EXPECT_EQ (describe (picker->applied), describe ({ 0, 0, 0 }));
    EXPECT_EQ (picker->router.routing.load(), 0u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (picker->router.inputSlot (i), i) << "prepared with the restarted device's inputs";

    // A tick called by hand shows that the first sight is not repeated: the open count and the
    // number of writes stay as they were.
    picker->timerCallback();
    EXPECT_EQ (picker->activeMask, 0b1111u);
    EXPECT_EQ (counters.opens.load(), opens + 1) << "seen once: no more restarts";
    EXPECT_EQ (settings.writesOf (monoKey), 1);
}

// Only inputs 1 and 2 are open at first, so the stored "3+4" stays in monoChoice as { 1, 2, 3 }
// while { 1, 0, 1 } is what is applied. Keeping the two apart lets the stored choice return later.
TEST_F (PickerOnADevice, AStoredChoiceIsFittedWhileItsInputsAreOffAndComesBackWithThem)
{
    settings.setValue (monoKey, "3+4");
    settings.setValue (stereoKey, "2/4");
    makeHolder();
    const auto opens = counters.opens.load();

    makePicker();

    EXPECT_EQ (counters.opens.load(), opens) << "a device seen before keeps its inputs";
    EXPECT_EQ (describe (picker->monoChoice), describe ({ 1, 2, 3 }));
    EXPECT_EQ (describe (picker->stereoChoice), describe ({ 2, 1, 3 }));
    EXPECT_EQ (describe (picker->applied), describe ({ 1, 0, 1 })) << "the sum on the two open inputs";
    EXPECT_EQ (settings.getValue (monoKey), "3+4") << "the fitted choice is not saved";

    auto setup = holder->deviceManager.getAudioDeviceSetup();
    // With the default flag left on, the device manager would put its own default channels in
    // place of the four bits set below.
    setup.useDefaultInputChannels = false;
    setup.inputChannels.setRange (0, 4, true);
    ASSERT_EQ (holder->deviceManager.setAudioDeviceSetup (setup, true), juce::String());
    // The tick lets the picker see the new open set now, without waiting for its timer.
    picker->timerCallback();

    EXPECT_EQ (describe (picker->applied), describe ({ 1, 2, 3 }));
    EXPECT_EQ (picker->router.routing.load(), vantrellamp::standaloneInputs::choiceWord ({ 1, 2, 3 }));
}

// Walks through the click rules with all four inputs open, so that no click has to restart the
// device.
TEST_F (PickerOnADevice, ClicksOnAMonoAmplifier)
{
    makeHolder();
    makePicker(); // all four inputs on

    // The texts "from" and "stored" count inputs from 1, "input" and "applied" from 0. A click on
    // input 1 is therefore a click on what the texts call 2.
    struct Case
    {
        const char* name;
        const char* from;
        int input;
        bool shift;
        const char* stored;
        Choice applied;
    };
    // For example, from "4" a Shift-click on input 1 joins inputs 3 and 1, and sorting them gives
    // { 1, 1, 3 }, stored as "2+4". In a single choice the last number stays 0.
    const Case cases[] = {
        { "a click selects that input alone", "1", 2, false, "3", { 0, 2, 0 } },
        { "a click on one of a pair selects it alone", "1+3", 0, false, "1", { 0, 0, 0 } },
        { "Shift-click adds a second input", "1", 2, true, "1+3", { 1, 0, 2 } },
        { "Shift-click keeps the smaller input first", "4", 1, true, "2+4", { 1, 1, 3 } },
        { "Shift-click on the first input selects it alone", "2", 1, true, "2", { 0, 1, 0 } },
        { "Shift-click on a pair's first input selects it alone", "2+4", 1, true, "2", { 0, 1, 0 } },
        { "Shift-click on a pair's second input pairs it with the first", "2+4", 3, true, "2+4", { 1, 1, 3 } },
        { "Shift-click on a pair replaces its second input", "1+2", 3, true, "1+4", { 1, 0, 3 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The starting choice is written straight into the picker, so no case depends on the
        // result of the one before. Each "from" text must parse, as the result is dereferenced.
        picker->monoChoice = *vantrellamp::standaloneInputs::parseChoice (c.from);
        picker->syncDevice();

        Picker::clickInput (c.input, c.shift ? juce::ModifierKeys::shiftModifier : 0);

        EXPECT_EQ (settings.getValue (monoKey), c.stored);
        EXPECT_EQ (describe (picker->applied), describe (c.applied));
        EXPECT_EQ (picker->router.routing.load(), vantrellamp::standaloneInputs::choiceWord (c.applied)) << "applied at once";
    }

    const auto stored = settings.getValue (monoKey);
    // Four inputs have indices 0 to 3, so 4 and -1 are the nearest values outside on either side.
    Picker::clickInput (4, {});
    Picker::clickInput (-1, {});
    EXPECT_EQ (settings.getValue (monoKey), stored) << "inputs outside the device do nothing";
}

// Both keys are stored, so the picker leaves the device with its two inputs and input 3 is still
// closed when it is clicked.
TEST_F (PickerOnADevice, AClickOnAnInputThatIsOffSwitchesItOnAndSelectsIt)
{
    settings.setValue (monoKey, "1");
    settings.setValue (stereoKey, "1/2");
    makeHolder();
    makePicker();
    ASSERT_EQ (picker->activeMask, 0b11u);
    const auto opens = counters.opens.load();
    const auto saves = settings.writesOf ("audioSetup");

    Picker::clickInput (3, {});

    EXPECT_EQ (counters.opens.load(), opens + 1) << "the device restarts with the input on";
    // Bits 0, 1 and 3: only the clicked input is added, and input 2 stays closed.
    EXPECT_EQ (qdtest::activeInputsOf (holder->deviceManager), 0b1011u);
    EXPECT_EQ (settings.writesOf ("audioSetup"), saves + 1);
    EXPECT_TRUE (settings.getValue ("audioSetup").contains ("audioDeviceInChans=\"1011\""));
    EXPECT_EQ (settings.getValue (monoKey), "4") << "saved at once";
    EXPECT_EQ (describe (picker->applied), describe ({ 0, 3, 0 }));
    // The device hands over its open inputs packed together, so inputs 0, 1 and 3 arrive in slots
    // 0, 1 and 2. A slot equals the input's number only when no lower input is closed.
    EXPECT_EQ (picker->router.inputSlot (3), 2) << "the picker was prepared with the restarted device";
}

TEST_F (PickerOnADevice, DisplayedLevelsFallByFifteenPercentATickOnSilence)
{
    makeHolder(); // muted: the picker hears zeros
    makePicker();
    picker->stopTimer(); // ticks come from the test alone
    // Blocks from after the picker came in make the silence something it has measured.
    ASSERT_TRUE (blocksKeepComing());

    Picker::levels[0] = 1.0f;
    Picker::levels[3] = 0.5f;
    Picker::levels[10] = 0.7f; // beyond the device's inputs
    float expected0 = 1.0f, expected3 = 0.5f;
    // Level 0 goes 1.0, 0.85, 0.7225 and so on. A tick from the running timer would add a step and
    // break the comparison.
    for (int tick = 0; tick < 5; ++tick)
    {
        picker->timerCallback();
        expected0 *= 0.85f;
        expected3 *= 0.85f;
        EXPECT_FLOAT_EQ (Picker::levels[0], expected0) << "tick " << tick;
        EXPECT_FLOAT_EQ (Picker::levels[3], expected3) << "tick " << tick;
    }
    EXPECT_FLOAT_EQ (Picker::levels[10], 0.7f);
}

TEST_F (PickerOnADevice, ADeviceInputsPeakShowsWithinOneTick)
{
    // Input 2 is mostly 0.125 with -0.5 on one frame in seven, so a meter that looked only at
    // positive samples would show 0.125 instead of 0.5.
    deviceSettings.signal = [] (int input, std::int64_t frame)
    {
        if (input == 2)
            return frame % 7 == 3 ? -0.5f : 0.125f;
        return input == 0 ? 0.25f : 0.0f;
    };
    makeHolder();
    unmute();
    makePicker();
    picker->stopTimer();
    ASSERT_TRUE (blocksKeepComing());

    // The levels were zeroed in SetUp, so after a single tick they can only come from the new
    // peaks, not from a fall.
    picker->timerCallback();

    EXPECT_FLOAT_EQ (Picker::levels[0], 0.25f);
    EXPECT_FLOAT_EQ (Picker::levels[1], 0.0f);
    EXPECT_FLOAT_EQ (Picker::levels[2], 0.5f) << "the largest magnitude, negative as it is";
    EXPECT_FLOAT_EQ (Picker::levels[3], 0.0f);
}

// Device input c at frame n: a level of its own with a slow triangle on it (0.1 per 1000
// frames), continuous from block to block.
float inputSignal (int input, std::int64_t frame)
{
    const auto phase = (int) (frame % 1000);
    // The triangle climbs to 0.05 at frame 500 and is back at 0 at frame 1000. Input 0 thus stays
    // within 0.125 to 0.175 and input 1 within 0.25 to 0.3, so the ranges never meet, and at each
    // frame the two differ by 0.125.
    return 0.125f * (float) (input + 1) + 1.0e-4f * (float) (phase < 500 ? phase : 1000 - phase);
}

// Clicks while the device runs, then closes it and searches the recorded history for the places
// where the input changed. As history frame n is device frame n, each sample can be compared with
// inputSignal directly.
TEST_F (PickerOnADevice, TheChosenInputsFeedTheProcessorAndAChangeRampsOver20Ms)
{
    // Stored keys keep the picker from restarting the device, and both clicked inputs are already
    // open. A restart would prepare the probe again and set the history back to frame 0.
    settings.setValue (monoKey, "1");
    settings.setValue (stereoKey, "1/2");
    deviceSettings.signal = inputSignal;
    makeHolder();
    unmute();
    makePicker();

    // Frames from a few blocks after the picker came in; the history counts from the device's start.
    const auto framesPast = [this] (int frames) { return eventually ([this, frames] { return probe->historyFrames.load() > frames; }); };
    const int start = probe->historyFrames.load() + 1024;
    // 12000 frames are 250 ms at 48 kHz, far longer than a ramp, so each choice has settled before
    // the next click.
    ASSERT_TRUE (framesPast (start + 12000));
    // Read before the click, so the change cannot begin at an earlier frame than this.
    const int secondClick = probe->historyFrames.load();
    Picker::clickInput (1, {});
    ASSERT_EQ (settings.getValue (monoKey), "2");
    ASSERT_TRUE (framesPast (secondClick + 12000));
    const int sumClick = probe->historyFrames.load();
    Picker::clickInput (0, juce::ModifierKeys::shiftModifier);
    ASSERT_EQ (settings.getValue (monoKey), "1+2");
    ASSERT_TRUE (framesPast (sumClick + 12000));
    // Stops the recording, so the history can be read without the device thread writing to it.
    holder->deviceManager.closeAudioDevice();
    ASSERT_EQ (counters.allocations.load(), 0) << "allocations inside the device callback";

    const int frames = probe->historyFrames.load();
    ASSERT_LT (frames, ProbeProcessor::historyCapacity) << "the history holds every frame since the start";
    const auto* left = probe->history.getReadPointer (0);
    const auto* right = probe->history.getReadPointer (1);
    const auto one = [] (std::int64_t n) { return inputSignal (0, n); };
    const auto two = [] (std::int64_t n) { return inputSignal (1, n); };
    const auto half = [] (std::int64_t n) { return 0.5f * inputSignal (0, n) + 0.5f * inputSignal (1, n); };

    // Where the processor's input leaves one choice, and where it has reached the next.
    const auto leaves = [&] (int from, auto&& was)
    {
        for (int n = from; n < frames; ++n)
            if (std::abs (left[n] - was (n)) > 1.0e-6f)
                return n;
        return frames;
    };
    // Compares exactly, so the ramp counts as finished only when the gains have landed on their
    // targets and not merely come near.
    const auto settles = [&] (int from, auto&& now)
    {
        for (int n = from; n < frames; ++n)
            if (left[n] == now (n))
                return n;
        return frames;
    };

    // The searches run in order, each from where the last one ended. Looking for the end of input
    // 2 from the start would stop at once, as input 1 is playing there.
    const int rampStart = leaves (start, one);
    const int rampEnd = settles (rampStart, two);
    ASSERT_GE (rampStart, secondClick) << "input 1 alone until the first click";
    ASSERT_LT (rampStart, secondClick + 2048) << "the click's change comes within a few blocks";
    EXPECT_NEAR (rampEnd - rampStart, 960, 2) << "20 ms at 48 kHz";

    const int sumStart = leaves (rampEnd, two);
    const int sumEnd = settles (sumStart, half);
    ASSERT_GE (sumStart, sumClick);
    ASSERT_LT (sumStart, sumClick + 2048);
    // Input 1 goes from 0 to 0.5 and input 2 from 1 to 0.5. At 1/960 a frame, each takes 480
    // frames.
    EXPECT_NEAR (sumEnd - sumStart, 480, 2) << "half the gain moves in half the time";
    for (int n = rampEnd; n < sumStart; ++n)
        ASSERT_EQ (left[n], two (n)) << "the processor's input is the device's second input, frame " << n;
    for (int n = sumEnd; n < frames; ++n)
        ASSERT_NEAR (left[n], half (n), 1.0e-6f) << "half of each input, frame " << n;

    // No click: from one frame to the next the input moves by no more than the ramp's share of
    // the two inputs' difference plus the signal's own slope.
    const float bound = (0.125f / 960.0f + 1.0e-4f) * 1.01f;
    for (int n = start + 1; n < frames; ++n)
    {
        ASSERT_LE (std::abs (left[n] - left[n - 1]), bound) << "frame " << n;
        ASSERT_EQ (left[n], right[n]) << "a mono choice feeds both amplifier channels, frame " << n;
    }
}

TEST_F (PickerOnADevice, TheMenuHoldsTheInputListAndTheHintAndAClickOnTheListPicks)
{
    // The stored setup opens all four inputs from the start, so "1+3" is applied as it is.
    settings.setValue ("audioSetup", qdtest::probeDeviceSetup ("1111"));
    settings.setValue (monoKey, "1+3");
    settings.setValue (stereoKey, "1/2");
    makeHolder();
    makePicker();
    // A tick would lower the levels set below, and the painted list would no longer match the
    // expected picture.
    picker->stopTimer();
    Picker::levels = {};
    Picker::levels[0] = 0.5f;
    Picker::levels[3] = 0.9f;

    juce::PopupMenu menu;
    Picker::addTo (menu);

    ASSERT_EQ (menu.getNumItems(), 2);
    juce::PopupMenu::MenuItemIterator items (menu);
    ASSERT_TRUE (items.next());
    const auto& listItem = items.getItem();
    EXPECT_EQ (listItem.itemID, 0x7F000000);
    EXPECT_EQ (listItem.subMenu, nullptr);
    EXPECT_TRUE (listItem.text.isEmpty());
    auto* holderItem = dynamic_cast<Picker::ListItem*> (listItem.customComponent.get());
    ASSERT_NE (holderItem, nullptr);
    EXPECT_FALSE (holderItem->isTriggeredAutomatically()) << "clicks on the list keep the menu open";
    auto& list = holderItem->list();
    int idealWidth = 0, idealHeight = 0;
    holderItem->getIdealSize (idealWidth, idealHeight);
    EXPECT_EQ (idealWidth, list.getWidth());
    EXPECT_EQ (idealHeight, list.getHeight());
    // Given more width than it asked for, the item must still keep the list in its top left
    // corner.
    holderItem->setBounds (0, 0, idealWidth + 40, idealHeight);
    EXPECT_EQ (list.getPosition(), juce::Point<int> (0, 0));
    EXPECT_EQ (list.cellCount(), 4);

    ASSERT_TRUE (items.next());
    const auto& hint = items.getItem();
    EXPECT_EQ (hint.itemID, 0x7F000001);
    EXPECT_FALSE (hint.isEnabled);
    EXPECT_FALSE (hint.isTicked);
    EXPECT_EQ (hint.text, "Shift-click adds a second input: the two together, which combs a DI with a mic");
    EXPECT_FALSE (items.next());

    // The list paints as one told the expected answers: the device's name, inputs 1 and 3
    // chosen and hinted "+", the displayed levels.
    EXPECT_TRUE (qdtest::samePicture (qdtest::paintedList (list),
                                      qdtest::expectedListPicture ("Probe Device", 4, { 0, 2 }, { { 0, "+" }, { 2, "+" } })));

    const auto now = juce::Time::getCurrentTime();
    const auto at = list.cellArea (3).getCentre().toFloat();
    // The event goes straight to the list, without a menu on screen. Its empty modifiers make it a
    // plain click, so input 3 replaces the pair instead of joining it.
    list.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                      &list, &list, now, at, now, 1, false));

    EXPECT_EQ (settings.getValue (monoKey), "4");
    EXPECT_EQ (describe (picker->applied), describe ({ 0, 3, 0 }));
    EXPECT_TRUE (qdtest::samePicture (qdtest::paintedList (list), qdtest::expectedListPicture ("Probe Device", 4, { 3 }, {})))
        << "the list shows the new choice";
}

TEST_F (PickerOnADevice, WithoutADeviceThePickerHasNoInputsAndKeepsItsChoice)
{
    settings.setValue (monoKey, "2");
    settings.setValue (stereoKey, "1/2");
    makeHolder();
    makePicker();
    ASSERT_EQ (describe (picker->applied), describe ({ 0, 1, 0 }));

    // With no inputs left there is nothing to fit the choice to, so the applied choice must stay
    // for the device's return.
    holder->deviceManager.closeAudioDevice();
    picker->timerCallback();

    EXPECT_EQ (picker->numInputs, 0);
    EXPECT_EQ (describe (picker->applied), describe ({ 0, 1, 0 }));
    EXPECT_EQ (picker->router.routing.load(), vantrellamp::standaloneInputs::choiceWord ({ 0, 1, 0 }));

    holder.reset();
    picker->timerCallback();
    EXPECT_EQ (picker->numInputs, 0) << "the picker outlives the holder";
    // Has no expectation of its own: the call only has to return although the holder is gone.
    Picker::clickInput (0, {});
}

//==============================================================================
// The device callbacks called directly, with a device of the test's own whose inputs are all open.
class PickerCallbacks : public ::testing::Test
{
protected:
    // The device type is one for tests without a device, and the timer is stopped, so the test
    // itself decides when the callbacks and ticks run.
    void SetUp() override
    {
        ProbeProcessor::atConstruction = [] (StandalonePluginHolder& h)
        { h.deviceManager.addAudioDeviceType (std::make_unique<qdtest::NoDeviceType>()); };
        holder = std::make_unique<StandalonePluginHolder> (&settings, false);
        picker = std::make_unique<Picker> (*holder);
        picker->stopTimer();
    }

    void TearDown() override
    {
        holder.reset();
        picker.reset();
        ProbeProcessor::atConstruction = nullptr;
    }

    juce::PropertySet settings;
    std::unique_ptr<StandalonePluginHolder> holder;
    std::unique_ptr<Picker> picker;
};

TEST_F (PickerCallbacks, ProcessAllocatesNothingDuringRamps)
{
    holder->muteInput = false;
    // Goes from as many inputs as the processor has up to 64.
    for (const int inputs : { 2, 8, 64 })
    {
        SCOPED_TRACE (inputs);
        qdtest::FakeDevice device (inputs, 2, 256);
        qdtest::DeviceBlock block (inputs, 2, 256);
        holder->audioDeviceAboutToStart (&device);
        const juce::AudioIODeviceCallbackContext context {};
        // A sum of the first and last input, one input alone, and a pair with the last input on
        // the left. For 8 inputs these are { 1, 0, 7 }, { 0, 4, 0 } and { 2, 7, 0 }, all within
        // range.
        const std::uint32_t words[] = { vantrellamp::standaloneInputs::choiceWord ({ 1, 0, inputs - 1 }),
                                        vantrellamp::standaloneInputs::choiceWord ({ 0, inputs / 2, 0 }),
                                        vantrellamp::standaloneInputs::choiceWord ({ 2, inputs - 1, 0 }) };
        float left[256], right[256];
        float* const processorInputs[] = { left, right };

        // Run before counting starts, so what the first blocks may allocate once is not charged to
        // the picker.
        for (int i = 0; i < 4; ++i) // the player's first blocks
            holder->audioDeviceIOCallbackWithContext (block.inPointers.data(), inputs, block.outPointers.data(), 2, 256, context);

        std::int64_t inProcess = 0, inCallback = 0;
        for (int i = 0; i < 30; ++i)
        {
            // A new choice each round starts a new ramp, and 30 rounds use each of the three
            // choices ten times.
            picker->router.routing.store (words[i % 3]);
            {
                // The inner block ends this scope before the next one opens, which keeps the two
                // counts apart.
                const qdtest::AllocationScope scope;
                picker->process (block.inPointers.data(), inputs, processorInputs, 2, 256);
                inProcess += scope.count();
            }
            const qdtest::AllocationScope scope;
            holder->audioDeviceIOCallbackWithContext (block.inPointers.data(), inputs, block.outPointers.data(), 2, 256, context);
            inCallback += scope.count();
        }
        EXPECT_EQ (inProcess, 0) << "the picker's process";
        EXPECT_EQ (inCallback, 0) << "the holder's callback with the picker";
        // Without this check, zero allocations could also come from a routing that had stopped
        // moving.
        EXPECT_GT (picker->router.rampSamplesLeft(), 0) << "measured during a ramp";
        // The device and its buffers end with this pass of the loop, so the holder has to be
        // stopped first.
        holder->audioDeviceStopped();
    }
}
} // namespace
