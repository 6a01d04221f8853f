/*
 * Exercises a whole processor through the calls a host makes: creation, bus layouts, programs,
 * saved state, audio blocks, the editor and destruction. Most tests take a processor from
 * ProcessorHarness, which also prepares it, drives its timer ticks and pumps the message queue.
 * Several tests depend on which thread makes a call, since saving and restoring state take a
 * different path away from the message thread. The teardown tests put slow jobs in the processor's
 * own pools and destroy it under them. Sitting inside the processor's namespace, the tests also
 * reach its pools, caches and update checker directly.
 */
#include "face/FactoryMissingEditor.h"
#include "tests/harness/AllocationCounter.h"
#include "tests/harness/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace vantrellamp
{
using qdtest::ProcessorHarness;

TEST (PluginFactory, GivesAnAlignedProcessorOfThisProduct)
{
    auto processor = ProcessorHarness::create();
    ASSERT_NE (processor, nullptr);
    // A plain malloc does not promise a 64-byte boundary, so the factory has to provide it.
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (processor.get()) % 64u, 0u);
    EXPECT_EQ (processor->getName(), "Quillmere Davi");
    EXPECT_FALSE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_TRUE (processor->hasEditor());
}

TEST (PluginFactory, BypassIsTheLastParameterAndTravelsInTheState)
{
    auto processor = ProcessorHarness::create();
    const auto& params = processor->getParameters();
    ASSERT_FALSE (params.isEmpty());
    EXPECT_EQ (params.getLast(), processor->getBypassParameter());

    // getBypassParameter returns the base class, which has no paramID.
    auto* bypass = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor->getBypassParameter());
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->paramID, "bypass");
    EXPECT_EQ (bypass->getName (100), "Bypass");
    EXPECT_EQ (bypass->getDefaultValue(), 0.0f);

    // A project saved while bypassed reopens bypassed, on the message thread and off it.
    bypass->setValueNotifyingHost (1.0f);
    juce::MemoryBlock bypassed;
    processor->getStateInformation (bypassed);
    // Each pass restores into a new processor whose bypass starts at 0, so a 1 can only have come
    // from the blob. The thread is joined before the check, and no messages are pumped in between.
    for (const bool fromHostThread : { false, true })
    {
        SCOPED_TRACE (fromHostThread ? "host thread" : "message thread");
        auto other = ProcessorHarness::create();
        if (fromHostThread)
            std::thread ([&] { other->setStateInformation (bypassed.getData(), (int) bypassed.getSize()); }).join();
        else
            other->setStateInformation (bypassed.getData(), (int) bypassed.getSize());
        EXPECT_EQ (other->getBypassParameter()->getValue(), 1.0f);
    }

    // Switching the bypass alone is a change of the saved state.
    bypass->setValueNotifyingHost (0.0f);
    juce::MemoryBlock playing;
    processor->getStateInformation (playing);
    // Only the bypass moved between the two saves, so differing blobs show that it is part of the
    // state.
    EXPECT_NE (playing, bypassed);

    // A state written before the bypass was saved reopens playing, even into a bypassed instance.
    auto older = juce::AudioProcessor::getXmlFromBinary (bypassed.getData(), (int) bypassed.getSize());
    // The older form is made by taking the attribute out of a real blob; the assertion before the
    // removal makes sure there was one to take out.
    ASSERT_NE (older, nullptr);
    ASSERT_TRUE (older->hasAttribute ("bypass"));
    older->removeAttribute ("bypass");
    juce::MemoryBlock olderBlob;
    juce::AudioProcessor::copyXmlToBinary (*older, olderBlob);
    auto other = ProcessorHarness::create();
    // Bypassed first, so the 0 below has to come from the restore and not from the starting value.
    other->getBypassParameter()->setValueNotifyingHost (1.0f);
    other->setStateInformation (olderBlob.getData(), (int) olderBlob.getSize());
    EXPECT_EQ (other->getBypassParameter()->getValue(), 0.0f);
}

// One bus arrangement and whether the processor should take it. hasInputBus separates a layout
// with no input bus at all from one whose input bus is present but disabled.
struct LayoutCase
{
    const char* name;
    juce::AudioChannelSet input;
    juce::AudioChannelSet output;
    bool hasInputBus;
    bool accepted;
};

