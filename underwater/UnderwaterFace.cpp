/*
 * Holds the underwater face's fixed data and the drawing of its small keys. faceArt loads the
 * pictures once and keeps them, and underwaterLook hands the console pointers into that array
 * together with the ink and the art folder's texts. The text helpers measure with the face's font,
 * to fit a line to a width and to centre the lever's labels. HoleKeyPainter draws one key from the
 * state its caller fills in, asking the workspace's history whether undo or redo has anything to
 * do.
 */
#include "underwater/UnderwaterFace.h"

#include "appkit/StrictXml.h"
#include "cabir/TomlUtf8.h"
#include "face/ArtFiles.h"
#include "face/Drawing.h"
#include "face/FaceText.h"
#include "processor/Workspace.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace vantrellamp::underwater
{
// Entry i of leverNames belongs to entry i of leverStops, the y of its detent; a new position
// needs an entry in both.
const std::array<const char*, 4> leverNames { "PARK", "CLEAN", "DIRT", "DRIVE" };
const std::array<float, 4> leverStops { 815.5f, 844.2f, 872.9f, 901.5f };
// The words kept in the settings. The editor uses the position in this list as the landscape mode
// and the first word as the default, so the order matters and landscapeNames has to follow it.
const std::array<const char*, 3> landscapeValues { "sea", "1993", "still" };
const std::array<const char*, 3> landscapeNames { "The sea", "1993", "Still" };
const char* const stringSwitchHelp = "STR:   4 or 5 strings, where the low cut sits   (right click: its frequencies)";
const char* const styleSwitchHelp = "STYL:   F fingers, S slap, where the high cut sits   (right click: its frequencies)";

namespace
{
// The cabin's own mark, for an art folder without "mark.svg": a wave under a ring.
const char* const builtInMark = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">
<circle cx="50" cy="44" r="30" fill="none" stroke="#fff" stroke-width="8"/>
<path d="M10 82 Q 22 70 34 82 T 58 82 T 82 82 T 94 80" fill="none" stroke="#fff" stroke-width="7" stroke-linecap="round"/>
</svg>
)";

juce::Image argbPicture (const char* fileName)
{
    // A picture without an alpha channel is converted; an invalid one is returned as it is, for
    // the caller to test.
    auto image = face::loadPicture (productCode, fileName);
    if (image.isValid() && image.getFormat() != juce::Image::ARGB)
        image = image.convertedToFormat (juce::Image::ARGB);
    return image;
}

// An art text file, read only when it is well-formed UTF-8: the framework's strings take
// overlong forms and other malformed sequences as they are and later write past their buffers
// when such a text is cut. A malformed file counts as missing.
juce::String artText (const char* fileName)
{
    const auto file = face::resolveArtFile (productCode, fileName, artFolderVariable);
    juce::MemoryBlock bytes;
    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        return {};
    const std::string_view view (static_cast<const char*> (bytes.getData()), bytes.getSize());
    if (! cabir::isValidUtf8 (view))
        return {};
    return juce::String::fromUTF8 (view.data(), (int) view.size());
}
} // namespace

const std::array<juce::Image, 5>& faceArt()
{
    // Loaded at the first call and kept for the rest of the process, so pointers into the array
    // stay good. The order has to match the art indices such as toneKnobArt; the last entry is an
    // empty image on purpose.
    static const std::array<juce::Image, 5> art {
        argbPicture ("dashboard.webp"), argbPicture ("knob-drive.webp"), argbPicture ("knob-tone.webp"),
        argbPicture ("fader-cap.webp"), juce::Image(),
    };
    return art;
}

face::Ink cabinInk()
{
    face::Ink ink;
    ink.words = juce::Colour (0xffb9a6ff);
    ink.values = juce::Colour (0xffa9b6cc);
    ink.state = cabinColours::hotOrange;
    ink.edge = juce::Colour (0xaa000000);
    // A floor of 0 leaves the alpha a painter asks for: HoleKeyPainter's max (0, 0.35) stays 0.35.
    ink.leastAlpha = 0.0f;
    ink.shade = juce::Colour (0x00000000);
    ink.weight = 0.0f;
    return ink;
}

