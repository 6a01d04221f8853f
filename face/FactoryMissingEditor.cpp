/*
 * Composes a notice that lists the places where the product's data folder may be, and paints it as
 * a title above a wrapped body. The text is one string that paint splits at its first line break,
 * so the opening sentence must stay on a line of its own.
 */
#include "face/FactoryMissingEditor.h"

namespace vantrellamp::ui
{
// Only a reference to the product is kept, so it must outlive the editor.
FactoryMissingEditor::FactoryMissingEditor (juce::AudioProcessor& owner, const Product& p)
    : juce::AudioProcessorEditor (owner), product (p)
{
    setSize (720, 420);
}

juce::String FactoryMissingEditor::message (const Product& p)
{
    const auto name = catalogueDisplayNameOfCode (p.code);

    juce::StringArray folders;
    for (const auto& folder : factoryFolderCandidates (p.code))
        folders.add (folder.getFullPathName());

    return name + " cannot find its data folder.\n\n"
         + "The packs, the cabinets and the pictures " + name
         + " plays are installed with it, in a folder of its own, and it is not there. It belongs here:\n\n"
         + folders.joinIntoString ("\n") + "\n\n"
         + "Run the Brackenfold " + name + " installer again. From a zip, copy its Factory folder to that place.";
}

void FactoryMissingEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff08080d));

    const auto text = message (product);
    const auto title = text.upToFirstOccurrenceOf ("\n", false, false);
    // trim drops the blank line that separates the title from the body.
    const auto body = text.fromFirstOccurrenceOf ("\n", false, false).trim();

    // At 720 x 420 the box is 624 x 340; the title takes 34 and the gap 14, which leaves 292 for
    // the body. The limits keep every size from going negative in a tiny window.
    auto box = juce::Rectangle<int> (48, 40, juce::jmax (0, getWidth() - 96), juce::jmax (0, getHeight() - 80));
    const auto titleStrip = box.removeFromTop (juce::jmin (34, box.getHeight()));

    g.setColour (juce::Colour (0xffece9f6));
    g.setFont (juce::Font (22.0f, juce::Font::bold));
    g.drawText (title, titleStrip, juce::Justification::centredLeft, true);

    box.removeFromTop (juce::jmin (14, box.getHeight()));
    g.setColour (juce::Colour (0xffa6a2bd));
    g.setFont (16.0f);
    g.drawFittedText (body, box, juce::Justification::topLeft, 20, 1.0f);
}
} // namespace vantrellamp::ui
