// Playing the product as a bass player and a host do, with the build's factory devices: an
// offline render starts with the amplifier and the cabinet in place, whether or not a message
// loop runs; values a host writes together with the channel stand for the new channel, and a
// channel switched alone brings its own back; a channel switch while playing never drops the
// sound.

#include "channels/ChannelEngine.h"
#include "processor/ParameterLayout.h"
#include "catalogue/Product.h"
#include "tests/harness/AllocationCounter.h"
#include "tests/harness/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <thread>

#if defined(__GLIBC__)
    #include <malloc.h>
#endif

namespace juce
{
// The framework's own step of its message loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace vantrellamp
{
namespace
{
using qdtest::Channels;
using qdtest::ProcessorHarness;

constexpr double rate = 48000.0;
constexpr int block = 256;
// The processor's timer runs at 30 Hz: a tick every 1600 samples of real time.
constexpr int blocksPerTick = 6;

// Runs every message waiting now, as a host's message loop would between audio blocks.
void dispatchPending()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

// The build's factory folder as this process's factory folder (in the test's own home); false
// where the build made none (a cross build).
bool installFactory()
{
    const juce::File built (juce::String (QD_FACTORY_FOLDER));
    if (! built.isDirectory())
        return false;
    const auto target = factoryFolderCandidates ("QuillmereDavi").getFirst();
    const juce::File home (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
    EXPECT_TRUE (target.isAChildOf (home)) << target.getFullPathName();
    return target.isAChildOf (home) && built.copyDirectoryTo (target);
}

#define QD_REQUIRE_FACTORY()                                                                     \
    if (! installFactory())                                                                      \
    GTEST_SKIP() << "skipped: this build made no factory folder"

std::unique_ptr<AmpProcessor> makeProcessor()
{
    auto processor = ProcessorHarness::create();
    EXPECT_EQ (processor->capturedBlock.devices.size(), 3) << "the factory devices are not installed";
    return processor;
}

// Plucked notes of a bass line: E1, A1, D2, G1, each struck hard or softly.
std::vector<float> bassLine (int n)
{
    static constexpr double notes[] = { 41.20, 55.00, 73.42, 49.00 };
    static constexpr double levels[] = { 0.5, 0.15, 0.35, 0.08 };
    constexpr int length = 9600;
    std::vector<float> x ((std::size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const int k = (i / length) % 4, t = i % length;
        const double env = std::min (1.0, t / 96.0) * std::exp (-3.0 * t / (double) length);
        const double phase = 2.0 * std::numbers::pi * notes[k] * t / rate;
        x[(std::size_t) i] = (float) (levels[k] * env * (std::sin (phase) + 0.3 * std::sin (2.0 * phase)));
    }
    return x;
}

// Whether nothing on its way to the processor is still to come: the cabinet renders landed,
// the captures live and settled, the fits done.
bool amplifierReady (AmpProcessor& processor)
{
    auto& slot = processor.capturedBlock;
    auto& rig = slot.rig();
    const SlotWant want { { rig.wantModel[0].load(), rig.wantModel[1].load() }, (double) rig.wantShare.load() };
    return processor.cabPool->getNumJobs() == 0 && processor.installedCab.final && rig.hasRig && ! rig.loadBusy
        && rig.request.load() == 0 && ! rig.switched.load() && slot.fitQueue.empty() && ! slot.fitBusy
        && rig.slotMixer.atRest (want);
}

// Plays silence in real-time order (blocks, the message loop between them, the timer every
// 30 Hz of audio) until the processor is ready; gives up after 20 s of waiting.
bool playSilenceUntil (AmpProcessor& processor, const std::function<bool (AmpProcessor&)>& ready)
{
    juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), block);
    juce::MidiBuffer midi;
    for (int b = 0; b < 20000 && ! ready (processor); ++b)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        dispatchPending();
        if (b % blocksPerTick == 0)
            ProcessorHarness::tick (processor);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return ready (processor);
}

void playUntilReady (AmpProcessor& processor)
{
    ASSERT_TRUE (playSilenceUntil (processor, amplifierReady)) << "the amplifier did not become ready";
}

// Renders the input a block at a time; with messages set, the message loop runs between blocks.
std::vector<float> renderMono (AmpProcessor& processor, const std::vector<float>& input, bool messages)
{
    std::vector<float> out (input.size());
    juce::AudioBuffer<float> buffer (1, block);
    juce::MidiBuffer midi;
    for (std::size_t start = 0; start < input.size(); start += block)
    {
        const int n = (int) std::min<std::size_t> (block, input.size() - start);
        buffer.setSize (1, n, false, false, true);
        buffer.copyFrom (0, 0, input.data() + start, n);
        processor.processBlock (buffer, midi);
        std::copy_n (buffer.getReadPointer (0), n, out.begin() + (std::ptrdiff_t) start);
        if (messages)
        {
            dispatchPending();
            ProcessorHarness::tick (processor);
        }
    }
    return out;
}

double rms (const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += (double) x[i] * (double) x[i];
    return std::sqrt (sum / (double) std::max<std::size_t> (1, to - from));
}

constexpr int clean = 0, dirt = 1, drive = 2;

channels::Engine& engineOf (AmpProcessor& processor)
{
    return dynamic_cast<channels::Engine&> (*processor.productEngine());
}

float realOf (AmpProcessor& processor, const juce::String& id)
{
    auto* parameter = processor.parameters.getParameter (id);
    return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue()) : 0.0f;
}

// A host's write of a real value, through the parameter as the host sets it.
void hostWrite (AmpProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// One audio block (the host's parameter changes of a block land before it) and the ticks that follow.
void playAndTick (AmpProcessor& processor, int ticks = 3)
{
    juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), block);
    juce::MidiBuffer midi;
    buffer.clear();
    processor.processBlock (buffer, midi);
    ProcessorHarness::tick (processor, ticks);
}

//==============================================================================================
// A host bouncing a project it has just opened prepares for an offline render and renders at
// once: the render equals that of an instance whose device and cabinet had long landed.
class OfflineStart : public ::testing::TestWithParam<bool>
{
};

TEST_P (OfflineStart, AFreshInstanceRendersAsOneWhoseAmplifierHadLanded)
{
    const bool messageLoop = GetParam();
    QD_REQUIRE_FACTORY();
    const auto input = bassLine (4 * 9600);

    // The host's bound on the wait is not what is judged here: the render must wait for the
    // device however slowly this machine loads it (a sanitizer build is many times slower).
    constexpr juce::uint32 unbounded = 20 * 60 * 1000;

    auto landed = makeProcessor();
    ProcessorHarness::prepare (*landed, rate, block, 1);
    playUntilReady (*landed);
    landed->offlineBudgetMs = unbounded;
    landed->setNonRealtime (true);
    ProcessorHarness::prepare (*landed, rate, block, 1);
    const auto expected = renderMono (*landed, input, true);
    landed.reset();
    dispatchPending();

    auto fresh = makeProcessor();
    fresh->offlineBudgetMs = unbounded;
    fresh->setNonRealtime (true);
    ProcessorHarness::prepare (*fresh, rate, block, 1);
    const auto rendered = renderMono (*fresh, input, messageLoop);

    ASSERT_EQ (rendered.size(), expected.size());
    const auto latency = (std::size_t) fresh->getLatencySamples();
    EXPECT_GT (rms (expected, latency, expected.size()), 1.0e-3) << "the landed instance plays nothing";
    std::size_t differing = 0, first = expected.size();
    for (std::size_t i = latency; i < expected.size(); ++i)
        if (rendered[i] != expected[i])
        {
            ++differing;
            first = std::min (first, i);
        }
    EXPECT_EQ (differing, 0u) << "first differing sample " << first << " of " << expected.size();
}

INSTANTIATE_TEST_SUITE_P (LivePlaying, OfflineStart, ::testing::Values (true, false),
                          [] (const ::testing::TestParamInfo<bool>& param) {
                              return param.param ? std::string ("WithMessageLoop") : std::string ("WithoutMessageLoop");
                          });

// A wait that runs out says so, and the render starts with what was ready.
TEST (LivePlaying, AnOfflinePreparationThatRunsOutOfTimeSaysSo)
{
    QD_REQUIRE_FACTORY();
    struct Lines final : juce::Logger
    {
        juce::StringArray lines;
        void logMessage (const juce::String& message) override { lines.add (message); }
    } log;
    juce::Logger::setCurrentLogger (&log);

    auto processor = makeProcessor();
    processor->offlineBudgetMs = 0;
    processor->setNonRealtime (true);
    ProcessorHarness::prepare (*processor, rate, block, 1);
    juce::Logger::setCurrentLogger (nullptr);

    const auto said = std::any_of (log.lines.begin(), log.lines.end(), [] (const juce::String& line) {
        return line.contains ("were not ready within 0 s of preparing for an offline render");
    });
    EXPECT_TRUE (said) << log.lines.joinIntoString ("\n");
}

// In real time nothing waits: the preparation returns before the device has landed.
TEST (LivePlaying, ARealtimePreparationDoesNotWaitForTheAmplifier)
{
    QD_REQUIRE_FACTORY();
    auto processor = makeProcessor();
    ProcessorHarness::prepare (*processor, rate, block, 1);
    EXPECT_FALSE (amplifierReady (*processor));
}
//==============================================================================================
struct BatchCase
{
    const char* name;
    const char* id;       // written with the channel; null: the channel alone
    bool throughState;    // in one state restore rather than the same block
};

void PrintTo (const BatchCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostBatch : public ::testing::TestWithParam<BatchCase>
{
};

// The value the batch writes, and what DIRT and DRIVE hold for the id before it.
constexpr float writtenValue = 0.9f, dirtValue = 0.25f, driveValue = 0.6f;

juce::String idOf (AmpProcessor& processor, const BatchCase& c)
{
    if (c.id == nullptr)
        return "preamp_gain";
    if (juce::String (c.id) == "tone")
        return engineOf (processor).channels().toneParameterId (drive, 0);
    return c.id;
}

// Scaled into the parameter's own range: the gain runs 0..10, a tone knob 0..1.
float scaled (AmpProcessor& processor, const juce::String& id, float x)
{
    auto* parameter = processor.parameters.getParameter (id);
    return parameter->convertFrom0to1 (x);
}

TEST_P (HostBatch, TheHostsValuesStandForTheNewChannelAndAChannelAloneBringsItsOwn)
{
    const auto c = GetParam();
    QD_REQUIRE_FACTORY();
    auto processor = makeProcessor();
    ProcessorHarness::prepare (*processor, rate, block, 1);
    auto& engine = engineOf (*processor);
    const auto id = idOf (*processor, c);
    ASSERT_TRUE (id.isNotEmpty()) << "DRIVE has no first tone knob";
    ASSERT_TRUE (engine.channels().heldIds().contains (id)) << id;
    const float written = scaled (*processor, id, writtenValue);
    const float ownDirt = scaled (*processor, id, dirtValue), ownDrive = scaled (*processor, id, driveValue);

    // DRIVE remembers its value, DIRT plays its own.
    ASSERT_EQ (engine.channels().currentChannel(), dirt);
    engine.selectChannel (drive);
    hostWrite (*processor, id, ownDrive);
    playAndTick (*processor);
    engine.selectChannel (dirt);
    hostWrite (*processor, id, ownDirt);
    playAndTick (*processor);
    ASSERT_NEAR (realOf (*processor, id), ownDirt, 1.0e-4f);

    auto* target = processor.get();
    std::unique_ptr<AmpProcessor> restored;
    hostWrite (*processor, "underwater_channel", (float) drive);
    if (c.id != nullptr)
        hostWrite (*processor, id, written);

    if (c.throughState)
    {
        // A project saved right after the host's writes, opened in a new instance.
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        restored = makeProcessor();
        ProcessorHarness::prepare (*restored, rate, block, 1);
        restored->setStateInformation (state.getData(), (int) state.getSize());
        target = restored.get();
    }
    playAndTick (*target);

    EXPECT_EQ (engineOf (*target).channels().currentChannel(), drive);
    EXPECT_NEAR (realOf (*target, "underwater_channel"), (float) drive, 1.0e-4f);
    // Written with the channel: it stands. The channel alone: DRIVE's own comes back (a state
    // holds the values it was saved with, DIRT's as the host last had them).
    const float expected = c.id != nullptr ? written : c.throughState ? ownDirt : ownDrive;
    EXPECT_NEAR (realOf (*target, id), expected, 1.0e-4f);

    if (! c.throughState)
    {
        // Each channel alone: DIRT has what it had before the batch, DRIVE what the batch gave it.
        hostWrite (*target, "underwater_channel", (float) dirt);
        playAndTick (*target);
        EXPECT_NEAR (realOf (*target, id), ownDirt, 1.0e-4f);
        hostWrite (*target, "underwater_channel", (float) drive);
        playAndTick (*target);
        EXPECT_NEAR (realOf (*target, id), expected, 1.0e-4f);
    }
}

INSTANTIATE_TEST_SUITE_P (LivePlaying, HostBatch,
                          ::testing::Values (BatchCase { "ChannelAndGainInOneBlock", "preamp_gain", false },
                                             BatchCase { "ChannelAndAToneKnobInOneBlock", "tone", false },
                                             BatchCase { "ChannelAloneInOneBlock", nullptr, false },
                                             BatchCase { "ChannelAndGainInOneRestore", "preamp_gain", true },
                                             BatchCase { "ChannelAndAToneKnobInOneRestore", "tone", true },
                                             BatchCase { "ChannelAloneInOneRestore", nullptr, true }),
                          [] (const ::testing::TestParamInfo<BatchCase>& param) { return std::string (param.param.name); });
//==============================================================================================
// Whether every device the channels play is preloaded in full at the host format, its
// captures' clean-path fits made.
bool preloadsReady (AmpProcessor& processor)
{
    auto& slot = processor.capturedBlock;
    for (const int index : engineOf (processor).channelDevices())
    {
        const auto& device = slot.devices.getReference (index);
        const auto* ready = slot.preloadOf (device);
        if (ready == nullptr || ready->engines.size() != device.rig.chain[0].models.files.size()
            || slot.fitCache.count (CapturedBlock::packKey (device)) == 0)
            return false;
    }
    return ! slot.preloadBusy;
}

// A processor prepared in real time on a channel, played on silence until its amplifier, its
// cabinet and the channels' preloads are ready.
std::unique_ptr<AmpProcessor> playingOn (int channel)
{
    auto processor = makeProcessor();
    ProcessorHarness::prepare (*processor, rate, block, 1);
    hostWrite (*processor, "underwater_channel", (float) channel);
    ProcessorHarness::tick (*processor);
    playUntilReady (*processor);
    EXPECT_TRUE (playSilenceUntil (*processor, preloadsReady)) << "the channels' devices were not preloaded";
    EXPECT_EQ (engineOf (*processor).channels().currentChannel(), channel);
    return processor;
}

// Renders in real-time order: a block, the message loop, the timer at 30 Hz of audio, and
// about a block's time of waiting, so that background work lands as it would while playing.
// At switchAt (a sample) the host moves the channel parameter to switchTo.
std::vector<float> playLive (AmpProcessor& processor, const std::vector<float>& input, std::size_t switchAt, int switchTo)
{
    std::vector<float> out (input.size());
    juce::AudioBuffer<float> buffer (1, block);
    juce::MidiBuffer midi;
    int b = 0;
    for (std::size_t start = 0; start + block <= input.size(); start += block, ++b)
    {
        if (start == switchAt)
            hostWrite (processor, "underwater_channel", (float) switchTo);
        buffer.copyFrom (0, 0, input.data() + start, block);
        {
            qdtest::AllocationScope scope;
            processor.processBlock (buffer, midi);
            EXPECT_EQ (scope.count(), 0) << "the audio thread allocated at sample " << start;
        }
        std::copy_n (buffer.getReadPointer (0), block, out.begin() + (std::ptrdiff_t) start);
        dispatchPending();
        if (b % blocksPerTick == 0)
            ProcessorHarness::tick (processor);
        std::this_thread::sleep_for (std::chrono::microseconds (4000));
    }
    return out;
}

// A held low note (A1 with its octave), from the first sample on.
std::vector<float> heldNote (int n)
{
    std::vector<float> x ((std::size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const double phase = 2.0 * std::numbers::pi * 55.0 * i / rate;
        x[(std::size_t) i] = (float) (0.3 * (std::sin (phase) + 0.3 * std::sin (2.0 * phase)));
    }
    return x;
}

struct SwitchCase
{
    int from, to;
    bool bassLine; // else a held note
};

void PrintTo (const SwitchCase& c, std::ostream* os)
{
    static const char* const names[] = { "CLEAN", "DIRT", "DRIVE" };
    *os << names[c.from] << " to " << names[c.to] << (c.bassLine ? " on a bass line" : " on a held note");
}

class ChannelSwitch : public ::testing::TestWithParam<SwitchCase>
{
};

constexpr int envelopeWindow = 960; // 20 ms

// The RMS of the window of 20 ms that ends at each sample, every 5 ms.
std::vector<double> envelope (const std::vector<float>& x, std::size_t from, std::size_t to)
{
    std::vector<double> e;
    for (std::size_t end = from + envelopeWindow; end <= to; end += 240)
        e.push_back (rms (x, end - envelopeWindow, end));
    return e;
}

double largestStep (const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double largest = 0.0;
    for (std::size_t i = std::max<std::size_t> (from, 1); i < to; ++i)
        largest = std::max (largest, (double) std::abs (x[i] - x[i - 1]));
    return largest;
}

// Played live, a switch between two channels never drops the sound more than 6 dB below the
// quieter of the two channels playing the same input, and makes no step larger than either
// channel's own largest.
TEST_P (ChannelSwitch, TheSoundNeverDropsDuringTheSwitch)
{
    const auto c = GetParam();
    QD_REQUIRE_FACTORY();
    const int length = 96000;
    const std::size_t switchAt = 24064; // 0.5 s in, on a block boundary
    const auto input = c.bassLine ? bassLine (length) : heldNote (length);

    const auto from = playingOn (c.from);
    const auto left = playLive (*from, input, input.size(), c.from);
    const auto to = playingOn (c.to);
    const auto entered = playLive (*to, input, input.size(), c.to);
    const auto switching = playingOn (c.from);
    const auto played = playLive (*switching, input, switchAt, c.to);
    EXPECT_EQ (engineOf (*switching).channels().currentChannel(), c.to);

    const auto start = switchAt - envelopeWindow, end = input.size();
    const auto a = envelope (left, start, end), b = envelope (entered, start, end), s = envelope (played, start, end);
    double worst = 0.0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
    {
        const double quieter = std::min (a[i], b[i]);
        if (quieter < 1.0e-4)
            continue; // between notes
        const double dip = 20.0 * std::log10 (std::max (s[i], 1.0e-9) / quieter);
        if (dip < worst)
        {
            worst = dip;
            at = i;
        }
    }
    std::printf ("worst dip %.2f dB, %.0f ms after the switch\n", worst, (double) at * 5.0);
    EXPECT_GE (worst, -6.0) << "at " << (double) at * 5.0 << " ms after the switch";

    // A crossfade of 30 ms between the two adds at most their difference over its length.
    double apart = 0.0;
    for (std::size_t i = switchAt; i < end; ++i)
        apart = std::max (apart, (double) std::abs (left[i] - entered[i]));
    const double steady = std::max (largestStep (left, 0, end), largestStep (entered, 0, end));
    EXPECT_LE (largestStep (played, switchAt, end), steady + apart / (0.03 * rate));
}

std::vector<SwitchCase> switchCases()
{
    std::vector<SwitchCase> cases;
    for (const bool line : { false, true })
        for (const int from : { clean, dirt, drive })
            for (const int to : { clean, dirt, drive })
                if (from != to)
                    cases.push_back ({ from, to, line });
    return cases;
}

//==============================================================================================
#if defined(__GLIBC__)
std::size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
#endif

// What keeping a device preloaded holds: its model files' bytes and an engine per model file
// at the host format, as the preload builds them; and what the second deck's rig player takes.
TEST (LivePlaying, APreloadedDeviceStaysWithinItsMemoryBudget)
{
#if ! defined(__GLIBC__)
    GTEST_SKIP() << "skipped: the heap is measured through the C library of Linux";
#else
    QD_REQUIRE_FACTORY();
    auto processor = makeProcessor();
    ProcessorHarness::prepare (*processor, rate, block, 1);
    auto& slot = processor->capturedBlock;
    // Twice over: what the first engines set up once for the whole process is not a device's.
    for (int round = 0; round < 2; ++round)
    for (const int index : engineOf (*processor).channelDevices())
    {
        const auto& device = slot.devices.getReference (index);
        const auto before = heapInUse();
        {
            const auto pack = std::make_shared<const device::DeviceLibrary::Pack> (device);
            const auto loader = CapturedBlock::packLoader (pack);
            std::vector<std::shared_ptr<const RigPlayer::Bytes>> bytes;
            std::vector<std::unique_ptr<NamEngine>> engines;
            for (const auto& file : device.rig.chain[0].models.files)
            {
                bytes.push_back (std::make_shared<const RigPlayer::Bytes> (loader (file.file)));
                engines.push_back (buildNamEngineShared (bytes.back(), rate, block, 0.0, 1, true));
                ASSERT_NE (engines.back(), nullptr) << file.file;
            }
            const auto held = heapInUse() - before;
            if (round == 1)
            {
                std::printf ("%s: %zu bytes preloaded\n", device.label().toRawUTF8(), held);
                EXPECT_LT (held, CapturedBlock::preloadBudgetBytes) << device.label();
            }
        }
    }

    const auto before = heapInUse();
    auto deck = std::make_unique<RigPlayer>();
    deck->prepare (rate, block, 1);
    std::printf ("a second deck: %zu bytes\n", heapInUse() - before);
#endif
}

std::string switchName (const ::testing::TestParamInfo<SwitchCase>& info)
{
    static const char* const names[] = { "Clean", "Dirt", "Drive" };
    return std::string (names[info.param.from]) + "To" + names[info.param.to] + (info.param.bassLine ? "OnABassLine" : "OnAHeldNote");
}

INSTANTIATE_TEST_SUITE_P (LivePlaying, ChannelSwitch, ::testing::ValuesIn (switchCases()), switchName);
} // namespace
} // namespace vantrellamp