// Mono and stereo pass only when both sides match. Equality alone is not enough: three channels in
// and out, or both sides disabled, are equal and still refused.
TEST (BusLayouts, InputMonoOrStereoAndOutputEqualToIt)
{
    const LayoutCase cases[] = {
        { "mono/mono", juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), true, true },
        { "stereo/stereo", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), true, true },
        { "mono/stereo", juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), true, false },
        { "stereo/mono", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), true, false },
        { "three channels", juce::AudioChannelSet::createLCR(), juce::AudioChannelSet::createLCR(), true, false },
        { "no input bus", {}, juce::AudioChannelSet::stereo(), false, false },
        { "disabled input", juce::AudioChannelSet::disabled(), juce::AudioChannelSet::disabled(), true, false },
    };

    auto processor = ProcessorHarness::create();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioProcessor::BusesLayout layout;
        if (c.hasInputBus)
            layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor->checkBusesLayoutSupported (layout), c.accepted);
    }
}

TEST (HostOperations, TailIsEightSecondsOnSilence)
{
    auto processor = ProcessorHarness::create();
    EXPECT_DOUBLE_EQ (processor->getTailLengthSeconds(), 8.0);
}

TEST (HostOperations, OneProgramThatCannotBeChangedOrNamed)
{
    auto processor = ProcessorHarness::create();
    EXPECT_EQ (processor->getNumPrograms(), 1);
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    // 3 is out of range with a single program, so the current index must stay at 0.
    processor->setCurrentProgram (3);
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    // An index with no program gives an empty name rather than a failure.
    EXPECT_TRUE (processor->getProgramName (5).isEmpty());
    processor->changeProgramName (0, "mine");
    EXPECT_TRUE (processor->getProgramName (0).isEmpty());
}

TEST (HostOperations, DescriptionNamesTheDeliverableAndTheHost)
{
    // A processor made outside any wrapper is what the CLAP module sees.
    auto processor = ProcessorHarness::create();
    // Worked out from the running executable, so the expected text holds whatever the test program
    // is called.
    const auto host = juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileNameWithoutExtension();
    EXPECT_EQ (processor->hostDescription(), "Quillmere Davi  CLAP in " + host);
}

// This chain has neither drive nor phaser, and a stage that the chain lacks must also report
// itself inactive. The in and out stages are active without any switch being set here.
TEST (HostOperations, StageTableOnTheBassChain)
{
    auto processor = ProcessorHarness::create();
    for (int s = 0; s < stageCount; ++s)
    {
        SCOPED_TRACE (chainStages[(std::size_t) s].label);
        EXPECT_EQ (processor->chainHasStage (s), s != stage::drive && s != stage::phaser);
    }
    EXPECT_FALSE (processor->isStageActive (stage::drive));
    EXPECT_FALSE (processor->isStageActive (stage::phaser));
    EXPECT_TRUE (processor->isStageActive (stage::in));
    EXPECT_TRUE (processor->isStageActive (stage::out));

    // A switch of exactly 0.5 counts as off.
    auto* chorusOn = processor->parameters.getRawParameterValue ("chorus_on");
    ASSERT_NE (chorusOn, nullptr);
    // Stored raw, so that exactly 0.5 reaches the comparison without passing through the
    // parameter's range.
    chorusOn->store (0.5f);
    EXPECT_FALSE (processor->isStageActive (stage::chorus));
    chorusOn->store (1.0f);
    EXPECT_TRUE (processor->isStageActive (stage::chorus));
}

// The notice that the data folder is missing is the one notice: no banner lies over it. The
// banner's text names a device the project plays that is nobody's factory device.
TEST (Editor, MissingDataFolderEditorIsTheOneNotice)
{
    auto processor = ProcessorHarness::create();
    // createEditor passes ownership to the caller.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_NE (dynamic_cast<ui::FactoryMissingEditor*> (editor.get()), nullptr);
    EXPECT_EQ (editor->getWidth(), 720);
    EXPECT_EQ (editor->getHeight(), 420);
    EXPECT_TRUE (ui::FactoryMissingEditor::message (processor->getProduct()).startsWith ("Quillmere Davi cannot find its data folder."));

    processor->capturedBlock.missingDevice = "Vintage Stack";
    // The curly quotes are written as UTF-8 bytes and wrapped in CharPointer_UTF8, because a
    // juce::String built from a plain char pointer expects ASCII.
    EXPECT_TRUE (processor->missingFileText().contains (juce::CharPointer_UTF8 ("uses \xe2\x80\x9cVintage Stack\xe2\x80\x9d")));
    EXPECT_TRUE (processor->missingFileText().endsWith ("choose another channel."));
    // Gives a banner time to appear. With a missing device named above, one would show up as a
    // child component of the editor.
    ProcessorHarness::pumpMessages (400);
    EXPECT_EQ (editor->getNumChildComponents(), 0);

    // The editor goes while its processor is still alive, and the pumping lets messages it left
    // behind run before the processor follows.
    editor.reset();
    ProcessorHarness::pumpMessages (50);
}

