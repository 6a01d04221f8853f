#pragma once

#include "engine/ChainStages.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace vantrellamp
{
class AmpProcessor;

// The DSP load panel: a history graph of the total load, one row per load slot of the
// product's chain with its mean and worst load, the overrun count, "RESET" (forgets the
// worst values, the overruns and the history) and "COPY" (a plain-text report on the system
// clipboard). It reads the load values the audio thread publishes without locks and redraws
// them 15 times a second. Message thread only.
class LoadBreakdown : public juce::Component, public juce::Timer
{
public:
    static constexpr int rowHeight = 22;
    static constexpr int copiedTicks = 24; // 1.6 s at 15 Hz

    // Sized 360 x (rows x 22 + 164); starts its timer.
    explicit LoadBreakdown (AmpProcessor& processor);
    ~LoadBreakdown() override;

    // The load slots the product's chain has, in slot order (TOTAL always).
    struct Slots
    {
        std::array<int, loadSlotCount> slot {};
        int count = 0;
    };
    static Slots shownSlots (const AmpProcessor& processor);

    // Where everything lies in the panel's own coordinates; row boxes for the shown rows only.
    struct RowBoxes
    {
        juce::Rectangle<float> row, name, track, mean, worst;
    };
    struct Layout
    {
        juce::Rectangle<float> title, graph;
        std::array<RowBoxes, loadSlotCount> rows {};
        int rowCount = 0;
        juce::Rectangle<float> overruns, reset, copy;
    };
    Layout layout() const;

    // The row name of a slot: its load stage name, with " x2" after CHORUS, CAB and LIMIT while
    // the processor runs two channels.
    juce::String rowName (int slot) const;
    // Whether a slot's stage is switched on ("TOTAL" and stages without a switch always are).
    bool stageOn (int slot) const;

    // The text COPY puts on the clipboard: header, column heads, one line per shown row and
    // the overruns, each line ending in a line feed.
    juce::String report() const;

    // RESET: worst values, overruns and history to 0 by atomic exchange; the means stay.
    void resetLoads();

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void timerCallback() override;

    AmpProcessor& processor;
    juce::Colour totalColour { 0xffece9f6 };
    juce::Colour stageOnColour { 0xffa6a2bd };
    juce::Colour stageOffColour { 0xff6f6b86 };
    int copiedCountdown = 0; // 0 = idle

private:
    Slots slots;
};
} // namespace vantrellamp
