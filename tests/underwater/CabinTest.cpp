#include "face/FaceText.h"
#include "processor/AmpProcessor.h"
#include "tests/harness/ProcessorHarness.h"
#include "tests/harness/TestFolder.h"
#include "tests/underwater/TestArt.h"
#include "underwater/Cabin.h"
#include "underwater/UnderwaterFace.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vantrellamp;
using underwater::Cabin;

namespace
{
struct ArtFolder
{
    qdtest::TestFolder folder { "cabin-art" };
    qdtest::ScopedVariable variable { "RURIDODERI_VAV_IVE", folder.string() };
    bool written = qdtest::writeTestArt (juce::File (folder.string()));
};

// The cabin's art at scale 1 into a transparent design-sized image, as the cache draws it
// (drawing flag on) or as the web export does (off).
juce::Image paintCabin (Cabin& cabin, bool drawingFlag, float scale = 1.0f)
{
    juce::Image image (juce::Image::ARGB, 1672, 941, true);
    juce::Graphics g (image);
    cabin.renderingArt = drawingFlag;
    cabin.paintPicture (g, scale);
    cabin.renderingArt = false;
    return image;
}

int highestAlpha (const juce::Image& image, juce::Rectangle<int> area)
{
    int most = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            most = std::max (most, (int) image.getPixelAt (x, y).getAlpha());
    return most;
}

bool isPanel (juce::Colour c)
{
    return std::abs ((int) c.getRed() - 0x2a) <= 5 && std::abs ((int) c.getBlue() - 0x36) <= 5 && c.getAlpha() == 255;
}

const juce::Rectangle<int> blendCaption { 530, 766, 70, 24 };
const juce::Rectangle<int> driveCaption { 420, 764, 90, 28 };
const juce::Rectangle<int> emblem { 799, 661, 74, 75 };
const juce::Rectangle<int> badges { 560, 702, 560, 28 };

struct CabinRig
{
    ArtFolder art;
    Cabin cabin;
    bool glPanel = false, locked = false;

    CabinRig()
    {
        cabin.brandWords = "B R A C K E N F O L D";
        cabin.modelWords = "Q U I L L M E R E   D A V I";
        cabin.panelDrawnByGl = [this] { return glPanel; };
        cabin.blendLocked = [this] { return locked; };
    }
};
} // namespace

TEST (Cabin, WhileTheSceneDrawsThePanelTheArtLeavesOutTheDashboardAlone)
{
    CabinRig rig;
    ASSERT_TRUE (rig.art.written);

    const auto withDashboard = paintCabin (rig.cabin, true);
    EXPECT_TRUE (isPanel (withDashboard.getPixelAt (20, 660)));
    EXPECT_TRUE (isPanel (withDashboard.getPixelAt (1660, 930)));
    EXPECT_EQ (withDashboard.getPixelAt (800, 300).getAlpha(), 0) << "the glass stays clear";

    rig.glPanel = true;
    EXPECT_EQ (rig.cabin.liveState(), 1);
    const auto withoutDashboard = paintCabin (rig.cabin, true);
    EXPECT_EQ (withoutDashboard.getPixelAt (20, 660).getAlpha(), 0);
    EXPECT_EQ (withoutDashboard.getPixelAt (1660, 930).getAlpha(), 0);
    EXPECT_GT (highestAlpha (withoutDashboard, driveCaption), 200) << "the captions stay";
    EXPECT_GT (highestAlpha (withoutDashboard, badges), 100) << "the badge texts stay";
    EXPECT_GT (highestAlpha (withoutDashboard, emblem), 100) << "the emblem stays";

    // The web export's picture always carries the dashboard.
    const auto exported = paintCabin (rig.cabin, false);
    EXPECT_TRUE (isPanel (exported.getPixelAt (20, 660)));
}

