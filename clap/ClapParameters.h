#pragma once

#include "clap/ClapAbi.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

namespace vantrellamp::clap
{
// The processor's parameters as the host sees them: one entry per parameter in the
// processor's order, with a stable id derived from the parameter's id, plain values in the
// parameter's own range, and the changes the plug-in made itself waiting to be told to the host.
// Built on the main thread; the look-ups and conversions are lock-free and allocate nothing,
// so the audio thread uses them too.
class ParameterTable
{
public:
    struct Entry
    {
        juce::AudioProcessorParameter* parameter = nullptr;
        juce::RangedAudioParameter* ranged = nullptr; // null for parameters without a range
        clap_id id = CLAP_INVALID_ID;
        clap_param_info_flags flags = 0;
        double minValue = 0.0;
        double maxValue = 1.0;
        double defaultValue = 0.0;
        juce::String module;
    };

    explicit ParameterTable (juce::AudioProcessor& processor);

    std::uint32_t size() const noexcept { return (std::uint32_t) entries.size(); }
    const Entry& operator[] (std::uint32_t index) const noexcept { return entries[index]; }

    // Any thread. Null when no parameter has the id.
    const Entry* find (clap_id id) const noexcept;
    // Any thread: the entry a host event names, by its cookie when that is one of ours.
    const Entry* find (clap_id id, const void* cookie) const noexcept;

    static clap_id idForParameterId (const juce::String& parameterId) noexcept;

    double plainValue (const Entry& entry) const noexcept { return toPlain (entry, entry.parameter->getValue()); }
    static double toPlain (const Entry& entry, float normalised) noexcept;
    static float toNormalised (const Entry& entry, double plain) noexcept;

    void fillInfo (std::uint32_t index, clap_param_info_t& info) const noexcept;
    bool valueToText (const Entry& entry, double plain, char* out, std::uint32_t capacity) const;
    bool textToValue (const Entry& entry, const char* text, double& plain) const;

    // Plug-in-side changes. mark* run on any thread; takePending on the thread that pushes the
    // host's output events (audio while active, else main).
    enum Pending : std::uint32_t { valueChanged = 1, gestureBegan = 2, gestureEnded = 4 };
    void markPending (int processorIndex, std::uint32_t what) noexcept;
    void pushPending (const clap_output_events_t& out) noexcept;

private:
    std::vector<Entry> entries;
    std::vector<std::pair<clap_id, std::uint32_t>> byId; // sorted by id
    std::unique_ptr<std::atomic<std::uint32_t>[]> pending;
    std::atomic<bool> anyPending { false };
};
} // namespace vantrellamp::clap