// Reads the state from a second thread just before and just after the tenth tick. The changed trim
// must show in both blobs, and both must hold the same XML.
TEST (State, TimerRefreshesTheBlobAfterAChange)
{
    auto processor = ProcessorHarness::create();
    // The channel's drawn cabinet lands first, so that only the trim moves below.
    ProcessorHarness::settleCabinet (*processor);
    processor->stopTimer(); // the test drives the ticks itself
    juce::MemoryBlock before;
    processor->getStateInformation (before);
    // JUCE's binary XML form has an 8-byte header, so a larger size means there is content after
    // it.
    ASSERT_GT (before.getSize(), 8u);

    auto* trim = processor->parameters.getParameter ("in_trim");
    ASSERT_NE (trim, nullptr);
    trim->setValueNotifyingHost (trim->convertTo0to1 (6.0f));
    // The parameter tree writes values into its state on its own timer.
    ProcessorHarness::pumpMessages (250);

    // Off the message thread the host reads the cache, with the values that moved since.
    auto fromHostThread = [&processor] {
        juce::MemoryBlock blob;
        // Joined before the blob is returned, so the two threads never use it at the same time.
        std::thread host ([&] { processor->getStateInformation (blob); });
        host.join();
        return blob;
    };

    // Nine ticks and then one more, so that a read falls on each side of the tenth.
    ProcessorHarness::tick (*processor, 9);
    const auto beforeTheTimer = fromHostThread();
    EXPECT_NE (beforeTheTimer, before);

    ProcessorHarness::tick (*processor, 1);
    juce::MemoryBlock after = fromHostThread();
    EXPECT_NE (after, before);
    // Compared as parsed XML, not byte by byte. The false argument makes the order of attributes
    // count too.
    EXPECT_TRUE (juce::AudioProcessor::getXmlFromBinary (after.getData(), (int) after.getSize())
                     ->isEquivalentTo (juce::AudioProcessor::getXmlFromBinary (beforeTheTimer.getData(), (int) beforeTheTimer.getSize()).get(), false));

    // A new processor shows that the refreshed blob carries the trim by itself.
    auto restored = ProcessorHarness::create();
    restored->setStateInformation (after.getData(), (int) after.getSize());
    EXPECT_NEAR (restored->parameters.getRawParameterValue ("in_trim")->load(), 6.0f, 1e-4f);
}

// A host thread that restores a state must find the parameters already set when the call returns,
// without the message thread's help.
TEST (State, StateFromAnotherThreadSetsTheParametersBeforeItReturns)
{
    auto source = ProcessorHarness::create();
    source->parameters.getParameter ("out_trim")->setValueNotifyingHost (0.25f);
    // Refreshed by hand, so the test does not wait for a timer tick.
    source->refreshStateCache (true);
    juce::MemoryBlock blob;
    source->getStateInformation (blob);

    // The host reads the parameters back as soon as the call returns; the rest of the restore
    // lands on the message thread.
    auto target = ProcessorHarness::create();
    std::thread host ([&] { target->setStateInformation (blob.getData(), (int) blob.getSize()); });
    // This thread runs the messages and is blocked in join, so nothing posted to it can have run
    // before the next check. The value must have been set on the host thread itself.
    host.join();
    EXPECT_FLOAT_EQ (target->parameters.getParameter ("out_trim")->getValue(), 0.25f);

    // Lets the posted remainder of the restore run, which must not undo the value.
    ProcessorHarness::pumpMessages (50);
    EXPECT_FLOAT_EQ (target->parameters.getParameter ("out_trim")->getValue(), 0.25f);
}