TEST (Cabin, ALockedBlendDimsItsCaptionAndTheExportHasNone)
{
    CabinRig rig;
    rig.glPanel = true; // nothing under the letters, so their alpha is theirs
    const int free = highestAlpha (paintCabin (rig.cabin, true), blendCaption);
    rig.locked = true;
    EXPECT_EQ (rig.cabin.liveState(), 3);
    const int dimmed = highestAlpha (paintCabin (rig.cabin, true), blendCaption);
    EXPECT_GT (free, 240);
    // The letters at 0.35 over their dark edge copy, itself at 0xaa / 255 of that.
    const double letters = 0.35, edge = 0.35 * (double) 0xaa / 255.0;
    EXPECT_NEAR (dimmed, 255.0 * (letters + edge * (1.0 - letters)), 6.0);

    rig.glPanel = false;
    const auto exported = paintCabin (rig.cabin, false);
    for (int y = blendCaption.getY(); y < blendCaption.getBottom(); ++y)
        for (int x = blendCaption.getX(); x < blendCaption.getRight(); ++x)
            ASSERT_TRUE (isPanel (exported.getPixelAt (x, y))) << "no BLEND in the export, at " << x << ", " << y;
}

TEST (Cabin, TheEmblemMaskIsRemadeOnlyWhenTheScaleMoves)
{
    CabinRig rig;
    paintCabin (rig.cabin, true, 1.0f);
    const int made = Cabin::emblemMaskBuilds();
    paintCabin (rig.cabin, true, 1.0005f);
    EXPECT_EQ (Cabin::emblemMaskBuilds(), made);
    paintCabin (rig.cabin, true, 1.0015f);
    EXPECT_EQ (Cabin::emblemMaskBuilds(), made + 1);
}

TEST (Cabin, TextShrinksByAProportionalGuessThenSmallSteps)
{
    ArtFolder art;
    const juce::String text = "A LONG LINE OF BADGE WORDS";
    const float w = underwater::textWidthAt (text, 20.0f, 0.0f);
    ASSERT_GT (w, 200.0f);
    const float guess = 20.0f * 200.0f / w;
    const float h = underwater::fitTextHeight (text, 20.0f, 200.0f, 0.0f);
    EXPECT_LE (h, guess);
    EXPECT_GE (h, guess * std::pow (0.995f, 16.0f) * 0.9999f);
    EXPECT_TRUE (underwater::textWidthAt (text, h, 0.0f) <= 200.0f
                 || std::abs (h - guess * std::pow (0.995f, 16.0f)) < 1.0e-3f);
    EXPECT_FLOAT_EQ (underwater::fitTextHeight ("AB", 20.0f, 200.0f, 0.0f), 20.0f) << "a text that fits keeps its height";

    // One height for both badge texts: the smaller of the two fits.
    const juce::String shortText = "B A D G E", longText = "A   V E R Y   L O N G   M O D E L   N A M E   T O O";
    const float both = Cabin::badgeHeight (shortText, longText);
    EXPECT_FLOAT_EQ (both, underwater::fitTextHeight (longText, underwater::readingTextPx, 182.0f, 0.08f));
    EXPECT_FLOAT_EQ (both, Cabin::badgeHeight (longText, shortText));
    EXPECT_FLOAT_EQ (Cabin::badgeHeight (shortText, shortText), underwater::readingTextPx);
}

