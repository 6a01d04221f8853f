/*
 * Draws the tuner display from the needle, strobe and poly analysers, which it reads through
 * pointers and never changes. A 30 Hz timer decides when to repaint, and paint picks one of four
 * layouts: strings, dial, strip or box. The single-note layouts share the same reading, hum and
 * colour helpers, and replace the cents needle with the strobe while that is shown. The strings
 * layout works from one snapshot of the poly results and has its own dial, strip and box
 * arrangements. The three analyser pointers must be valid for as long as the timer runs or a paint
 * can happen.
 */
#include "tunergui/TunerFace.h"

#include "face/FaceText.h"
#include "face/Palette.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp::face
{
namespace
{
constexpr int leftFlags = 33;   // left, vertically centred
constexpr int rightFlags = 34;  // right, vertically centred
// The sum of the juce::Justification bits for horizontally centred (4) and vertically centred
// (32).
constexpr int centredFlags = 36;

// The final false turns off ellipses, so text too long for its box is not shortened with dots.
void text (juce::Graphics& g, const juce::String& s, juce::Rectangle<float> box, float px, juce::Colour colour, int flags)
{
    g.setColour (colour);
    g.setFont (faceFont (px));
    g.drawText (s, box, juce::Justification (flags), false);
}

float textWidth (const juce::String& s, float px)
{
    return faceFont (px).getStringWidthFloat (s);
}

// A corner radius of half the height gives the placeholder fully round ends.
void dash (juce::Graphics& g, juce::Rectangle<float> box)
{
    g.setColour (guiPalette::lilac.withAlpha (0.35f));
    g.fillRoundedRectangle (box, box.getHeight() / 2.0f);
}

juce::String humText (int hz)
{
    return "HUM " + juce::String (hz);
}

juce::String noteWithOctave (const NoteReading& r)
{
    return juce::String (tunerdraw::noteName (r.note)) + juce::String (tunerdraw::octaveOf (r.note));
}

// The ticks and needle of a cents scale from x over width, -50 at the left.
float centsX (float cents, float x, float width)
{
    // With x = 10 and width = 200, 0 cents lands at 110 and +50 at 210. Cents outside -50..50 fall
    // outside the scale, so needle callers clamp first.
    return (cents + 50.0f) * width / 100.0f + x;
}

juce::Colour tickColour (int cents)
{
    // The remainder test also holds for negative marks: -50 and -25 count as major just like 25
    // and 50.
    const auto major = cents % 25 == 0;
    return (cents == 0 ? guiPalette::accent : guiPalette::brand).withAlpha (major ? 0.9f : 0.4f);
}

// The shadow goes down first in the bar's own colour, so the bar sits on top of its glow.
void needleBar (juce::Graphics& g, juce::Rectangle<float> bar, float corner, juce::Colour colour, int shadowRadius)
{
    juce::Path shape;
    shape.addRoundedRectangle (bar, corner);
    juce::DropShadow (colour, shadowRadius, {}).drawForPath (g, shape);
    g.setColour (colour);
    g.fillPath (shape);
}
} // namespace

// The smoothed cents count only while there is a median pitch; without that test, a value near 0
// would read as in tune during silence.
bool needleInTune (const NeedleTuner& needle) noexcept
{
    return needle.medianPitch > 0.0f && std::abs (needle.smoothedCents) <= 2.5f;
}

namespace tunerdraw
{
const char* noteName (int note) noexcept
{
    static constexpr const char* names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // Adding 12 after the first remainder keeps the index in 0..11 for negative notes too: -1
    // gives -1, then 11, which is B.
    return names[((note % 12) + 12) % 12];
}

int octaveOf (int note) noexcept
{
    // MIDI note 69 gives 5 - 1 = 4, so it is written A4; note 60 is C4.
    return note / 12 - 1;
}
} // namespace tunerdraw

TunerFace::TunerFace (const NeedleTuner* needleTuner, const StrobeTuner* strobeTuner, const PolyTuner* polyTuner,
                      const Places& places)
    : needle (needleTuner),
      strobe (strobeTuner),
      poly (polyTuner),
      strip (places.tunerStrip),
      pivot (places.tunerDial.pivot),
      reach (places.tunerDial.reach),
      sweep (places.tunerDial.sweep),
      window (places.tunerDial.window)
{
    // Clicks go through to whatever lies beneath, and since the face does not fill its bounds it
    // must stay non-opaque so that its background is painted first.
    setInterceptsMouseClicks (false, false);
    setOpaque (false);
    startTimerHz (30);
}

TunerFace::~TunerFace()
{
    // Ends the callbacks before the members they read are destroyed.
    stopTimer();
}

// A face that moves (a pitch, the strobe, the strings) is repainted at every tick; a still one
// only when what it shows changes, for each repaint costs the editor a whole frame.
void TunerFace::timerCallback()
{
    const bool moving = needle->medianPitch > 0.0f || strobe->shown || poly->showPoly;
    if (moving)
    {
        // Forgetting the still look makes the first still tick after movement differ from it,
        // which forces one last repaint; otherwise the final needle or strobe could stay on
        // screen.
        lastStill.reset();
        repaint();
        return;
    }
    const StillLook now { on, muted, needle->a4, poly->a4Hz };
    if (lastStill != now)
    {
        lastStill = now;
        repaint();
    }
}

// Besides a median pitch this needs the tuner to be on, so a pitch left in the needle tuner is not
// drawn as a note while it is off.
bool TunerFace::hasPitch() const noexcept
{
    return on && needle->medianPitch > 0.0f;
}

int TunerFace::humHz() const noexcept
{
    return hasPitch() ? needle->humHz : 0;
}

// While the strobe is shown its target decides the note, so name and strobe agree even where the
// nearest semitone would be another one. Otherwise the note is the nearest semitone to the median
// pitch, and the cents are the distance to it.
NoteReading TunerFace::reading() const noexcept
{
    const auto p = needle->medianPitch;

    if (strobe->shown && strobe->targetNote >= 0)
    {
        NoteReading r { strobe->targetNote, 0.0f };
        // A pitch of 445 Hz against a target of 440 Hz gives about +19.6 cents. This value can go
        // beyond 50, because the target holds on past the halfway point between notes.
        if (p > 0.0f && strobe->targetFrequency > 0.0)
            r.cents = (float) (1200.0 * std::log2 ((double) p / strobe->targetFrequency));
        return r;
    }

    if (p > 0.0f)
    {
        const auto x = std::log2 ((double) p / (double) needle->a4);
        // At a4 = 440, a pitch of 450 Hz gives 69.389, hence note 69 and about +38.9 cents;
        // rounding keeps the cents within -50..50.
        const auto exact = 12.0 * x + 69.0;
        const auto note = (int) std::round (exact);
        return { note, (float) ((exact - note) * 100.0) };
    }

    // No pitch and no strobe target leave a default reading; the paint methods ask for a reading
    // only after hasPitch.
    return {};
}

// Blends from the in-tune colour to the accent as the deviation grows to 25 cents: 12.5 cents is
// halfway, and more than 25 stays at the accent.
juce::Colour TunerFace::readingColour() const noexcept
{
    const auto c = needle->smoothedCents;
    const auto k = std::clamp (std::abs (c) / 25.0f, 0.0f, 1.0f);
    const auto g = guiPalette::inTune.interpolatedWith (guiPalette::accent, k);

    // Hum is tested before the in-tune case, so a reading taken while hum is reported is dimmed
    // even at 0 cents.
    if (on && needle->medianPitch > 0.0f && needle->humHz != 0)
        return g.withMultipliedAlpha (0.4f);
    // Within 2.5 cents the plain in-tune colour replaces the blend, which would already hold a
    // tenth of the accent at that limit. The limit matches needleInTune, so note and needle change
    // colour together.
    if (needle->medianPitch > 0.0f && std::abs (c) <= 2.5f)
        return guiPalette::inTune;
    return g;
}

void TunerFace::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();

    // The order is a precedence: the strings win over every single-note layout, and a positive
    // reach selects the dial even if strip is set. paintStrings repeats the choice between dial,
    // strip and box for itself.
    if (poly->showPoly)
        paintStrings (g, bounds);
    else if (reach > 0.0f)
        paintDial (g);
    else if (strip)
        paintStrip (g, bounds);
    else
        paintBox (g, bounds);
}