TEST (State, GarbageBlobChangesNothing)
{
    auto processor = ProcessorHarness::create();
    juce::MemoryBlock before;
    processor->getStateInformation (before);

    // Starts like JUCE's binary XML form, but the text after the header is not XML. sizeof counts
    // the closing null as well.
    const char garbage[] = "VC2!\x10\x00\x00\x00not xml at all";
    processor->setStateInformation (garbage, (int) sizeof (garbage));
    processor->setStateInformation (nullptr, 0);
    // Rebuilds the cached state, so that a change made by either bad call would show in the
    // comparison.
    processor->refreshStateCache (true);

    juce::MemoryBlock after;
    processor->getStateInformation (after);
    EXPECT_EQ (after, before);
}

// Plays a block with a NaN and two MIDI events, then an impulse to check timing and channel
// equality, and last a longer signal to count allocations. The same prepared processor serves all
// three, so the NaN must not linger into the later blocks.
TEST (BlockProcessing, StoresMidiAndPassesAudioWithoutAllocating)
{
    auto processor = ProcessorHarness::create();
    // Without a cabinet IR the bass cabinet plays only its dry share.
    processor->parameters.getRawParameterValue ("cab_on")->store (0.0f);
    ProcessorHarness::prepare (*processor, 48000.0, 256, 2);

    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    buffer.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    buffer.setSample (1, 11, 0.5f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::programChange (1, 2), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 23, 99), 5);
    processor->processBlock (buffer, midi);

    // exchange takes the stored value and leaves -1, which stands for nothing received. Controller
    // 24 was never sent and so still reads -1.
    EXPECT_EQ (processor->midiProgram.exchange (-1), 2);
    EXPECT_EQ (processor->midiControllers[23].exchange (-1), 99);
    EXPECT_EQ (processor->midiControllers[24].load(), -1);
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE (std::isfinite (buffer.getSample (0, i))) << i;

    // The mono chain plays its input on both outputs, nothing of it earlier than the
    // reported latency less the limiter's 15 samples of linear-phase oversampling filter,
    // which ring ahead of their centre (the amp EQ shapes the impulse with the product's
    // defaults).
    buffer.clear();
    // Only the left input gets the impulse, yet both outputs must carry it.
    buffer.setSample (0, 100, 0.5f);
    midi.clear();
    processor->processBlock (buffer, midi);
    const int late = 100 + processor->getLatencySamples();
    // The impulse has to come out within this same block, or the level check at the end would look
    // at an empty range.
    ASSERT_LT (late, 256);
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_EQ (buffer.getSample (1, i), buffer.getSample (0, i)) << i;
        // With a latency of 60, for example, late would be 160: samples 0 to 144 must be exactly
        // zero and 145 to 159 may ring below 0.005. The real latency comes from the processor.
        if (i < late - 15)
        {
            ASSERT_EQ (buffer.getSample (0, i), 0.0f) << i;
        }
        else if (i < late)
        {
            ASSERT_LT (std::abs (buffer.getSample (0, i)), 0.005f) << i;
        }
    }
    EXPECT_GT (buffer.getMagnitude (0, late, 256 - late), 0.05f);

    // 2000 is not a multiple of 256: seven full blocks leave 208 samples over.
    qdtest::Channels input (2, std::vector<float> (2000, 0.25f));
    const auto result = ProcessorHarness::render (*processor, input, 256);
    EXPECT_EQ (result.allocations, 0);
}

namespace
{
// Writing a pointer to a volatile makes the allocation observable, so the compiler may not drop a
// new and delete pair that has no other effect.
void* volatile escaped = nullptr;
}

TEST (AllocationCounter, SeesAnAllocation)
{
    // A broken counter would let every allocation test pass.
    qdtest::AllocationScope scope;
    // The vector object and its buffer of 64 ints make two allocations by themselves, which
    // already meets the bound of 2 below.
    auto* vector = new std::vector<int> (64);
    escaped = vector;
    juce::HeapBlock<float> block (128);
    escaped = block.get();
    // Read before the delete and the expectation, so neither can affect the number.
    const auto counted = scope.count();
    delete vector;
    EXPECT_GE (counted, 2);
}

//==============================================================================
namespace
{
// A job like a capture load: it owns what it works on and reaches the processor only
// through a weak reference when it posts its result.
struct PostingJob final : public juce::ThreadPoolJob
{
    PostingJob (juce::WeakReference<AmpProcessor> target, std::shared_ptr<std::atomic<int>> landed, int millis, bool stubborn)
        : juce::ThreadPoolJob ("test job"), processor (std::move (target)), results (std::move (landed)),
          workMs (millis), ignoresStop (stubborn)
    {
    }

