#include "player/CapturedBlock.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp
{
CapturedBlock::CapturedBlock() = default;

CapturedBlock::~CapturedBlock()
{
    // Jobs still queued or running find the token gone and drop their results.
    alive.reset();
}

void CapturedBlock::select (int d)
{
    deviceIndex = d;
    ++generation;
    rig.reset();

    if (missingDevice.isNotEmpty() || devices.isEmpty())
    {
        deviceKey = {};
        return;
    }

    const auto count = devices.size();
    deviceKey = devices.getReference (d >= 0 && d < count ? d : 0).label();
}

int CapturedBlock::findDevice (const juce::String& name) const
{
    for (int i = 0; i < devices.size(); ++i)
        if (devices.getReference (i).label() == name)
            return i;

    return -1;
}

int CapturedBlock::findDeviceOrAlias (const juce::String& name) const
{
    if (const int byName = findDevice (name); byName >= 0)
        return byName;

    for (int i = 0; i < devices.size(); ++i)
    {
        const auto& alias = devices.getReference (i).alias;
        if (alias.isNotEmpty() && alias == name)
            return i;
    }

    return -1;
}

void CapturedBlock::setMissingDevice (const juce::String& name, int index)
{
    if (name.isEmpty())
    {
        if (missingDevice.isNotEmpty())
        {
            missingDevice = {};
            deviceIndex = -1;
        }
        return;
    }

    if (name == missingDevice && deviceIndex == index)
        return;

    missingDevice = name;
    select (index);
}

void CapturedBlock::prepare (double) {}

void CapturedBlock::setHostFormat (double sampleRate, int block, int channels)
{
    const int played = std::clamp (channels, 1, playedChannels);
    slotA.setHostFormat (sampleRate, block, played);
    slotB.setHostFormat (sampleRate, block, played);
}

void CapturedBlock::pump (juce::ThreadPool*)
{
    // Frees engines the audio thread has left and retries publishes that found no room.
    slotA.publish();
    slotB.publish();
}

void CapturedBlock::serveFit (juce::ThreadPool*) {}

std::vector<SwitchControl> CapturedBlock::switchControls() const
{
    std::vector<SwitchControl> result;
    if (! rig.hasRig)
        return result;

    for (const auto& control : rig.item.models.controls)
    {
        if (control.role == 1 || control.values.size() < 2)
            continue;

        SwitchControl entry;
        entry.name = juce::String::fromUTF8 (control.name.c_str());
        for (const auto& value : control.values)
            entry.values.add (juce::String::fromUTF8 (value.c_str()));
        const auto fallback = std::find (control.values.begin(), control.values.end(), pickDefaultValue (control));
        entry.defaultIndex = fallback == control.values.end() ? 0 : (int) (fallback - control.values.begin());
        result.push_back (std::move (entry));
    }
    return result;
}

void CapturedBlock::resetToneControls()
{
    for (const auto& tone : rig.toneControls())
        rig.setControlChoice (tone.name, tone.reference);
}

void CapturedBlock::updateSlotGains() {}

double CapturedBlock::nearestGainPosition (double x) const
{
    const auto& candidates = rig.plan.candidates;
    if (candidates.empty())
        return x;

    double best = candidates.front().position;
    for (const auto& candidate : candidates)
        if (std::abs (candidate.position - x) < std::abs (best - x))
            best = candidate.position;
    return best;
}

void CapturedBlock::process (juce::AudioBuffer<float>& chain, juce::AudioBuffer<float>&) noexcept
{
    // Slot A plays on the chain's first channel; the blend with slot B arrives with the rig player.
    if (chain.getNumChannels() > 0)
    {
        float* const channels[] = { chain.getWritePointer (0) };
        slotA.process (channels, 1, chain.getNumSamples(), true);
    }
}

} // namespace vantrellamp