namespace
{
juce::String statusWord (bool on, bool muted)
{
    return ! on ? "OFF" : (muted ? "MUTE" : "ON");
}

juce::Colour statusColour (bool on)
{
    return on ? guiPalette::accent : guiPalette::brand;
}

juce::String referenceText (double a4)
{
    // Compared after rounding, so 440.4 shows nothing and 441.6 shows "A 442". The empty string
    // lets callers draw the result without a test of their own.
    const auto rounded = (int) std::lround (a4);
    return rounded != 440 ? "A " + juce::String (rounded) : juce::String();
}

juce::Colour referenceColour()
{
    return guiPalette::lilac.withAlpha (0.8f);
}

// The status word of the dial, between the pivot and the window below it.
void dialStatus (juce::Graphics& g, juce::Point<float> p, juce::Rectangle<float> win, float reach, bool on, bool muted)
{
    const auto ww = win.getWidth();
    // Starts 0.07 of the reach below the pivot, which is the lower edge of dialHub's circle, and
    // ends at the window's top. Twice the window's width leaves room for the word around the
    // pivot's x.
    text (g, statusWord (on, muted), { p.x - ww, p.y + 0.07f * reach, 2.0f * ww, win.getY() - p.y - 0.07f * reach },
          TunerFace::textPx, statusColour (on), centredFlags);
}

// The needle's hub on the pivot.
void dialHub (juce::Graphics& g, juce::Point<float> p, float reach)
{
    // 0.14 of the reach is the diameter, so the hub's edge lies 0.07 of the reach from the pivot.
    const auto hub = juce::Rectangle<float> (0.14f * reach, 0.14f * reach).withCentre (p);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4a4a52), hub.getCentreX(), hub.getY(),
                                            juce::Colour (0xff101013), hub.getCentreX(), hub.getBottom(), false));
    g.fillEllipse (hub);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.drawEllipse (hub, 0.8f);
}
} // namespace

