#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vantrellamp::face::panel
{
// A text button of the panels (the cabinet panel, the MIDI sheet): a word in an outlined box,
// lit or not. The owner shows a temporary text by setting flashText and starting the key's
// timer; when it fires the word comes back. Message thread only.
class WordKey : public juce::Component, public juce::Timer
{
public:
    explicit WordKey (const juce::String& word);
    ~WordKey() override;

    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void enablementChanged() override;

    std::function<void()> onClick;
    juce::String word;
    juce::String flashText;
    bool lit = false;

private:
    void updateCursor();

    bool pointerOver = false;
};

// Upper-cased text in the face font at height px (extra kerning 0.08), with an ellipsis when
// too wide for the box.
void drawWordText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, float height,
                   juce::Colour colour, int justification);
} // namespace vantrellamp::face::panel