namespace
{
juce::Image paintKey (const underwater::HoleKeyPainter& painter, bool pressed)
{
    juce::Image image (juce::Image::ARGB, 84, 40, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    painter.paint (g, { 5.0f, 5.0f, 74.0f, 30.0f }, pressed);
    return image;
}

// How far the top outline along the key's middle stands out of what lies under it there (the
// dark face over half the pixel, black over the other half), in blue.
double outlineStrength (const juce::Image& image)
{
    return (double) image.getPixelAt (42, 6).getBlue() - (double) 0x2e / 2.0;
}
} // namespace

TEST (Cabin, HoleKeysShowWhetherTheirStepExists)
{
    ArtFolder art;
    auto processor = qdtest::ProcessorHarness::create();
    ASSERT_TRUE (processor->workspace.currentHistory().undo.empty());

    underwater::HoleKeyPainter undo;
    undo.workspace = &processor->workspace;
    undo.index = 0;
    undo.text = "UNDO";
    underwater::HoleKeyPainter registerA = undo;
    registerA.index = 2;
    registerA.text = "A";
    EXPECT_FALSE (undo.enabled());
    EXPECT_TRUE (registerA.enabled());

    // The outline of a key without its step is lilac at 0.45 of an available key's.
    const auto dim = paintKey (undo, false), bright = paintKey (registerA, false);
    EXPECT_NEAR (outlineStrength (dim) / outlineStrength (bright), 0.45, 0.08);
    const auto edge = bright.getPixelAt (42, 6);
    EXPECT_GT (edge.getBlue(), edge.getGreen()) << "lilac: " << edge.toDisplayString (true);

    // No glow around a key that cannot act; a glow around one that can.
    undo.hovered = registerA.hovered = true;
    const auto glowAt = [] (const juce::Image& image) { return image.getPixelAt (42, 2).getRed(); };
    EXPECT_EQ (glowAt (paintKey (undo, false)), 0);
    EXPECT_GT (glowAt (paintKey (registerA, false)), 0);

    // A pressed UNDO is darker and its text sits 1 lower.
    undo.hovered = false;
    const auto up = paintKey (undo, false), down = paintKey (undo, true);
    EXPECT_LT (down.getPixelAt (10, 20).getBrightness(), up.getPixelAt (10, 20).getBrightness());
    const auto textTop = [] (const juce::Image& image) {
        for (int y = 8; y < 32; ++y)
            for (int x = 20; x < 64; ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.3f)
                    return y;
        return -1;
    };
    ASSERT_GE (textTop (up), 0);
    EXPECT_EQ (textTop (down), textTop (up) + 1);
}

namespace
{
// Where a column name's ink lies across, in design units: the first and last columns of the
// picture that carry any of it.
struct InkSpan
{
    int left = -1, right = -1;
    int width() const { return right - left + 1; }
};

// One column name painted at scale 1 over the column centred at x = 200, into an image whose
// rows cover the design rows 698 to 858.
InkSpan paintedColumnName (const char* name, float height)
{
    juce::Image image (juce::Image::ARGB, 400, 160, true);
    {
        juce::Graphics g (image);
        g.setOrigin ({ 0, -698 });
        Cabin::paintColumnName (g, name, 200.0f, height);
    }
    InkSpan span;
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getAlpha() > 0)
            {
                if (span.left < 0)
                    span.left = x;
                span.right = x;
                break;
            }
    return span;
}

// The name's glyph outlines across, in the face font at that height and tracking.
float glyphInkWidth (const char* name, float height)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (face::faceFont (height).withExtraKerningFactor (0.08f), name, 0.0f, 0.0f);
    juce::Path outlines;
    glyphs.createPath (outlines);
    return outlines.getBounds().getWidth();
}
} // namespace

TEST (Cabin, AColumnNameWiderThanItsColumnIsSqueezedToItAboutItsCentre)
{
    ArtFolder art;
    // A height at which "OCT" is well past the column yet still inside the name's box.
    float big = 60.0f;
    while (underwater::textWidthAt ("OCT", big, 0.08f) < 100.0f)
        big += 10.0f;
    const float w = underwater::textWidthAt ("OCT", big, 0.08f);
    ASSERT_LT (w, 340.0f);

    const auto span = paintedColumnName ("OCT", big);
    ASSERT_GE (span.left, 0) << "the name is painted";
    // At most the column's 60 units about its centre, with a unit of edge on either side.
    EXPECT_GE (span.left, 200 - 30 - 1);
    EXPECT_LE (span.right, 200 + 30 + 1);
    // Squeezed by the column over its width, not beyond: its ink is its own ink at 60 / w.
    EXPECT_NEAR (span.width(), glyphInkWidth ("OCT", big) * Cabin::columnNameWidth / w, 2.0);
}

TEST (Cabin, ColumnNamesThatFitTheirColumnKeepTheirWidth)
{
    ArtFolder art;
    for (const char* name : { "OCT", "CHR", "REV" })
    {
        ASSERT_LE (underwater::textWidthAt (name, underwater::smallTextPx, 0.08f), Cabin::columnNameWidth) << name;
        const auto span = paintedColumnName (name, underwater::smallTextPx);
        ASSERT_GE (span.left, 0) << name;
        EXPECT_NEAR (span.width(), glyphInkWidth (name, underwater::smallTextPx), 2.0) << name;
        EXPECT_NEAR ((span.left + span.right + 1) / 2.0, 200.0, 3.0) << name << " over its column";
    }
}