face::Look underwaterLook()
{
    const auto& art = faceArt();
    face::Look look;
    look.driveArt = &art[driveKnobArt];
    look.drivePointer = { 0.3f, 0.66f, 0.06f };
    look.toneArt = &art[toneKnobArt];
    look.tonePointer = { 0.3f, 0.64f, 0.07f };
    look.sliderCapArt = &art[faderCapArt];
    look.faderCapArt = &art[faderCapArt];
    // The lamps point at the empty image rather than at null, so each pointer can be followed.
    look.lampArt = { &art[noArt], &art[noArt], &art[noArt], &art[noArt] };
    look.markSvg = artText ("mark.svg");
    if (look.markSvg.isNotEmpty() && ! tollvane::appkit::isSafeSvg ({ look.markSvg.toRawUTF8(), look.markSvg.getNumBytesAsUTF8() }))
    {
        juce::Logger::writeToLog ("The art file \"mark.svg\" is not a picture this product reads safely (too large, "
                                  "too deep or holding references); the built-in mark is shown");
        // Emptying the text sends a refused picture the same way as a missing one, to the built-in
        // mark.
        look.markSvg.clear();
    }
    if (look.markSvg.isEmpty())
        look.markSvg = juce::String::fromUTF8 (builtInMark);
    look.midiText = artText ("midi.txt");
    look.handLight = cabinColours::hoverGlow;
    look.ink = cabinInk();
    look.markLight = juce::Colour (0xff9a7aff);
    look.fillCentre = juce::Colour (0);
    look.fillEdge = juce::Colour (0);
    look.innerHaloColour = juce::Colours::transparentBlack;
    look.innerHaloRadius = 1.5f;
    look.outerHaloColour = juce::Colours::transparentBlack;
    look.outerHaloRadius = 4.0f;
    return look;
}

float textWidthAt (const juce::String& text, float height, float tracking)
{
    auto font = face::faceFont (height);
    font.setExtraKerningFactor (tracking);
    return font.getStringWidthFloat (text);
}

float fitTextHeight (const juce::String& text, float height, float maxWidth, float tracking)
{
    const float w = textWidthAt (text, height, tracking);
    // Text that fits keeps its height, and so does text of no width, which would otherwise divide
    // by zero below.
    if (maxWidth >= w || w <= 0.0f)
        return height;
    float h = height * maxWidth / w;
    // The width need not follow the height exactly, so the first guess is trimmed by half a
    // percent at a time. Height 20 and width 100 for a limit of 80 start at 16; sixteen steps can
    // take that down to about 14.8.
    for (int step = 0; step < 16 && textWidthAt (text, h, tracking) > maxWidth; ++step)
        h *= 0.995f;
    return h;
}

std::vector<juce::Point<float>> leverLabelPoints()
{
    auto font = face::faceFont (smallTextPx);
    font.setExtraKerningFactor (0.04f);
    std::vector<juce::Point<float>> points;
    for (size_t i = 0; i < leverNames.size(); ++i)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, leverNames[i], 0.0f, 0.0f);
        const float w = glyphs.getBoundingBox (0, -1, true).getWidth();
        // The labels start at x = 247, and each point is a label's centre. A width of 30 gives 247
        // + 32 / 2 = 263; a width of 50 is held to 39, the lever's labelWidth, and gives 266.5.
        points.push_back ({ 247.0f + std::min (w + 2.0f, 39.0f) / 2.0f, leverStops[i] });
    }
    return points;
}

bool HoleKeyPainter::enabled() const
{
    // Register keys, 2 and up, always work. Undo and redo need a workspace with an entry in the
    // matching history.
    if (index >= 2)
        return true;
    if (workspace == nullptr)
        return false;
    const auto& history = workspace->currentHistory();
    return index == 0 ? ! history.undo.empty() : ! history.redo.empty();
}

void HoleKeyPainter::paint (juce::Graphics& g, juce::Rectangle<float> b, bool pressed) const
{
    // Only registers can look lit, and only undo and redo look pressed.
    const bool isLit = index >= 2 && lit;
    const bool isEnabled = enabled();
    const bool isPressed = pressed && index < 2;

    // Inset by 1.5 on each side; the max keeps bounds narrower than 3 from giving a negative size.
    const auto r = juce::Rectangle<float> (b.getX() + 1.5f, b.getY() + 1.5f, std::max (0.0f, b.getWidth() - 3.0f),
                                           std::max (0.0f, b.getHeight() - 3.0f));
    g.setColour (isPressed ? cabinColours::dark.darker (0.35f) : cabinColours::dark);
    g.fillRoundedRectangle (r, 6.0f);

    g.setColour (isLit || isPressed ? cabinColours::hotOrange : cabinColours::lilac.withAlpha (isEnabled ? 1.0f : 0.45f));
    g.drawRoundedRectangle (r, 6.0f, 1.4f);

    const auto ink = cabinInk();
    const auto colour = isLit ? ink.state
                              : ink.values.withAlpha (std::max (ink.leastAlpha, isEnabled ? 0.92f : 0.35f));
    ink.drawText (g, text, isPressed ? r.translated (0.0f, 1.0f) : r, index < 2 ? smallTextPx : readingTextPx, colour,
                  0.04f);

    // A disabled key gets no glow. The outline lies 1 outside the key, with a corner of 7 around
    // its 6.
    if (hovered && isEnabled)
    {
        juce::Path glow;
        glow.addRoundedRectangle (r.getX() - 1.0f, r.getY() - 1.0f, r.getWidth() + 2.0f, r.getHeight() + 2.0f, 7.0f);
        face::strokeWithGlow (g, glow, cabinColours::hoverGlow);
    }
}
} // namespace vantrellamp::underwater