// Splits the width into a note column of at most 96 pixels and a scale beside it. At w = 300 the
// column runs from f = 18 to l = 114 and r = 168 remains for the scale. The min and max calls keep
// the widths from going negative in a small box.
void TunerFace::paintBox (juce::Graphics& g, juce::Rectangle<float> bounds) const
{
    const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    const auto f = x + 18.0f;
    const auto cw = std::min (std::max (w - 36.0f, 0.0f), 96.0f);
    const auto l = f + cw;
    const auto r = std::max (w - 36.0f, 0.0f) - cw;
    const auto t = y + 10.0f;
    const auto a = std::max (h - 20.0f, 0.0f);
    const auto b = t + a;

    text (g, referenceText (needle->a4), { f, t, cw, 20.0f }, textPx, referenceColour(), leftFlags);
    text (g, statusWord (on, muted), { f, b - 24.0f, cw, 24.0f }, textPx, statusColour (on), leftFlags);

    const auto hum = humHz();
    const auto noteColour = needleInTune (*needle) ? guiPalette::inTune : guiPalette::paper;

    if (hasPitch() && hum != 0)
    {
        const auto s = humText (hum);
        const auto tw = textWidth (s, 24.0f);
        // The right edge is pinned at l - 4 and the box grows to the left, so a longer hum text
        // never runs into the scale.
        text (g, s, { l - 4.0f - (tw + 2.0f), t, tw + 2.0f, a }, 24.0f, guiPalette::paper, rightFlags);
    }
    else if (hasPitch())
    {
        const auto note = reading().note;
        // The name ends 26 pixels before the column does, leaving its last 24 to the octave, which
        // is set lower down.
        text (g, tunerdraw::noteName (note), { f, t, std::max (cw - 26.0f, 0.0f), a }, 52.0f, noteColour, rightFlags);
        const auto ow = std::min (cw, 24.0f);
        text (g, juce::String (tunerdraw::octaveOf (note)), { l - ow, t + 0.42f * a, ow, b - (t + 0.42f * a) }, textPx,
              guiPalette::lilac.withAlpha (0.8f), leftFlags);
    }
    else
    {
        dash (g, { f + cw / 2.0f - 15.0f, t + a / 2.0f - 2.5f, 30.0f, 5.0f });
    }

    const auto g1 = std::min (r, 8.0f);
    // Each margin takes only what is left, so sw cannot fall below 0. With r = 168 they take 8 and
    // 18, and the scale is 142 wide.
    const auto g2 = std::min (r - g1, 18.0f);
    const auto sx = l + g1;
    const auto sw = r - g1 - g2;

    if (strobe->shown)
    {
        tunerdraw::strobeRows (g, *strobe, { sx, t + 4.0f, sw, std::max (a - 8.0f, 0.0f) }, 3.0f, 48.0f,
                               { guiPalette::brand.withAlpha (0.16f), guiPalette::lilac.withAlpha (0.5f),
                                 hum != 0 ? guiPalette::lilac.withAlpha (0.4f) : readingColour(), hasPitch() });
        // The strobe takes the place of the whole cents scale, so ticks, labels and needle are all
        // passed over.
        return;
    }

    // The labels get up to 24 pixels at the bottom and the ticks are centred in the rest: a = 80
    // leaves s = 56, so a major tick is 44.8 high.
    const auto lh = std::min (a, 24.0f);
    const auto s = a - lh;
    const auto cy = t + s / 2.0f;

    for (int cents = -50; cents <= 50; cents += 5)
    {
        const auto major = cents % 25 == 0;
        const auto th = (major ? 0.8f : 0.45f) * s;
        g.setColour (tickColour (cents));
        g.fillRect (juce::Rectangle<float> (centsX ((float) cents, sx, sw) - 1.0f, cy - th / 2.0f, 2.0f, th));

        // Each label box is 60 wide and centred on its tick, so the outer labels reach past the
        // scale's ends into the margins.
        if (major)
            text (g, (cents > 0 ? "+" : "") + juce::String (cents), { centsX ((float) cents, sx, sw) - 30.0f, b - lh, 60.0f, lh },
                  textPx, guiPalette::lilac.withAlpha (0.6f), centredFlags);
    }

    if (hasPitch())
    {
        // Clamped for the position alone; readingColour works from the unclamped cents.
        const auto c = std::clamp (needle->smoothedCents, -50.0f, 50.0f);
        needleBar (g, { centsX (c, sx, sw) - 2.0f, cy - s / 2.0f, 4.0f, s }, 2.0f, readingColour(), 8);
    }
}

