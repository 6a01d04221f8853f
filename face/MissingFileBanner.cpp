#include "face/MissingFileBanner.h"

namespace vantrellamp::ui
{
MissingFileBanner* MissingFileBanner::attach (juce::Component& editor, TextProvider provider)
{
    return new MissingFileBanner (editor, std::move (provider));
}

MissingFileBanner::MissingFileBanner (juce::Component& e, TextProvider p)
    : editor (&e), provider (std::move (p))
{
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    setAlwaysOnTop (true);
    setVisible (false);
    editor->addChildComponent (this);
    editor->addComponentListener (this);
    update();
    startTimerHz (4);
}

MissingFileBanner::~MissingFileBanner()
{
    stopTimer();
    if (editor != nullptr)
    {
        editor->removeComponentListener (this);
        editor->removeChildComponent (this);
    }
}

void MissingFileBanner::update()
{
    if (editor == nullptr)
        return;

    const auto next = provider ? provider() : juce::String();
    const bool changed = next != text;
    text = next;

    if (text.isEmpty())
    {
        setVisible (false);
        return;
    }

    placeInFreeRoom();
    if (changed)
        repaint();
    bringToFrontIfNeeded();
    setVisible (true);
}

void MissingFileBanner::bringToFrontIfNeeded()
{
    const int count = editor->getNumChildComponents();
    if (count > 0 && editor->getChildComponent (count - 1) != this)
        toFront (false);
}

void MissingFileBanner::placeInFreeRoom()
{
    if (editor == nullptr)
        return;

    // Along the bottom of the editor, clear of its edges.
    const auto area = editor->getLocalBounds();
    if (area.getHeight() < 77)
        setBounds (area.reduced (6));
    else
        setBounds (area.getX() + 6, area.getBottom() - 6 - 64, area.getWidth() - 12, 64);
}

void MissingFileBanner::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat().withTrimmedRight (1.0f).withTrimmedBottom (1.0f).translated (0.5f, 0.5f);
    g.setColour (juce::Colour (0xff15151f).withAlpha (0.94f));
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (juce::Colour (0xffe06a6a));
    g.drawRoundedRectangle (bounds, 6.0f, 2.0f);

    const auto textBox = getLocalBounds().reduced (10, 6);
    g.setColour (juce::Colour (0xffece9f6));
    g.setFont (14.0f);
    g.drawFittedText (text, textBox, juce::Justification::centred, juce::jmax (1, textBox.getHeight() / 16), 1.0f);
}

void MissingFileBanner::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (wasResized && isVisible())
        placeInFreeRoom();
}

void MissingFileBanner::componentChildrenChanged (juce::Component&)
{
    if (! isVisible())
        return;

    bringToFrontIfNeeded();
    placeInFreeRoom();
}

void MissingFileBanner::componentBeingDeleted (juce::Component&)
{
    editor->removeComponentListener (this);
    editor = nullptr;
    delete this;
}
} // namespace vantrellamp::ui
