/*
 * Shows the processor's published load figures as a panel and as a text report. The constructor
 * picks the chain's load slots once and sizes the panel for them; layout() then gives every box to
 * paint(), and the timer repaints so that new figures appear. Reads use relaxed atomics, so one
 * frame may mix values from slightly different moments. report() and resetLoads() use the same
 * figures and are reached through mouseDown(), whose click areas must agree with layout().
 */
#include "face/LoadBreakdown.h"

#include "face/FaceText.h"
#include "face/Palette.h"
#include "processor/AmpProcessor.h"
#include "processor/ChoiceLists.h"
#include "catalogue/Product.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vantrellamp
{
namespace
{
using face::guiPalette::accent;
using face::guiPalette::brand;

constexpr float textPx = 13.0f;
constexpr int leftFlags = juce::Justification::centredLeft;
constexpr int rightFlags = juce::Justification::centredRight;
constexpr int centredFlags = juce::Justification::centred;

// The panel's letters: the face typeface, one instance per process.
juce::Font loadFont (float height)
{
    return face::faceFont (height);
}

void spaced (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, float spacing, int flags,
             juce::Colour colour)
{
    g.setColour (colour);
    face::drawSpacedText (g, text, box, loadFont (textPx), spacing, flags);
}

bool doubledWithTwoChannels (int slot)
{
    // Goes by the stage's name, so renaming one of these in loadStageNames also drops its " x2".
    const juce::String name (loadStageNames[(std::size_t) slot]);
    return name == "CHORUS" || name == "CAB" || name == "LIMIT";
}
} // namespace

LoadBreakdown::LoadBreakdown (AmpProcessor& p)
    : processor (p), slots (shownSlots (p))
{
    // The 164 px besides the rows are 4 of margin, 24 of title, 64 of graph, 6 of gap, 26 of
    // overruns, 8 of space, 24 of buttons and 8 of margin; a change in layout() has to be carried
    // over here.
    setSize (360, slots.count * rowHeight + 164);
    startTimerHz (15);
}

LoadBreakdown::~LoadBreakdown()
{
    stopTimer();
}

LoadBreakdown::Slots LoadBreakdown::shownSlots (const AmpProcessor& processor)
{
    Slots shown;
    for (int slot = 0; slot < loadSlotCount; ++slot)
    {
        // A negative stage marks a slot that belongs to no single chain stage; it is always shown.
        const int stage = stageOfLoadSlot (slot);
        if (stage < 0 || processor.chainHasStage (stage))
            shown.slot[(std::size_t) shown.count++] = slot;
    }
    return shown;
}

juce::String LoadBreakdown::rowName (int slot) const
{
    juce::String name (loadStageNames[(std::size_t) slot]);
    if (processor.preparedChannels.load (std::memory_order_relaxed) == 2 && doubledWithTwoChannels (slot))
        name << " x2";
    return name;
}

bool LoadBreakdown::stageOn (int slot) const
{
    const int stage = stageOfLoadSlot (slot);
    if (stage < 0)
        return true;

    const char* id = chainStages[(std::size_t) stage].onParameter;
    if (id == nullptr)
        return true;

    // A parameter's getValue() is normalised to 0..1, hence the 0.5. An id the processor does not
    // know counts as on.
    const auto* parameter = processor.parameters.getParameter (id);
    return parameter == nullptr || parameter->getValue() > 0.5f;
}

LoadBreakdown::Layout LoadBreakdown::layout() const
{
    Layout l;
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const float W = std::max (0.0f, w - 24.0f);
    // The height not yet given out. Each part takes at most what is left, so in a panel that is
    // too low the later parts shrink to 0 and do not turn negative.
    float left = std::max (0.0f, h - 8.0f);

    l.title = { 12.0f, 4.0f, W, std::min (left, 24.0f) };
    left -= l.title.getHeight();
    l.graph = { 12.0f, l.title.getBottom(), W, std::min (64.0f, left) };
    left -= l.graph.getHeight();
    const float gap = std::min (6.0f, left);
    left -= gap;
    float y = l.graph.getBottom() + gap;

    // The number columns are set from the right edge and the track gets the rest. At a width of
    // 360, room is 240: worst is 58 wide at x 290, mean 52 wide at 238, and the track runs from
    // 114 to 232.
    const float anchor = W >= 96.0f ? 108.0f : w - 12.0f;
    const float room = W - std::min (W, 96.0f);
    const float worstWidth = std::min (room, 58.0f);
    const float beforeWorst = room - worstWidth;
    const float meanWidth = std::min (beforeWorst, 52.0f);

    l.rowCount = slots.count;
    for (int i = 0; i < slots.count; ++i)
    {
        const float rh = std::min ((float) rowHeight, left);
        left -= rh;
        auto& r = l.rows[(std::size_t) i];
        r.row = { 12.0f, y, W, rh };
        r.name = { 12.0f, y, std::min (W, 96.0f), rh };
        r.worst = { anchor + room - worstWidth, y, worstWidth, rh };
        r.mean = { anchor + beforeWorst - meanWidth, y, meanWidth, rh };
        r.track = { anchor + 6.0f, y + 7.0f, std::max (0.0f, beforeWorst - meanWidth - 12.0f), std::max (0.0f, rh - 14.0f) };
        y += rh;
    }

    l.overruns = { 12.0f, y, W, std::min (26.0f, left) };
    // The buttons hang from the bottom edge and not from the rows above; mouseDown() repeats these
    // numbers.
    l.reset = { 12.0f, h - 32.0f, 78.0f, 24.0f };
    l.copy = { 98.0f, h - 32.0f, 78.0f, 24.0f };
    return l;
}

juce::String LoadBreakdown::report() const
{
    const auto& stats = processor.loadStats;
    const auto& product = processor.getProduct();

    // Stays at the first mode when the product has no such parameter. The clamp keeps the rounded
    // value a valid index into the names.
    int mode = 0;
    if (const auto* stereo = processor.parameters.getParameter ("stereo_mode"))
        mode = std::clamp ((int) std::lround (stereo->convertFrom0to1 (stereo->getValue())), 0, stereoModeNames.size() - 1);

    juce::String text;
    text << catalogueDisplayNameOfCode (product.code) << " DSP report  |  "
         << juce::String (processor.getSampleRate() / 1000.0, 1) << " kHz  |  block " << processor.getBlockSize()
         << "  |  " << stereoModeNames[mode].toUpperCase() << "\n";

    char line[96];
    std::snprintf (line, sizeof (line), "%-8s %8s %8s\n", "STAGE", "MEAN", "WORST");
    text << line;

    for (int i = 0; i < slots.count; ++i)
    {
        const int slot = slots.slot[(std::size_t) i];
        // snprintf cuts a line off at the buffer's size and does not overrun it. Seven characters
        // and the percent sign make up the 8 of the column heads.
        std::snprintf (line, sizeof (line), "%-8s %7.1f%% %7.0f%%\n", rowName (slot).toRawUTF8(),
                       (double) stats.meanPercent[(std::size_t) slot].load (std::memory_order_relaxed),
                       (double) stats.worstPercent[(std::size_t) slot].load (std::memory_order_relaxed));
        text << line;
    }

    text << "OVERRUNS " << (int) stats.overruns.load (std::memory_order_relaxed) << "\n";
    return text;
}

void LoadBreakdown::resetLoads()
{
    auto& stats = processor.loadStats;
    // Each value is swapped on its own, not all at once, so the audio thread may publish new
    // figures in between, and these then survive the reset.
    for (auto& worst : stats.worstPercent)
        worst.exchange (0.0f, std::memory_order_relaxed);
    stats.overruns.exchange (0, std::memory_order_relaxed);
    for (auto& point : stats.history)
        point.exchange (0.0f, std::memory_order_relaxed);
}

void LoadBreakdown::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const float h = (float) getHeight();
    // The same boxes as l.reset and l.copy in layout(), with the right and lower edges excluded;
    // move them together. The 8 px between the buttons do nothing.
    if (p.y < h - 32.0f || p.y >= h - 8.0f)
        return;

    if (p.x >= 12.0f && p.x < 90.0f)
    {
        resetLoads();
        repaint();
    }
    else if (p.x >= 98.0f && p.x < 176.0f)
    {
        juce::SystemClipboard::copyTextToClipboard (report());
        // The countdown makes paint() show COPIED; timerCallback() runs it down to 0, where COPY
        // returns.
        copiedCountdown = copiedTicks;
        repaint();
    }
}

