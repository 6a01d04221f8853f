#pragma once

#include "face/WordKey.h"
#include "standalone/MidiCommandsText.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace vantrellamp::face
{
// The stand-alone program's MIDI sheet. On the left the system's MIDI inputs, each with a
// switch that turns it on or off in the running holder's device manager (the holder never
// turns a new input on by itself); on the right the product's MIDI commands text laid out as a
// short manual, with "Copy" and "Save". Without a running holder it shows the text alone, in a
// narrower panel. Message thread only.
//
// The commands text is laid out by its markup (planMidiText); paragraphs wrap to 368 px.
class MidiPanel : public juce::Component, private juce::Timer
{
public:
    struct Row
    {
        enum Kind
        {
            gap = MidiTextRow::gap,
            heading = MidiTextRow::heading,
            paragraph = MidiTextRow::paragraph,
            command = MidiTextRow::command
        };

        int kind = gap;
        juce::String left;        // the heading, or the command
        juce::String right;       // the command's description
        juce::TextLayout layout;  // the wrapped paragraph
        int x = 0, y = 0;         // within the text column
        int height = 0;
    };

    // productName is the product code, which names the saved file.
    MidiPanel (const juce::String& productName, const juce::String& commandsText);
    ~MidiPanel() override;

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;

    // Lays the commands text out into rows and textHeight.
    void layoutText();

    // Reads the MIDI inputs and their switches again; when anything changed (or the panel has
    // no size yet) it stores them, forgets the hover and sizes the panel.
    void refreshInputs();

    // Asks where to save the commands text and writes it there.
    void saveCommands();

    // The step after the save dialog answered: writes the text into the chosen file when the
    // panel still exists and a file was chosen, and says on the Save key how it went.
    static void saveChosen (juce::Component::SafePointer<MidiPanel> panel, const juce::File& file);

    // The input whose row holds the point, -1 for none.
    int inputAt (juce::Point<int> p) const noexcept;

    juce::Array<juce::MidiDeviceInfo> inputs;
    juce::Array<bool> enabled;
    int hovered = -1;
    juce::String productName;
    juce::String commandsText;
    std::vector<Row> rows;
    int textHeight = 0;
    panel::WordKey copyKey { "Copy" };
    panel::WordKey saveKey { "Save" };
    std::unique_ptr<juce::FileChooser> chooser;

protected:
    // Makes the save dialog; a test gives one it can drive.
    virtual std::unique_ptr<juce::FileChooser> createChooser (const juce::String& title,
                                                              const juce::File& suggested,
                                                              const juce::String& patterns);

private:
    void timerCallback() override;
    void flash (panel::WordKey& key, const juce::String& text);
    int textColumn() const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiPanel)
};
} // namespace vantrellamp::face
