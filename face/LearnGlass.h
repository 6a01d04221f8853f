#pragma once

#include "face/GateLearner.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vantrellamp::face
{
// The overlay of a gate-learning run: "LEARN — STAY QUIET" over a live graph of the input level
// with the threshold the run would choose, then the outcome (the learned threshold, "NOTHING
// HEARD" or "CANCELLED") for ten seconds. It takes the learner's start and result callbacks
// for itself. Clicks reach it only while it shows: a click cancels a run or closes the
// outcome. Message thread only.
class LearnGlass : public juce::Component, public juce::Timer
{
public:
    static constexpr int outcomeTicks = 300; // ten seconds at 30 Hz

    explicit LearnGlass (GateLearner& learner);
    ~LearnGlass() override;

    // Hides the glass: no outcome, onShow (false).
    void close();

    // The parts of the drawing, in the glass's own coordinates.
    juce::Rectangle<float> innerBox() const;
    juce::Rectangle<float> titleStrip() const;
    juce::Rectangle<float> graphBox() const;
    // The height of a level in the graph box (levels clamped to -90..-10 dB).
    float levelY (float db) const;
    // The outcome's font for text in box: 39.1875 px, smaller when the text is too wide or
    // the box too low, never below 26.125002 px.
    static juce::Font outcomeFont (const juce::String& text, juce::Rectangle<float> box);

    bool hitTest (int x, int y) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void timerCallback() override;
    void paint (juce::Graphics& g) override;

    std::function<void (bool)> onShow;
    juce::Point<float> inset; // x on the left and right, y on the top and bottom
    GateLearner& learner;
    bool showing = false;
    juce::String message;     // empty while a run is measuring
    bool learned = false;
    int countdown = 0;

    static constexpr float titlePx = 21.2265625f;
    static constexpr float titleStripHeight = 28.655859f;
    static constexpr float outcomePx = 39.1875f;
    static constexpr float smallestOutcomePx = 26.125002f;
    static constexpr float previewTextHeight = 25.471876f;

private:
    void started();
    void finished (GateLearner::Result result);
};
} // namespace vantrellamp::face
