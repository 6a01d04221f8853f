#pragma once

// Drawn cabinets as the processor renders them: a description (cabir::State, carried as its
// TOML text) becomes a mono 24-bit WAV image on the processor's one-thread cabinet pool, and
// the result comes back to the message thread as a posted message.
//
// A job must outlive its processor safely: the processor's shutdown waits for the pool only so
// long and then abandons a job still rendering. So a job reaches nothing of the processor but
// the shared block below, and its posted message reaches the processor only through the weak
// alive token.

#include "cabir/CabState.h"
#include "cabir/PairRenderer.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vantrellamp
{
class AmpProcessor;
struct CabChoice;

// The microphones' shares of a render (its second and third vectors); carried beside the WAV
// bytes for the editors, never modified once rendered.
struct CabParts
{
    std::vector<float> partA;
    std::vector<float> partB;
};

// One finished render. wav is a whole mono 24-bit PCM WAV file at 48000 Hz; parts is null when
// the render had only one microphone. An empty render has no WAV.
struct CabRender
{
    std::shared_ptr<const juce::MemoryBlock> wav;
    std::shared_ptr<const CabParts> parts;

    bool hasWav() const noexcept { return wav != nullptr && wav->getSize() > 0; }
};

// What the cabinet jobs of one processor share with it, held by shared pointer on both sides.
struct CabSynthCore
{
    // Raised by every interactive request; its value after the increment is the request's
    // generation. A job reads it once to skip work a newer request made stale.
    std::atomic<std::int32_t> cabRequestGeneration { 0 };

    // Created by the first render and kept with its cache. Used on the pool's one thread only.
    std::unique_ptr<cabir::synth::PairRenderer> pairRenderer;

    // Renders in place of the synthesiser when set (tests); set before any request is made.
    std::function<CabRender (const cabir::State& state, bool preview)> renderOverride;

    // Finished renders wait here until the message thread lands them (a posted message takes
    // them), or a preparation that cannot wait for the message loop does.
    std::mutex landingLock;
    std::vector<std::function<void (AmpProcessor&)>> landings;
};

// The description of a text: the State when it reads (cabir::readCabToml), else nothing.
std::optional<cabir::State> parseCabDescription (const juce::String& text);

// The State's description text (UTF-8); empty when it cannot be written.
juce::String cabDescriptionText (const cabir::State& state);

// The drawn cabinet a choice plays: its stored entry's "from" read as a description. Nothing
// for a factory choice or a user file (whose "from" is a path).
std::optional<cabir::State> cabStateOf (const CabChoice& choice);

// Process-wide renders by description text, shared by every processor and never emptied. With
// store null: the cached render, or an empty one. With store set: keeps a copy under text
// (replacing an older one) and returns it. Any thread; its own mutex is held only for the call.
CabRender drawnCabCache (const juce::String& text, const CabRender* store);

// Renders on the calling thread (the cabinet pool's): 8192 samples at 48 kHz for a preview,
// 16384 otherwise. The renderer and its cache are the core's; an exception from the
// synthesiser gives an empty render.
CabRender synthesiseCabParts (CabSynthCore& core, const cabir::State& state, bool preview);
} // namespace vantrellamp