// Hands out the width from left to right, with rest holding what remains. At w = 200 the status
// takes 64 of 180, the note 54 and the gap 6, which leaves 56 for the scale.
void TunerFace::paintStrip (juce::Graphics& g, juce::Rectangle<float> bounds) const
{
    const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    const auto sw = std::min (std::max (w - 20.0f, 0.0f), 64.0f);
    const auto o = std::max (h - 2.0f, 0.0f);
    text (g, statusWord (on, muted), { x + 10.0f, y + 1.0f, sw, o }, textPx, statusColour (on), leftFlags);

    auto rest = std::max (w - 20.0f, 0.0f) - sw;
    const auto l = x + 10.0f + sw;
    const auto hum = humHz();
    const auto showHum = hasPitch() && hum != 0;
    // The fixed 54 keeps the scale in place while note names of different lengths come and go;
    // only a longer hum text can widen the column and push the scale along.
    const auto u = showHum ? std::max (textWidth (humText (hum), textPx) + 4.0f, 54.0f) : 54.0f;
    const auto nw = std::min (rest, u);
    rest -= nw;

    if (showHum)
        text (g, humText (hum), { l, y + 1.0f, nw, o }, textPx, guiPalette::paper, leftFlags);
    else if (hasPitch())
        text (g, noteWithOctave (reading()), { l, y + 1.0f, nw, o }, textPx,
              needleInTune (*needle) ? guiPalette::inTune : guiPalette::paper, leftFlags);
    else
        dash (g, { l + 3.0f, y + 1.0f + o / 2.0f - 1.5f, 18.0f, 3.0f });

    const auto gap = std::min (rest, 6.0f);
    const auto sx = l + nw + gap;
    const auto width = rest - gap;

    if (strobe->shown)
    {
        tunerdraw::strobeRows (g, *strobe, { sx, y + 3.0f, width, std::max (o - 4.0f, 0.0f) }, 1.5f, 32.0f,
                               { guiPalette::brand.withAlpha (0.16f), guiPalette::lilac.withAlpha (0.5f),
                                 hum != 0 ? guiPalette::lilac.withAlpha (0.4f) : readingColour(), hasPitch() });
        return;
    }

    const auto cy = y + h / 2.0f;
    for (int cents = -50; cents <= 50; cents += 5)
    {
        const auto th = (cents % 25 == 0 ? 0.8f : 0.4f) * o;
        g.setColour (tickColour (cents));
        g.fillRect (juce::Rectangle<float> (centsX ((float) cents, sx, width) - 0.75f, cy - th / 2.0f, 1.5f, th));
    }

    if (hasPitch())
    {
        const auto c = std::clamp (needle->smoothedCents, -50.0f, 50.0f);
        needleBar (g, { centsX (c, sx, width) - 1.5f, y + 1.0f, 3.0f, o }, 1.5f, readingColour(), 5);
    }
}

