// What the plug-in tells the host about its ports and port configurations, its state in and
// out, and its tail.
#include "clap/ClapPlugin.h"
#include "clap/ClapPluginInternals.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace vantrellamp::clap
{
using namespace detail;

namespace
{
// One entry of the port configuration menu: the same channel count goes to the single input and
// the single output bus.
struct PortConfigChoice
{
    clap_id id;
    const char* name;
    int channels;
};

// The table's order is the order the host sees, and each id is what the host passes back to
// selectPortConfig, so ids must stay unique.
constexpr PortConfigChoice portConfigChoices[] = { { 1, "Stereo", 2 }, { 2, "Mono", 1 } };

// Builds one input and one output bus of equal width. A channel count other than 1 becomes stereo,
// so a wider entry in the table would need its own case here.
juce::AudioProcessor::BusesLayout layoutFor (const PortConfigChoice& c)
{
    const auto set = c.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return layout;
}

// Widths other than 1 and 2 get a null port type, which CLAP reads as unspecified, so the channel
// count alone describes the port.
const char* portTypeFor (int channels) noexcept
{
    return channels == 1 ? CLAP_PORT_MONO : channels == 2 ? CLAP_PORT_STEREO : nullptr;
}
} // namespace

// Only bus 0 in each direction is exposed, so the answer is 0 or 1. A disabled or zero-channel bus
// counts as no port, and audioPortInfo applies the same test so that the two agree.
std::uint32_t ClapPlugin::audioPortCount (bool isInput) const noexcept
{
    const auto* bus = processor != nullptr ? processor->getBus (isInput, 0) : nullptr;
    return bus != nullptr && bus->isEnabled() && bus->getNumberOfChannels() > 0 ? 1 : 0;
}

bool ClapPlugin::audioPortInfo (std::uint32_t index, bool isInput, clap_audio_port_info_t& info) const noexcept
{
    const auto* bus = processor != nullptr && index == 0 ? processor->getBus (isInput, 0) : nullptr;
    if (bus == nullptr || ! bus->isEnabled() || bus->getNumberOfChannels() == 0)
        return false;

    const int channelCount = bus->getNumberOfChannels();

    // Zeroing first leaves no stale host memory in the fields that are not set below.
    std::memset (&info, 0, sizeof (info));
    info.id = 0;
    bus->getName().copyToUTF8 (info.name, sizeof (info.name));
    info.flags = CLAP_AUDIO_PORT_IS_MAIN;
    info.channel_count = (std::uint32_t) channelCount;
    info.port_type = portTypeFor (channelCount);
    // Both main ports use id 0, so 0 here names the port on the opposite side and lets the host
    // share one buffer. Without an opposite port there is nothing to pair with.
    info.in_place_pair = audioPortCount (! isInput) > 0 ? 0 : CLAP_INVALID_ID;
    return true;
}

// Counts by probing portConfig until it refuses an index, so the count and the listing cannot
// disagree. The filled struct is thrown away.
std::uint32_t ClapPlugin::portConfigCount() const noexcept
{
    std::uint32_t n = 0;
    clap_audio_ports_config_t unused;
    while (portConfig (n, unused))
        ++n;
    return n;
}

// The index runs over the supported choices only. If the processor takes mono but not stereo,
// index 0 skips Stereo without being decremented and yields Mono with id 2, while index 1 falls
// out of the loop and returns false.
bool ClapPlugin::portConfig (std::uint32_t index, clap_audio_ports_config_t& config) const noexcept
{
    if (processor == nullptr || processor->getBusCount (true) != 1 || processor->getBusCount (false) != 1)
        return false;

    for (const auto& choice : portConfigChoices)
    {
        if (! processor->checkBusesLayoutSupported (layoutFor (choice)))
            continue;

        if (index-- != 0)
            continue;

        std::memset (&config, 0, sizeof (config));
        config.id = choice.id;
        // Copies at most one byte less than the field holds; the memset above supplies the
        // terminator.
        std::strncpy (config.name, choice.name, sizeof (config.name) - 1);
        config.input_port_count = 1;
        config.output_port_count = 1;
        config.has_main_input = true;
        config.main_input_channel_count = (std::uint32_t) choice.channels;
        config.main_input_port_type = portTypeFor (choice.channels);
        config.has_main_output = true;
        config.main_output_channel_count = (std::uint32_t) choice.channels;
        config.main_output_port_type = portTypeFor (choice.channels);
        return true;
    }

    return false;
}

// Refused while active, because the bus layout must not change under a prepared processor. An
// unknown id or an unsupported layout also returns false and leaves the layout alone.
bool ClapPlugin::selectPortConfig (clap_id id)
{
    if (processor == nullptr || active.load())
        return false;

    for (const auto& choice : portConfigChoices)
        if (choice.id == id)
            return processor->checkBusesLayoutSupported (layoutFor (choice))
                && processor->setBusesLayout (layoutFor (choice));

    return false;
}

bool ClapPlugin::saveState (const clap_ostream_t& stream)
{
    if (processor == nullptr)
        return false;

    juce::MemoryBlock blob;
    processor->getStateInformation (blob);

    auto* data = static_cast<const char*> (blob.getData());
    auto remaining = (std::uint64_t) blob.getSize();
    while (remaining > 0)
    {
        // The host may take fewer bytes than offered, so the loop advances by what was accepted:
        // 10000 bytes against a 4096-byte limit go out as 4096, 4096 and 1808. Zero, a negative
        // result or more than was offered ends the save as failed.
        const auto written = stream.write (&stream, data, remaining);
        if (written <= 0 || (std::uint64_t) written > remaining)
            return false;

        data += written;
        remaining -= (std::uint64_t) written;
    }

    return true;
}

bool ClapPlugin::loadState (const clap_istream_t& stream)
{
    if (processor == nullptr)
        return false;

    juce::MemoryBlock blob;
    char chunk[8192];
    for (;;)
    {
        // A read may return less than a full chunk without being the last one; only 0 marks the
        // end of the stream.
        const auto got = stream.read (&stream, chunk, sizeof (chunk));
        if (got < 0 || got > (std::int64_t) sizeof (chunk))
            return false;
        if (got == 0)
            break;

        blob.append (chunk, (std::size_t) got);
        // The size is passed on as an int below, so a larger blob is refused before the cast could
        // overflow.
        if (blob.getSize() > (std::size_t) INT_MAX)
            return false;
    }

    if (blob.isEmpty())
        return false;

    bool taken = true;
    {
        // Marks this instance as taking a host change on this thread for the length of the load.
        // The inner scope ends the mark before the host is asked to rescan.
        const ScopedMark fromHost (applyingHostChange, this);
        if (stateLoader != nullptr)
            taken = stateLoader (*processor, blob.getData(), (int) blob.getSize());
        else
            processor->setStateInformation (blob.getData(), (int) blob.getSize());
    }

    // A refused blob changed nothing: the host hears so and keeps what it shows.
    if (! taken)
        return false;

    // Hosts keep showing the old values unless asked to read them again.
    if (hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (&host, CLAP_PARAM_RESCAN_VALUES);

    return true;
}

// Converts the processor's tail from seconds to samples, using the activated rate, then the
// processor's own, then 48000 if neither is set.
std::uint32_t ClapPlugin::tailSamples() const noexcept
{
    if (processor == nullptr)
        return 0;

    const double rate = activeSampleRate > 0.0 ? activeSampleRate
                      : processor->getSampleRate() > 0.0 ? processor->getSampleRate() : 48000.0;
    const double samples = processor->getTailLengthSeconds() * rate;

    // Written as a negated comparison so that NaN also ends up here, along with zero and negative
    // tails.
    if (! (samples > 0.0))
        return 0;
    if (samples >= (double) INT32_MAX)
        return (std::uint32_t) INT32_MAX; // the host reads this as an endless tail
    // Rounds up so a fraction of a sample is not cut off: 0.00001 s at 48000 Hz is 0.48 samples
    // and reports 1.
    return (std::uint32_t) std::ceil (samples);
}

} // namespace vantrellamp::clap
