/*
 * Shows a gate-learning run from start to outcome. The learner's start callback raises the glass
 * and its timer, each repaint reads the levels and the preview straight from the learner, and the
 * result callback fills in the outcome text. Whether message is empty is the state that the timer
 * and the drawing share: empty while measuring, filled while the outcome counts down. The
 * countdown, or a click once no run is going, ends in close(), which also stops the timer.
 */
#include "face/LearnGlass.h"

#include "face/FaceText.h"
#include "face/Palette.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp::face
{
LearnGlass::LearnGlass (GateLearner& l)
    : learner (l)
{
    // Both callbacks capture this, so the destructor has to take them back; the learner must
    // outlive the glass, because the destructor still writes to it.
    learner.onStart = [this] { started(); };
    learner.onResult = [this] (GateLearner::Result result) { finished (result); };
}

LearnGlass::~LearnGlass()
{
    stopTimer();
    learner.onStart = nullptr;
    learner.onResult = nullptr;
}

void LearnGlass::started()
{
    // An empty message keeps timerCallback() from counting, so an outcome left from an earlier run
    // cannot close the glass in the middle of this one.
    message.clear();
    countdown = 0;
    showing = true;
    if (onShow)
        onShow (true);
    startTimerHz (30);
    repaint();
}

void LearnGlass::finished (GateLearner::Result result)
{
    learned = result.status == 0;
    if (result.status == 0)
        message = juce::String ((int) std::lround (result.threshold)) + " dB";
    else if (result.status == 2)
        message = "CANCELLED";
    else
        message = "NOTHING HEARD";
    // The timer from started() is still running and does the counting: 300 ticks at 30 Hz.
    countdown = outcomeTicks;
    repaint();
}

void LearnGlass::close()
{
    stopTimer();
    message.clear();
    showing = false;
    if (onShow)
        onShow (false);
}

bool LearnGlass::hitTest (int, int)
{
    return showing;
}

void LearnGlass::mouseDown (const juce::MouseEvent&)
{
    // During a run a click only cancels and leaves the glass up; it closes the glass only when the
    // learner is not running.
    if (learner.running)
    {
        learner.cancel();
        return;
    }

    close();
    repaint();
}

void LearnGlass::timerCallback()
{
    // The test of message comes first, so countdown is not decremented while a run is measuring.
    if (message.isNotEmpty() && --countdown <= 0)
        close();
    repaint();
}

juce::Rectangle<float> LearnGlass::innerBox() const
{
    const auto bounds = getLocalBounds().toFloat();
    const float w = std::max (0.0f, bounds.getWidth() - 2.0f * inset.x);
    const float h = std::max (0.0f, bounds.getHeight() - 2.0f * inset.y);
    return { inset.x, inset.y, w, h };
}

juce::Rectangle<float> LearnGlass::titleStrip() const
{
    const auto inner = innerBox();
    return inner.withHeight (std::min (titleStripHeight, inner.getHeight()));
}

juce::Rectangle<float> LearnGlass::graphBox() const
{
    const auto inner = innerBox();
    const float top = titleStrip().getBottom();
    // The gap shrinks to what the title strip leaves, so a very low glass gives a graph of height
    // 0 and not a negative one.
    const float gap = std::min (4.0f, inner.getBottom() - top);
    return { inner.getX(), top + gap, inner.getWidth(), std::max (0.0f, inner.getBottom() - top - gap) };
}

float LearnGlass::levelY (float db) const
{
    const auto box = graphBox();
    // The 80 dB range fills the box: -90 lies on the bottom edge, -10 on the top, and -50 gives 40
    // / 80, the middle.
    return box.getBottom() - (std::clamp (db, -90.0f, -10.0f) + 90.0f) * box.getHeight() / 80.0f;
}

juce::Font LearnGlass::outcomeFont (const juce::String& text, juce::Rectangle<float> box)
{
    auto font = faceFont (outcomePx).withExtraKerningFactor (0.06f);
    float height = outcomePx;
    const float width = font.getStringWidthFloat (text);
    if (width > box.getWidth() && width > 0.0f)
        height *= box.getWidth() / width;
    if (box.getHeight() < height)
        height = box.getHeight();
    // The lower limit is applied last and wins over both fits: text twice as wide as the box would
    // need 19.6 px but gets 26.125.
    return font.withHeight (std::max (height, smallestOutcomePx));
}

void LearnGlass::paint (juce::Graphics& g)
{
    if (! showing)
        return;

    const bool outcome = message.isNotEmpty();

    g.setColour (guiPalette::mauve);
    g.setFont (faceFont (titlePx).withExtraKerningFactor (0.04f));
    g.drawText (outcome ? juce::String ("LEARN") : juce::String (juce::CharPointer_UTF8 ("LEARN \xe2\x80\x94 STAY QUIET")),
                titleStrip(), juce::Justification::centredLeft, false);

    const auto box = graphBox();
    const float opacity = outcome ? 0.35f : 1.0f;
    const auto& levels = learner.levels;

    if (levels.size() >= 2)
    {
        // 89 steps lie between 90 points, so the spacing stays fixed, the curve grows from the
        // left and the 90th level lands on the right edge.
        const float step = box.getWidth() / 89.0f;
        juce::Path line, area;
        area.startNewSubPath (box.getX(), box.getBottom());
        for (std::size_t i = 0; i < levels.size(); ++i)
        {
            const juce::Point<float> p (box.getX() + (float) i * step, levelY (levels[i]));
            if (i == 0)
                line.startNewSubPath (p);
            else
                line.lineTo (p);
            area.lineTo (p);
        }
        // Drops to the bottom edge under the last point, so that closing the path runs along the
        // bottom and the fill stays below the curve.
        area.lineTo (box.getX() + (float) (levels.size() - 1) * step, box.getBottom());
        area.closeSubPath();

        g.setColour (guiPalette::brand.withAlpha (0.18f * opacity));
        g.fillPath (area);
        g.setColour (guiPalette::brand.withAlpha (opacity));
        g.strokePath (line, juce::PathStrokeType (2.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    if (! outcome)
    {
        if (const auto preview = learner.preview())
        {
            const float y = levelY (*preview);
            juce::Path across, dashes;
            across.startNewSubPath (box.getX(), y);
            across.lineTo (box.getRight(), y);
            const float pattern[] = { 8.0f, 6.0f };
            juce::PathStrokeType (2.0f).createDashedStroke (dashes, across, pattern, 2);
            g.setColour (guiPalette::lilac);
            g.fillPath (dashes);

            auto label = juce::Rectangle<float> (box.getRight() - 160.0f, y - 2.0f - previewTextHeight, 160.0f,
                                                 previewTextHeight);
            // The label normally ends 2 px above the line; near the top of the box, where it would
            // stick out, it goes 2 px below instead.
            if (label.getY() < box.getY())
                label.setY (y + 2.0f);
            g.setColour (guiPalette::paper);
            g.setFont (faceFont (titlePx).withExtraKerningFactor (0.04f));
            g.drawText (juce::String ((int) std::lround (*preview)) + " dB", label, juce::Justification::centredRight, false);
        }
        return;
    }

    g.setColour (learned ? guiPalette::paper : guiPalette::mauve);
    g.setFont (outcomeFont (message, box));
    g.drawText (message, box, juce::Justification::centred, false);
}
} // namespace vantrellamp::face
