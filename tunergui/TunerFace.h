#pragma once

#include "face/Places.h"
#include "tuner/NeedleTuner.h"
#include "tuner/PolyTuner.h"
#include "tuner/StrobeTuner.h"
#include "tunergui/PolyStrings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace vantrellamp::face
{
// Whether the needle reads a pitch within 2.5 cents of its note.
bool needleInTune (const NeedleTuner& needle) noexcept;

// The console's tuner window: the needle, the strobe or one readout per string of a strum,
// as a dial, a strip or the default box, drawn from the analysis records as they are at each
// paint. The analysis runs on the message thread too, so nothing here locks. It lets every
// click through to the console beneath and repaints 30 times a second. Message thread only.
class TunerFace : public juce::Component, public juce::Timer
{
public:
    // The records belong to the processor, which outlives the display.
    TunerFace (const NeedleTuner* needle, const StrobeTuner* strobe, const PolyTuner* poly, const Places& places);
    ~TunerFace() override;

    // The needle's hum (50 or 60) while on with a pitch; 0 otherwise.
    int humHz() const noexcept;

    // The note shown: the strobe's target while the strobe is shown, else the needle's.
    NoteReading reading() const noexcept;

    // Green in tune, turning orange towards 25 cents off, dimmed while a hum is recognised.
    juce::Colour readingColour() const noexcept;

    void paint (juce::Graphics& g) override;

    const NeedleTuner* needle;
    const StrobeTuner* strobe;
    const PolyTuner* poly;
    bool on = true;     // "tuner_on"
    bool muted = false; // "tuner_mute"
    bool strip;
    juce::Point<float> pivot;   // design coordinates of the console
    float reach;                // needle length; the dial is drawn when above 0
    float sweep;                // radians at 50 cents
    juce::Rectangle<float> window; // design coordinates of the console

    // Sizes of the texts.
    static constexpr float textPx = 21.2265625f;
    static constexpr float columnNamePx = 26.125002f;

private:
    void timerCallback() override;

    // What a face with no pitch, strobe or strings shows: it changes only with these.
    struct StillLook
    {
        bool on = false, muted = false;
        float a4 = 0.0f;
        double polyA4 = 0.0;
        bool operator== (const StillLook&) const = default;
    };
    std::optional<StillLook> lastStill; // unset while the face moves or before its first tick

    bool hasPitch() const noexcept;
    void paintBox (juce::Graphics& g, juce::Rectangle<float> bounds) const;
    void paintStrip (juce::Graphics& g, juce::Rectangle<float> bounds) const;
    void paintDial (juce::Graphics& g) const;
    void paintStrings (juce::Graphics& g, juce::Rectangle<float> bounds) const;
};

// The pieces of the drawing, in the display's own coordinates.
namespace tunerdraw
{
// "C" .. "B" for note mod 12 (0..11 for negative notes too).
const char* noteName (int note) noexcept;
// The octave number: note / 12 - 1, so MIDI 28 is E1 and 69 is A4.
int octaveOf (int note) noexcept;

struct StrobeStyle
{
    juce::Colour track, smear, bands;
    bool measuring = false;
};

// Three rows for harmonics 1, 2 and 4 from the bottom up; bands period / n wide per cycle.
void strobeRows (juce::Graphics& g, const StrobeTuner& strobe, juce::Rectangle<float> area, float gap, float period,
                 const StrobeStyle& style);

// Three rings about pivot between innerRadius and outerRadius over -halfAngle..+halfAngle
// (0 pointing up, clockwise positive).
void strobeRings (juce::Graphics& g, const StrobeTuner& strobe, juce::Point<float> pivot, float innerRadius,
                  float outerRadius, float halfAngle, float gap, const StrobeStyle& style);

// One string's bar: a dash, a plectrum, "FAR" or the cents scale with its marker.
void centsBar (juce::Graphics& g, const PolyStrings::Entry& entry, juce::Rectangle<float> box, float fontHeight);
} // namespace tunerdraw
} // namespace vantrellamp::face