void TunerFace::paintDial (juce::Graphics& g) const
{
    // Subtracting the component's position turns pivot and window from the parent's coordinates
    // into local ones, which paint needs.
    const auto origin = getPosition().toFloat();
    const auto p = pivot - origin;
    const auto win = window - origin;
    const auto R = reach;
    const auto hum = humHz();

    // Drawn before the texts and the hub, so these lie on top of the rings.
    if (strobe->shown)
        tunerdraw::strobeRings (g, *strobe, p, 0.28f * R, 0.86f * R, sweep, 2.0f,
                                { guiPalette::brand.withAlpha (0.16f), guiPalette::lilac.withAlpha (0.5f),
                                  hum != 0 ? guiPalette::lilac.withAlpha (0.4f) : readingColour(), hasPitch() });

    if (hasPitch() && hum != 0)
    {
        const auto s = humText (hum);
        // A hum text wider than the window gets a wider box around the same centre, instead of
        // being cut at the window's edges.
        const auto bw = std::max (win.getWidth(), textWidth (s, textPx) + 4.0f);
        text (g, s, win.withSizeKeepingCentre (bw, win.getHeight()), textPx, guiPalette::paper, centredFlags);
    }
    else if (hasPitch())
    {
        text (g, noteWithOctave (reading()), win, textPx, needleInTune (*needle) ? guiPalette::inTune : guiPalette::paper,
              centredFlags);
    }
    else
    {
        dash (g, { win.getCentreX() - 9.0f, win.getCentreY() - 1.5f, 18.0f, 3.0f });
    }

    dialStatus (g, p, win, R, on, muted);
    text (g, referenceText (needle->a4), { p.x - win.getWidth(), p.y - 0.45f * R - win.getHeight() / 2.0f,
                                           2.0f * win.getWidth(), win.getHeight() },
          textPx, referenceColour(), centredFlags);

    // The needle is left out while the strobe shows, since both would display the same deviation
    // in the same area.
    if (hasPitch() && ! strobe->shown)
    {
        juce::Path shape;
        // Built pointing straight up with the pivot at the origin: the tip is one reach above, the
        // tail 0.14 of it below.
        shape.startNewSubPath (-1.6f, 0.14f * R);
        shape.lineTo (-0.6f, -R);
        shape.lineTo (0.6f, -R);
        shape.lineTo (1.6f, 0.14f * R);
        shape.closeSubPath();
        // 50 cents turns the needle by the full sweep and 25 cents by half of it.
        const auto angle = std::clamp (needle->smoothedCents, -50.0f, 50.0f) * sweep / 50.0f;
        // The rotation must come before the translation; the other way round the needle would
        // swing about the component's corner instead of the pivot.
        shape.applyTransform (juce::AffineTransform::rotation (angle).translated (p));

        const auto colour = readingColour();
        juce::DropShadow (colour, 6, {}).drawForPath (g, shape);
        g.setColour (colour);
        g.fillPath (shape);
    }

    // Comes last so that the hub covers the needle where it crosses the pivot.
    dialHub (g, p, R);
}