    // Works in 5 ms steps and looks for a stop request before each one, so a 200 ms job takes 40
    // steps and can leave after any of them. A stopped job returns without posting. A stubborn job
    // never looks and runs to its end.
    JobStatus runJob() override
    {
        // Shared with the posted message, so the buffer lives on after the job has been deleted.
        auto work = std::make_shared<std::vector<float>> (4096, 1.0f);
        for (int elapsed = 0; elapsed < workMs; elapsed += 5)
        {
            if (! ignoresStop && shouldExit())
                return jobHasFinished;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
            (*work)[(std::size_t) elapsed % work->size()] += 1.0f;
        }

        // Copied into locals so that the message does not capture this: the pool deletes the job
        // once it has finished, which may be before the message runs.
        auto target = processor;
        auto landed = results;
        // The weak reference is tested on the message thread. The tests destroy the processor on
        // that same thread, so it cannot disappear between the test and the count.
        juce::MessageManager::callAsync ([target, landed, work] {
            if (target != nullptr)
                landed->fetch_add (1);
        });
        return jobHasFinished;
    }

    // Becomes null when the processor is destroyed and does not keep it alive.
    juce::WeakReference<AmpProcessor> processor;
    // Shared ownership, because a job or its message may outlast the test body that created the
    // counter.
    std::shared_ptr<std::atomic<int>> results;
    int workMs;
    bool ignoresStop;
};
} // namespace

// Destroys six processors in turn while each still has four 200 ms jobs in both of its pools.
// Rounds alternate between two channels and one. The counter must stay at 0, because no messages
// are pumped until every processor is gone.
TEST (Teardown, ConstructDestroyLoopWithJobsStillQueued)
{
    auto landed = std::make_shared<std::atomic<int>> (0);

    for (int round = 0; round < 6; ++round)
    {
        auto processor = ProcessorHarness::create();
        ProcessorHarness::prepare (*processor, 44100.0, 128, round % 2 == 0 ? 2 : 1);
        juce::WeakReference<AmpProcessor> weak (processor.get());

        for (int j = 0; j < 4; ++j)
        {
            // The true argument makes the pool own the job and delete it.
            processor->modelPool->addJob (new PostingJob (weak, landed, 200, false), true);
            processor->cabPool->addJob (new PostingJob (weak, landed, 200, false), true);
        }
        ProcessorHarness::tick (*processor, 3);
        processor.reset();
    }

    // Results posted by jobs that finished just before their processor went are dropped.
    ProcessorHarness::pumpMessages (100);
    EXPECT_EQ (landed->load(), 0);
}

// A job that never checks for its stop must not hold up destruction until it ends. The processor
// has to give up on it, and the job must be able to carry on alone, which is why it owns
// everything it touches.
TEST (Teardown, AJobThatIgnoresItsStopIsAbandonedNotWaitedForever)
{
    auto landed = std::make_shared<std::atomic<int>> (0);
    auto processor = ProcessorHarness::create();
    // The channel's drawn cabinet is done, so the shutdown waits for the stubborn job alone.
    ProcessorHarness::settleCabinet (*processor);
    juce::WeakReference<AmpProcessor> weak (processor.get());
    processor->modelPool->addJob (new PostingJob (weak, landed, 5600, true), true);
    // Gives the job time to start. One still waiting in the queue could simply be removed, which
    // would not test the abandoning.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));

    const auto start = std::chrono::steady_clock::now();
    processor.reset();
    const auto waited = std::chrono::steady_clock::now() - start;
    // About 50 ms of the job's 5600 have passed when the clock starts, so a teardown that waited
    // for its end would take some 5550 ms and break this limit.
    EXPECT_LT (waited, std::chrono::milliseconds (5500));

    // The job finishes later on its own; what it posts finds the processor gone.
    std::this_thread::sleep_for (std::chrono::milliseconds (800));
    ProcessorHarness::pumpMessages (100);
    EXPECT_EQ (landed->load(), 0);
}
//==============================================================================
namespace
{
// A guitar-chain product with only the common parameters.
const Product testGuitarProduct {
    "TestGuitar", nullptr, nullptr, nullptr, nullptr, nullptr,
    true, 0, false, false, false, false, false, 60.0, false, nullptr, "1.0.0",
};

// Gives the mode as its choice index. The value passes through the normalised range and back as a
// float, so it is rounded: 0.9999 must give 1, where truncation would give 0.
int stereoModeOf (AmpProcessor& processor)
{
    auto* p = processor.parameters.getParameter ("stereo_mode");
    return (int) std::lround (p->convertFrom0to1 (p->getValue()));
}

// Sets input and output alike, as the accepted layouts require. It returns void because
// ASSERT_TRUE needs that, and a failure there ends this helper but not the calling test.
void setLayout (AmpProcessor& processor, const juce::AudioChannelSet& set)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    ASSERT_TRUE (processor.setBusesLayout (layout));
}
} // namespace

