/*
 * Supplies the processor that the holders in these tests run, and records what they do with it.
 * Construction notes the surroundings and ends with the atConstruction hook; preparing sizes
 * lastInput and restarts the history; each block call then copies its inputs, updates the counts
 * and silences the buffer. Preparing does not reset the block and sample counts, so they run on
 * across device restarts.
 */
#include "tests/standalone/ProbeProcessor.h"

namespace qdtest
{
namespace
{
std::atomic<int> probesMade { 0 };
constexpr juce::uint32 stateMagic = 0x51445042; // "QDPB"

class ProbeEditor : public juce::AudioProcessorEditor
{
public:
    explicit ProbeEditor (ProbeProcessor& p) : juce::AudioProcessorEditor (p) { setSize (400, 300); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkslateblue); }
};
} // namespace

std::function<void (vantrellamp::StandalonePluginHolder&)> ProbeProcessor::atConstruction;
vantrellamp::StandalonePluginHolder* ProbeProcessor::holderAtLastDestruction = nullptr;

ProbeProcessor::ProbeProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      serial (++probesMade)
{
    holderAtConstruction = vantrellamp::standaloneHolder();
    wrapperAtConstruction = wrapperType;
    loadedAsAtConstruction = juce::PluginHostType::getPluginLoadedAs();

    auto parameter = std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain", 0.0f, 1.0f, 0.5f);
    // Kept before release, because addParameter takes over ownership and the probe still needs the
    // pointer.
    gain = parameter.get();
    addParameter (parameter.release());

    if (atConstruction && holderAtConstruction != nullptr)
        atConstruction (*holderAtConstruction);
}

ProbeProcessor::~ProbeProcessor()
{
    holderAtLastDestruction = vantrellamp::standaloneHolder();
}

bool ProbeProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
        && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

int ProbeProcessor::made() noexcept
{
    return probesMade.load();
}

void ProbeProcessor::prepareToPlay (double, int samplesPerBlock)
{
    preparedBlockSize = samplesPerBlock;
    // Sized for at least recordedLength frames, so a block longer than announced is still kept
    // whole up to that length.
    lastInput.setSize (getTotalNumInputChannels(), std::max (samplesPerBlock, recordedLength));
    historyFrames = 0;
}

void ProbeProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto n = buffer.getNumSamples();
    lastBlockChannels = buffer.getNumChannels();
    const auto kept = std::min (n, lastInput.getNumSamples());

    for (int c = 0; c < std::min (getTotalNumInputChannels(), lastInput.getNumChannels()); ++c)
        lastInput.copyFrom (c, 0, buffer, c, 0, kept);

    lastInputLength = kept;

    const auto recorded = historyFrames.load();
    // Stops at the capacity of 192000: with 191900 frames recorded, a block of 256 adds 100, and
    // later ones add 0.
    const auto more = std::min (n, historyCapacity - recorded);
    for (int c = 0; c < std::min ({ getTotalNumInputChannels(), buffer.getNumChannels(), history.getNumChannels() }); ++c)
        history.copyFrom (c, recorded, buffer, c, 0, more);
    // Raised only after the copies, so a count that a test reads covers frames already written.
    historyFrames = recorded + more;
    samples += n;
    if (n > longestBlock.load())
        longestBlock = n;
    ++blocks;

    // Has to come after the recording, since input and output share this buffer.
    buffer.clear();
}

juce::AudioProcessorEditor* ProbeProcessor::createEditor()
{
    return new ProbeEditor (*this);
}

juce::MemoryBlock ProbeProcessor::stateWithGain (float value)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt ((int) stateMagic);
    out.writeFloat (value);
    // Trims the block to the 8 bytes written, before it is returned.
    out.flush();
    return block;
}

void ProbeProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    ++stateReads;
    destData = stateWithGain (gain->get());
}

void ProbeProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    juce::MemoryInputStream in (data, (size_t) std::max (sizeInBytes, 0), false);
    // Data that is too short or starts with another number leaves the gain as it was.
    if (sizeInBytes < 8 || (juce::uint32) in.readInt() != stateMagic)
        return;

    *gain = in.readFloat();
}

ProbeProcessor* probeOf (vantrellamp::StandalonePluginHolder& holder)
{
    return dynamic_cast<ProbeProcessor*> (holder.processor.get());
}
} // namespace qdtest

// The tests' plug-in factory: every holder in these binaries makes a probe.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new qdtest::ProbeProcessor();
}