void TunerFace::paintStrings (juce::Graphics& g, juce::Rectangle<float> bounds) const
{
    // Everything below reads this one snapshot, so names, states and the damp hint agree within a
    // paint. With the tuner off it still holds the notes, which then appear dimmed.
    const auto shown = poly->displayStrings (on);
    const auto n = shown.count;
    const auto reference = referenceText (poly->a4Hz);

    const auto nameColour = [] (const PolyStrings::Entry& e) {
        if (e.inTune)
            return guiPalette::inTune;
        return e.state > 0 ? guiPalette::paper : guiPalette::lilac.withAlpha (0.35f);
    };

    const auto cellFont = faceFont (textPx);
    float widestName = 0.0f;
    for (int i = 0; i < n; ++i)
        widestName = std::max (widestName, cellFont.getStringWidthFloat (tunerdraw::noteName (shown.strings[(size_t) i].note)));
    // One name column as wide as the widest name, plus a small gap, makes the bars of all cells
    // start at the same offset.
    const auto nc = widestName + std::ceil (textPx / 4.0f);

    // A cell of the dial and the strip: the name in its column, the bar in the rest.
    const auto cell = [&] (const PolyStrings::Entry& e, juce::Rectangle<float> box) {
        const auto column = std::min (box.getWidth(), nc);
        const auto nameBox = box.withWidth (column);
        const auto rest = box.withTrimmedLeft (column);
        const auto name = juce::String (tunerdraw::noteName (e.note));

        // If the word FAR would not fit beside the name, a far string shows only its direction, +
        // when sharp and - when flat.
        if (e.state == 3 && rest.getWidth() < cellFont.getStringWidthFloat ("FAR"))
        {
            text (g, name, nameBox, textPx, guiPalette::accent, leftFlags);
            text (g, e.sharp ? "+" : "-", rest, textPx, guiPalette::accent, centredFlags);
            return;
        }

        text (g, name, nameBox, textPx, nameColour (e), leftFlags);
        tunerdraw::centsBar (g, e, rest, textPx);
    };

    if (reach > 0.0f)
    {
        const auto origin = getPosition().toFloat();
        const auto p = pivot - origin;
        const auto win = window - origin;
        const auto R = reach;
        constexpr float rowGap = 1.4858594f;
        const auto rows = (n + 1) / 2;
        // The block of rows ends level with the hub's lower edge and grows upwards. Five or six
        // strings both make three rows, with two row gaps between them.
        const auto top = p.y + 0.07f * R - ((float) rows * textPx + (float) std::max (rows - 1, 0) * rowGap);

        for (int i = 0; i < n; ++i)
        {
            // Even indices go left and odd ones right. The left cells span -0.58 to -0.08 of the
            // reach and the right ones 0.08 to 0.58, so the pivot lies midway between the columns.
            const auto cx = p.x + (i % 2 == 0 ? -0.58f * R : 0.08f * R);
            cell (shown.strings[(size_t) i], { cx, top + (float) (i / 2) * (textPx + rowGap), 0.5f * R, textPx });
        }

        dialStatus (g, p, win, R, on, muted);
        // The window shows the reference here, as there is no single note to put in it.
        text (g, reference, win, textPx, referenceColour(), centredFlags);
        dialHub (g, p, R);
        return;
    }

    const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();

    if (strip)
    {
        const auto sw = std::min (std::max (w - 20.0f, 0.0f), 64.0f);
        const auto o = std::max (h - 2.0f, 0.0f);
        text (g, statusWord (on, muted), { x + 10.0f, y + 1.0f, sw, o }, textPx, statusColour (on), leftFlags);

        const auto rest = std::max (w - 20.0f, 0.0f) - sw;
        const auto gap = std::min (rest, 6.0f);
        // Leaves before the division by n below; the status word has been drawn by then.
        if (n <= 0)
            return;

        // At w = 400 with six strings, 316 minus the gap of 6 and five spaces of 8 leaves 270, so
        // each cell is 45 wide.
        const auto cw = std::max ((rest - gap - 8.0f * (float) (n - 1)) / (float) n, 0.0f);
        const auto left = x + 10.0f + sw + gap;
        for (int i = 0; i < n; ++i)
            cell (shown.strings[(size_t) i], { left + (float) i * (cw + 8.0f), y + 1.0f, cw, o });
        return;
    }

    const auto f = x + 18.0f;
    const auto cw = std::max (w - 36.0f, 0.0f);
    const auto a = std::max (h - 20.0f, 0.0f);
    const auto u = std::min (a, 24.0f);
    // One row at the bottom serves the status at its left, the reference at its right and the damp
    // hint in the middle.
    const juce::Rectangle<float> row (f, y + 10.0f + a - u, cw, u);

    text (g, statusWord (on, muted), row, textPx, statusColour (on), leftFlags);
    text (g, reference, row, textPx, referenceColour(), rightFlags);

    bool plucked = false;
    for (int i = 0; i < n; ++i)
        plucked = plucked || shown.strings[(size_t) i].state == 1;
    // A single string in state 1 is enough to show the hint. The two escaped bytes are a middle
    // dot in UTF-8, hence fromUTF8.
    if (plucked)
        text (g, juce::String::fromUTF8 ("DAMP \xc2\xb7 PLUCK ALONE"), row, textPx, guiPalette::accent, centredFlags);

    if (n <= 0)
        return;

    const auto ch = a - u - std::min (a - u, 6.0f);
    // For cw = 400 and six strings c is 53.3, and the last column ends exactly at 400. In a narrow
    // box c can be negative: the step between columns still uses it, while the drawn width stops
    // at 0.
    const auto c = (cw - 16.0f * (float) (n - 1)) / (float) n;
    const auto columnWidth = std::max (c, 0.0f);

    for (int i = 0; i < n; ++i)
    {
        const auto& e = shown.strings[(size_t) i];
        const auto cx = f + (float) i * (c + 16.0f);
        const auto nameHeight = std::min (columnNamePx, ch);
        text (g, tunerdraw::noteName (e.note), { cx, y + 10.0f, columnWidth, nameHeight }, columnNamePx, nameColour (e),
              centredFlags);

        const auto below = ch - nameHeight;
        // Limited to the height that remains, so the bar's height cannot become negative in a low
        // box.
        const auto gap = std::min (0.15f * columnNamePx, below);
        tunerdraw::centsBar (g, e, { cx, y + 10.0f + nameHeight + gap, columnWidth, below - gap }, columnNamePx);
    }
}
} // namespace vantrellamp::face