// The mode goes 1, 0, 1 as the layout changes from stereo to mono and back. Once it has been set
// to 2 through the parameter, the next change to mono leaves it at 2.
TEST (HostOperations, StereoModeFollowsTheLayoutUntilTheUserMovesIt)
{
    const auto owned = std::make_unique<AmpProcessor> (testGuitarProduct); // too large for a stack
    auto& processor = *owned;
    EXPECT_EQ (stereoModeOf (processor), 1); // stereo input outside the stand-alone program

    setLayout (processor, juce::AudioChannelSet::mono());
    EXPECT_EQ (stereoModeOf (processor), 0);
    setLayout (processor, juce::AudioChannelSet::stereo());
    EXPECT_EQ (stereoModeOf (processor), 1);

    auto* stereo = processor.parameters.getParameter ("stereo_mode");
    // Set through the parameter as a host or a control would do it. From here on the layout no
    // longer decides the mode.
    stereo->setValueNotifyingHost (stereo->convertTo0to1 (2.0f));
    setLayout (processor, juce::AudioChannelSet::mono());
    EXPECT_EQ (stereoModeOf (processor), 2);
}

// The counterpart of the guitar case above: here the mode stays 0 even when the layout turns
// stereo.
TEST (HostOperations, BassProductKeepsMonoStereoModeOnEveryLayout)
{
    auto processor = ProcessorHarness::create();
    EXPECT_EQ (stereoModeOf (*processor), 0);
    setLayout (*processor, juce::AudioChannelSet::mono());
    setLayout (*processor, juce::AudioChannelSet::stereo());
    EXPECT_EQ (stereoModeOf (*processor), 0);
}

TEST (HostOperations, GuitarProductWithoutAnEditorHookGivesNoEditor)
{
    const auto owned = std::make_unique<AmpProcessor> (testGuitarProduct); // too large for a stack
    auto& processor = *owned;
    EXPECT_EQ (processor.createEditor(), nullptr);
    // The guitar chain lacks the envelope and comp stages, just as the bass chain lacks drive and
    // phaser.
    EXPECT_FALSE (processor.chainHasStage (stage::envelope));
    EXPECT_FALSE (processor.chainHasStage (stage::comp));
    EXPECT_TRUE (processor.chainHasStage (stage::amp));
}

TEST (PluginFactory, ChecksForUpdatesAgainstTheMakersSiteAndStartsNoCheck)
{
    auto processor = ProcessorHarness::create();
    const auto& checker = processor->updateChecker;
    const auto& config = checker.config;
    // Looked up by product code. The null check has to come before the page address is read from
    // it below.
    const auto* info = findProductInfo (processor->getProduct().code);
    ASSERT_NE (info, nullptr);

    EXPECT_TRUE (checker.isSiteMode());
    EXPECT_EQ (config.product, "quillmere-bass");
    EXPECT_EQ (config.version, "1.0.0");
    EXPECT_EQ (config.siteProduct, "brackenfold-quillmere-bass");
    EXPECT_EQ (config.pageUrl, juce::String (std::string (info->pageUrl)) + "?utm_source=quillmere-bass&utm_medium=plugin");
    // With the site as the source, the repository and tag prefix stay empty.
    EXPECT_TRUE (config.repository.isEmpty() && config.tagPrefix.isEmpty());
    EXPECT_EQ (checker.siteHostOf(), "www.brackenfold.com");
    // A callable, so it is checked for being set before it is called.
    ASSERT_TRUE (config.settingsFile);
    // Compares addresses: the checker must use the processor's own properties object, not a copy
    // that would drift from it.
    EXPECT_EQ (config.settingsFile(), &processor->updateStore->properties);
    EXPECT_EQ (checker.getThreadName(), "quillmere-bass UpdateChecker");
    // Creating a processor must not start the checker's thread, so loading the plugin alone
    // triggers no check.
    EXPECT_FALSE (checker.isThreadRunning());
}
} // namespace vantrellamp
