#include "channels/ChannelEngine.h"

#include "channels/LineupKeys.h"
#include "processor/AmpProcessor.h"
#include "processor/ChoiceLists.h"
#include "processor/SmallHelpers.h"

#include <algorithm>

namespace vantrellamp::channels
{
Engine::Engine (AmpProcessor& p, const Lineup& lineup) : facade (p, lineup), processor (&p)
{
    if (lineup.channelParam != nullptr)
        channelParameter = processor->parameters.getParameter (lineup.channelParam);

    if (! facade.findLineupNode().isValid())
        applyChannelDefaults (facade.adoptDeviceChannel());

    facade.applyChannel();

    if (channelParameter != nullptr && channelIndex() != facade.currentChannel())
        writeChannelParameter();

    rememberedChannel = channelIndex();
    facade.publishLockedBlend();
    rememberHeld();
}

Engine::~Engine() = default;

void Engine::rememberHeld()
{
    heldSeen = facade.heldValues();
}

int Engine::channelIndex() const
{
    if (channelParameter == nullptr)
        return facade.currentChannel();

    const auto value = channelParameter->convertFrom0to1 (channelParameter->getValue());
    return facade.clampChannel (nearestIndex ((double) value, 0));
}

void Engine::writeChannelParameter()
{
    if (channelParameter != nullptr)
        setParameter (channelParameter->paramID, (float) facade.currentChannel());
}

bool Engine::selectChannel (int n)
{
    facade.selectChannel (n);

    if (channelParameter != nullptr && channelIndex() != facade.currentChannel())
        writeChannelParameter();

    rememberedChannel = channelIndex();
    facade.publishLockedBlend();
    rememberHeld();
    return true;
}

void Engine::setParameter (const juce::String& id, float value)
{
    facade.setParameterValue (id, value);
}

void Engine::applyChannelDefaults (bool full)
{
    const int current = facade.currentChannel();
    const auto channelDefault = [this, current] (const char* id) { return facade.channelDefault (current, id); };
    const auto& lineup = facade.getLineup();

    if (full)
        setParameter ("tuner_on", 1.0f);

    for (const char* id : { "preamp_on", "delay_on", "delay_sync", "delay_host_tempo", "reverb_on" })
        setParameter (id, 1.0f);

    if (full)
    {
        setParameter ("reverb_type", channelDefault ("reverb_type"));

        // The row that gives the current channel's defaults (a pair's even row).
        const int row = lineup.paired ? current - current % 2 : current;
        if (row < (int) lineup.channels.size() && lineup.channels[(std::size_t) row].reverbMix.has_value())
            setParameter ("reverb_mix", channelDefault ("reverb_mix"));

        setParameter ("cab_on", 1.0f);
        setParameter ("preamp_boost", 0.0f);
        setParameter ("delay_mix", channelDefault ("delay_mix"));
        setParameter ("preamp_sel1", channelDefault ("preamp_sel1"));
        setParameter ("preamp_sel2", channelDefault ("preamp_sel2"));
    }

    if (! processor->getProduct().isBassChain())
    {
        setParameter ("preamp_eq_mode", (float) std::max (0, eqModeNames.indexOf ("Device Tone")));
        setParameter ("preamp_eq_lo_db", 0.0f);
        setParameter ("preamp_eq_b1_db", 0.0f);
        setParameter ("preamp_eq_hi_db", 0.0f);
    }

    setParameter ("cab_hpf_hz", 80.0f);
    setParameter ("cab_lpf_hz", 7000.0f);

    for (const auto& [id, value] : lineup.defaults)
        if (id != nullptr)
            setParameter (id, value);
}

void Engine::sync()
{
    if (facade.findLineupNode().isValid())
    {
        const int a = channelIndex();
        const int current = facade.currentChannel();

        if (a == current)
        {
            // Parameter and lineup node agree, whether or not the parameter moved.
            rememberedChannel = a;
            facade.publishLockedBlend();
            rememberHeld();
            return;
        }

        if (a == rememberedChannel)
        {
            // The state moved under the parameter (an undo, a preset): the state wins.
            const Workspace::Change change (processor->workspace);
            writeChannelParameter();
        }
        else
        {
            // The parameter moved (host automation, a preset, a project's parameters): the
            // channels follow it, and what the host wrote with it since the last tick stands.
            facade.selectChannel (a, &heldSeen);
            if (channelParameter != nullptr && channelIndex() != facade.currentChannel())
                writeChannelParameter();
        }
    }
    else
    {
        // A state from before the channels existed: it gets its channel and the defaults.
        const Workspace::Change change (processor->workspace);
        facade.adoptDeviceChannel();
        applyChannelDefaults (true);
        facade.applyChannel();
        if (channelParameter != nullptr && channelIndex() != facade.currentChannel())
            writeChannelParameter();
    }

    rememberedChannel = channelIndex();
    facade.publishLockedBlend();
    rememberHeld();

    if (onChannelChanged)
        onChannelChanged();
}

void Engine::noteChannel()
{
    // A state saved between a host's write of the parameter and the tick that would have
    // switched holds a parameter its lineup node disagrees with, beside the values the host
    // saved. Those values are what the state restores: the node takes the parameter's channel
    // as it stands, with nothing stored or restored, so the restore changes no parameter and
    // no later sync switches.
    if (auto node = facade.findLineupNode();
        channelParameter != nullptr && node.isValid() && channelIndex() != facade.currentChannel())
    {
        const Workspace::Change change (processor->workspace);
        node.setProperty (activeKey, channelIndex(), nullptr);
    }

    rememberedChannel = channelIndex();
    facade.publishLockedBlend();
    rememberHeld();
}

void Engine::forgetDrawnCab()
{
    facade.forgetDrawnCab();
}

bool Engine::drawsCabinets() const
{
    return facade.getLineup().drawsCabinets;
}

std::vector<int> Engine::channelDevices() const
{
    std::vector<int> indices;
    for (int n = 0; n < facade.channelCount(); ++n)
        if (const int device = facade.deviceIndexOf (n); device >= 0 && std::find (indices.begin(), indices.end(), device) == indices.end())
            indices.push_back (device);
    return indices;
}

std::optional<float> Engine::lockedBlend() const
{
    return facade.lockedBlendSnapshot();
}

juce::String Engine::factoryDeviceName (const juce::String& rigId) const
{
    for (const auto& row : facade.getLineup().channels)
        if (row.captureId != nullptr && row.deviceName != nullptr && rigId == row.captureId)
            return juce::String::fromUTF8 (row.deviceName);
    return {};
}
} // namespace vantrellamp::channels