void LoadBreakdown::timerCallback()
{
    if (copiedCountdown > 0)
        --copiedCountdown;
    repaint();
}

void LoadBreakdown::paint (juce::Graphics& g)
{
    const auto& stats = processor.loadStats;
    const auto l = layout();

    spaced (g, "DSP LOAD", l.title, 0.1f, leftFlags, totalColour);
    spaced (g, "MEAN / WORST", l.title, 0.08f, rightFlags, stageOnColour);

    const auto graph = l.graph;
    g.setColour (face::guiPalette::night);
    g.fillRoundedRectangle (graph, 3.0f);
    g.setColour (face::guiPalette::brandVeil);
    // Marks a load of 100 %: the bars reach full height at 250, and 100 / 250 is 0.4 of the graph.
    g.fillRect (graph.getX(), graph.getBottom() - 0.4f * graph.getHeight(), graph.getWidth(), 1.0f);

    constexpr int points = LoadStats::historyLength;
    const int head = stats.historyIndex.load (std::memory_order_relaxed);
    // At least 1 px wide, so the bars do not vanish in a narrow graph; they may then overlap.
    const float barWidth = std::max (graph.getWidth() / (float) points, 1.0f);
    for (int i = 0; i < points; ++i)
    {
        // Reads the ring from the entry after head round to head itself, which becomes the
        // rightmost bar. Adding points before the second modulo keeps the index valid even for a
        // negative head.
        const float v = stats.history[(std::size_t) (((head + i + 1) % points + points) % points)].load (std::memory_order_relaxed);
        // Written as a negated comparison so that a NaN is skipped as well as a value near 0.
        if (! (v > 0.01f))
            continue;
        // A load of 50 fills a fifth of the height; anything above 250 is held at the top.
        const float height = std::min (std::max (v / 250.0f, 0.0f), 1.0f) * graph.getHeight();
        g.setColour (v > 100.0f ? accent : brand.withAlpha (0.75f));
        g.fillRect (graph.getX() + (float) i * graph.getWidth() / (float) points, graph.getBottom() - height, barWidth, height);
    }

    for (int i = 0; i < l.rowCount; ++i)
    {
        const int slot = slots.slot[(std::size_t) i];
        const auto& r = l.rows[(std::size_t) i];
        const bool total = slot == 0;
        // Slot 0 is the total and has a colour of its own; the other rows are dimmed while their
        // stage is switched off.
        const auto colour = total ? totalColour : (stageOn (slot) ? stageOnColour : stageOffColour);
        const float mean = stats.meanPercent[(std::size_t) slot].load (std::memory_order_relaxed);
        const float worst = stats.worstPercent[(std::size_t) slot].load (std::memory_order_relaxed);

        spaced (g, rowName (slot), r.name, 0.08f, leftFlags, colour);
        // The mean turns to the accent colour above 50 %, the worst value only above 100 %.
        spaced (g, juce::String (mean, 1) + "%", r.mean, 0.06f, rightFlags, mean > 50.0f ? accent : colour);
        spaced (g, juce::String ((int) std::lround (worst)) + "%", r.worst, 0.06f, rightFlags,
                worst > 100.0f ? accent : stageOffColour);

        g.setColour (face::guiPalette::brandWash);
        g.fillRoundedRectangle (r.track, 2.0f);
        g.setColour (total ? brand : accent.withAlpha (0.8f));
        // The bar is full at a mean of 100 %, unlike the graph with its 250; the clamp keeps it
        // inside the track while the number beside it shows the unclamped mean.
        g.fillRoundedRectangle (r.track.withWidth (std::min (std::max (mean / 100.0f, 0.0f), 1.0f) * r.track.getWidth()), 2.0f);
    }

    const int overruns = stats.overruns.load (std::memory_order_relaxed);
    juce::String overrunText ("OVERRUNS  ");
    overrunText << overruns;
    if (overruns != 0)
        overrunText << "  = AUDIBLE DROPS";
    spaced (g, overrunText, l.overruns, 0.08f, leftFlags, overruns != 0 ? accent : stageOnColour);

    const auto button = [&] (juce::Rectangle<float> box, const char* text, juce::Colour outline, juce::Colour words) {
        g.setColour (face::guiPalette::panelDark);
        g.fillRoundedRectangle (box, 12.0f);
        g.setColour (outline);
        // Moved in by half a pixel so that the 1 px outline lies wholly inside the button.
        g.drawRoundedRectangle (box.reduced (0.5f), 12.0f, 1.0f);
        spaced (g, text, box, 0.1f, centredFlags, words);
    };
    button (l.reset, "RESET", face::guiPalette::brandVeil, stageOnColour);
    if (copiedCountdown == 0)
        button (l.copy, "COPY", face::guiPalette::brandVeil, stageOnColour);
    else
        button (l.copy, "COPIED", accent, accent);
}
} // namespace vantrellamp
