// The artwork the build draws (tools/artgen), read from the build's faces folder as the product
// reads it: the pictures decode, the dashboard's alpha holds up the rules the scene relies on at
// every box of the face's tables, the atlas and its description agree, the marks parse, the MIDI
// text lays out, and a second run of the generator gives the same bytes.

#include "appkit/BrandTypeface.h"
#include "face/FaceText.h"
#include "face/WebPicture.h"
#include "standalone/MidiCommandsText.h"
#include "underwater/UnderwaterFace.h"
#include "underwater/UnderwaterPlaces.h"
#include "underwater/scene/LampAtlas.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstring>
#include <set>

using namespace vantrellamp;

namespace
{
const juce::File faces { QD_FACES_FOLDER };
const juce::File factory { QD_FACTORY_FOLDER };
const juce::File marks { QD_MARKS_FOLDER };

juce::Image picture (const char* name)
{
    juce::MemoryBlock bytes;
    if (! faces.getChildFile (name).loadFileAsData (bytes))
        return {};
    return face::decodeWebp (bytes.getData(), bytes.getSize());
}

// The dashboard's alpha plane, read once.
struct Alpha
{
    int width = 0, height = 0;
    std::vector<juce::uint8> values;

    explicit Alpha (const juce::Image& image) : width (image.getWidth()), height (image.getHeight())
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        values.resize ((size_t) (width * height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                values[(size_t) (y * width + x)] = data.getPixelColour (x, y).getAlpha();
    }
    int at (int x, int y) const { return values[(size_t) (y * width + x)]; }

    // The picture's pixels under a design box: every pixel the box touches at twice the size.
    juce::Rectangle<int> pixelsOf (juce::Rectangle<float> box) const
    {
        const float s = (float) width / 1672.0f;
        return juce::Rectangle<int>::leftTopRightBottom ((int) std::floor (box.getX() * s), (int) std::floor (box.getY() * s),
                                                         (int) std::ceil (box.getRight() * s), (int) std::ceil (box.getBottom() * s))
            .getIntersection ({ width, height });
    }
    int leastIn (juce::Rectangle<int> r) const
    {
        int least = 255;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                least = std::min (least, at (x, y));
        return least;
    }
    int mostIn (juce::Rectangle<int> r) const
    {
        int most = 0;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                most = std::max (most, at (x, y));
        return most;
    }
    // The hit mask's rule: every fourth pixel in both directions, glass below 128.
    bool glassAt (float designX, float designY) const
    {
        const int columns = (width + 3) / 4, rows = (height + 3) / 4;
        const int column = std::clamp ((int) ((float) columns * designX / 1672.0f), 0, columns - 1);
        const int row = std::clamp ((int) ((float) rows * designY / 941.0f), 0, rows - 1);
        return at (4 * column, 4 * row) < 128;
    }
};

const Alpha& dashboardAlpha()
{
    static const Alpha alpha (picture ("dashboard.webp"));
    return alpha;
}

std::string textOf (const juce::File& file)
{
    return file.loadFileAsString().toStdString();
}
} // namespace

TEST (ArtAssets, EveryPictureDecodesWithTheFacesDecoder)
{
    for (const char* name : { "dashboard.webp", "sea.webp", "knob-drive.webp", "knob-tone.webp", "fader-cap.webp", "atlas.webp" })
    {
        const auto image = picture (name);
        ASSERT_TRUE (image.isValid()) << name;
        EXPECT_GT (image.getWidth(), 8) << name;
    }
    // The sea is framed like the dashboard: the same proportions.
    const auto sea = picture ("sea.webp");
    EXPECT_NEAR ((double) sea.getWidth() / sea.getHeight(), 3344.0 / 1882.0, 0.002);
}

TEST (ArtAssets, DashboardIsTwiceTheDesignWithAlpha)
{
    const auto& alpha = dashboardAlpha();
    ASSERT_EQ (alpha.width, 3344);
    ASSERT_EQ (alpha.height, 1882);
    EXPECT_EQ (*std::min_element (alpha.values.begin(), alpha.values.end()), 0);
    EXPECT_EQ (*std::max_element (alpha.values.begin(), alpha.values.end()), 255);
}

TEST (ArtAssets, EveryControlBoxLiesOnSolidPanel)
{
    const auto& alpha = dashboardAlpha();
    ASSERT_EQ (alpha.width, 3344);
    const auto boxes = underwater::underwaterBoxes();
    ASSERT_GT (boxes.size(), 30u);
    for (const auto& [name, box] : boxes)
    {
        const auto pixels = alpha.pixelsOf (box);
        ASSERT_FALSE (pixels.isEmpty()) << name;
        EXPECT_EQ (alpha.leastIn (pixels), 255) << name << " " << box.toString();
        EXPECT_FALSE (alpha.glassAt (box.getCentreX(), box.getCentreY())) << name;
    }
    // The emblem's whole outline too, and the lever's track between its stops.
    const auto places = underwater::underwaterPlaces();
    for (const auto& p : places.emblemFace)
        EXPECT_EQ (alpha.at ((int) (p.x * 2), (int) (p.y * 2)), 255);
    const auto slots = underwater::cabinSlots();
    for (const float stop : underwater::leverStops)
        EXPECT_EQ (alpha.at ((int) (slots.leverSlotX * 2), (int) (stop * 2)), 255);
}

TEST (ArtAssets, TheWindscreensMiddleIsGlassInWholeCells)
{
    const auto& alpha = dashboardAlpha();
    ASSERT_EQ (alpha.width, 3344);
    // The middle third of the face across, from the top frame down to half way: every 8-pixel
    // cell there is wholly transparent (the scene's glass cells read a greatest alpha below 2).
    for (int cy = 80 / 8; cy < 900 / 8; ++cy)
        for (int cx = 1100 / 8; cx < 2240 / 8; ++cx)
            ASSERT_EQ (alpha.mostIn ({ cx * 8, cy * 8, 8, 8 }), 0) << cx << ", " << cy;
    for (const float x : { 100.0f, 836.0f, 1572.0f })
        for (const float y : { 100.0f, 320.0f, 560.0f })
            EXPECT_TRUE (alpha.glassAt (x, y)) << x << ", " << y;
}

TEST (ArtAssets, OnlyTheRimBetweenPanelAndGlassIsTranslucent)
{
    // The panel is solid and the glass clear: a pixel in between lies on the anti-aliased rim,
    // with clear glass and solid panel both within two pixels of it.
    const auto& alpha = dashboardAlpha();
    ASSERT_EQ (alpha.width, 3344);
    int translucent = 0;
    for (int y = 0; y < alpha.height; ++y)
        for (int x = 0; x < alpha.width; ++x)
        {
            const int a = alpha.at (x, y);
            if (a < 2 || a == 255)
                continue;
            ++translucent;
            const auto around = juce::Rectangle<int> (x - 2, y - 2, 5, 5).getIntersection ({ alpha.width, alpha.height });
            ASSERT_LT (alpha.leastIn (around), 2) << x << ", " << y << ": " << a;
            ASSERT_EQ (alpha.mostIn (around), 255) << x << ", " << y << ": " << a;
        }
    EXPECT_GT (translucent, 0);
}

TEST (ArtAssets, TheBottomRowsAreSolidAcrossTheWholeWidth)
{
    const auto& alpha = dashboardAlpha();
    ASSERT_EQ (alpha.width, 3344);
    EXPECT_EQ (alpha.leastIn ({ 0, alpha.height - 48, alpha.width, 48 }), 255);
}

TEST (ArtAssets, SolidPanelCoversWholeMaskCellsAwayFromItsEdge)
{
    // The scene's cover mask takes an 8-pixel cell as covered when every cell within 24 pixels
    // is wholly opaque: the deck under the knobs is such a region.
    const auto& alpha = dashboardAlpha();
    ASSERT_EQ (alpha.width, 3344);
    const auto places = underwater::underwaterPlaces();
    const auto drive = alpha.pixelsOf (places.drive);
    EXPECT_EQ (alpha.leastIn (drive.expanded (24)), 255);
}

TEST (ArtAssets, TheAtlasIsItsDescriptionsGridAndEveryLampLiesInItsCell)
{
    // The description as the scene reads it.
    const auto header = underwater::readLampAtlas (faces.getChildFile ("sprites.txt").loadFileAsString().toStdString());
    EXPECT_EQ (header.columns, 4);
    EXPECT_EQ (header.rows, 4);
    ASSERT_GT (header.pxPerMetre, 0.0);
    // About 3 m long: the craft's opaque width in the side views, at the header's scale.
    const auto atlas = picture ("atlas.webp");
    ASSERT_EQ (atlas.getWidth(), header.columns * header.cellWidth);
    ASSERT_EQ (atlas.getHeight(), header.rows * header.cellHeight);

    ASSERT_EQ (header.cells.size(), (std::size_t) (header.columns * header.rows));
    std::size_t lamps = 0;
    for (std::size_t cell = 0; cell < header.cells.size(); ++cell)
        for (const auto& lamp : header.cells[cell])
        {
            EXPECT_GE (lamp.x, 0.0);
            EXPECT_LE (lamp.x, header.cellWidth);
            EXPECT_GE (lamp.y, 0.0);
            EXPECT_LE (lamp.y, header.cellHeight);
            EXPECT_TRUE (std::isfinite (lamp.dx) && std::isfinite (lamp.dy)) << "cell " << cell;
            EXPECT_GE (lamp.strength, 0.0);
            EXPECT_LE (lamp.strength, 1.0);
            // The lamp sits on the craft: the picture is opaque at it in its cell.
            const int px = (int) (cell % (std::size_t) header.columns) * (int) header.cellWidth + (int) lamp.x;
            const int py = (int) (cell / (std::size_t) header.columns) * (int) header.cellHeight + (int) lamp.y;
            EXPECT_GT (atlas.getPixelAt (px, py).getAlpha(), 128) << "cell " << cell << " lamp at " << lamp.x << ", " << lamp.y;
            ++lamps;
        }
    EXPECT_GE (lamps, header.cells.size()); // both lamps face the camera in most cells

    // Cell 4 is the side view (a quarter turn): the craft is about 3 m long there.
    const juce::Image::BitmapData data (atlas, juce::Image::BitmapData::readOnly);
    const int cellWidth = (int) header.cellWidth, cellHeight = (int) header.cellHeight;
    int left = cellWidth, right = -1;
    for (int y = cellHeight; y < 2 * cellHeight; ++y)
        for (int x = 0; x < cellWidth; ++x)
            if (data.getPixelColour (x, y).getAlpha() > 128)
            {
                left = std::min (left, x);
                right = std::max (right, x);
            }
    EXPECT_NEAR ((right - left) / header.pxPerMetre, 3.0, 0.35);
}

namespace
{
void collectFills (const juce::XmlElement& e, std::set<juce::String>& fills, int& strokes)
{
    if (e.hasAttribute ("fill"))
        fills.insert (e.getStringAttribute ("fill").toLowerCase());
    if (e.hasAttribute ("stroke") || e.hasAttribute ("style"))
        ++strokes;
    for (auto* child : e.getChildIterator())
        collectFills (*child, fills, strokes);
}
} // namespace

TEST (ArtAssets, BothMarksParseAndTheLogoUsesOnlyItsThreeFills)
{
    for (const auto& file : { faces.getChildFile ("mark.svg"), marks.getChildFile ("foldlogo.svg") })
    {
        const auto xml = juce::parseXML (file);
        ASSERT_NE (xml, nullptr) << file.getFullPathName();
        const auto drawable = juce::Drawable::createFromSVG (*xml);
        ASSERT_NE (drawable, nullptr) << file.getFullPathName();
        EXPECT_FALSE (drawable->getDrawableBounds().isEmpty());
    }
    const auto logo = juce::parseXML (marks.getChildFile ("foldlogo.svg"));
    ASSERT_NE (logo, nullptr);
    EXPECT_EQ (logo->getStringAttribute ("viewBox"), "0 0 850 865");
    std::set<juce::String> fills;
    int strokes = 0;
    collectFills (*logo, fills, strokes);
    EXPECT_EQ (fills, (std::set<juce::String> { "#fff", "#999", "#444" }));
    EXPECT_EQ (strokes, 0);
    // The faces folder's mark is the document the face builds in.
    EXPECT_EQ (textOf (faces.getChildFile ("mark.svg")), textOf (marks.getChildFile ("mark.svg")));
}

TEST (ArtAssets, MidiTextHasAHeadingCommandsAndASentenceThatFitTheirColumns)
{
    const auto text = faces.getChildFile ("midi.txt").loadFileAsString();
    const auto plan = face::planMidiText (text, [] (const juce::String&) { return 20; });
    int headings = 0, commands = 0, paragraphs = 0;
    const auto font = face::faceFont (13.0f).withExtraKerningFactor (0.08f);
    for (const auto& row : plan.rows)
    {
        headings += row.kind == face::MidiTextRow::heading;
        paragraphs += row.kind == face::MidiTextRow::paragraph && row.left.endsWith (".");
        if (row.kind == face::MidiTextRow::command)
        {
            ++commands;
            EXPECT_LE (font.getStringWidthFloat (row.left.toUpperCase()), 44.0f) << row.left;
            EXPECT_LE (font.getStringWidthFloat (row.right.toUpperCase()), 140.0f) << row.right;
            EXPECT_EQ (row.right, row.right.toUpperCase());
        }
    }
    EXPECT_GE (headings, 1);
    EXPECT_GE (paragraphs, 1);
    // Three program changes and the six controls of the console's map.
    EXPECT_EQ (commands, 9);
    for (const char* number : { "21", "22", "23", "24", "25", "26" })
        EXPECT_TRUE (text.contains (juce::String (number) + "\t")) << number;
}

TEST (ArtAssets, TheEmbeddedFontHasTheNamesGlyphsAndTheLicenceIsTheFontsOwn)
{
    const auto typeface = tollvane::appkit::brandTypeface();
    ASSERT_NE (typeface, nullptr);
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    const juce::String name = juce::String ("QUILLMERE DAVI").removeCharacters (" ") + juce::String::charToString (0x2019);
    typeface->getGlyphPositions (name, glyphs, offsets);
    ASSERT_EQ (glyphs.size(), name.length());
    for (int i = 0; i < glyphs.size(); ++i)
    {
        EXPECT_GT (glyphs[i], 0) << name.substring (i, i + 1);
        juce::Path outline;
        EXPECT_TRUE (typeface->getOutlineForGlyph (glyphs[i], outline));
        EXPECT_FALSE (outline.isEmpty()) << name.substring (i, i + 1);
    }

    const juce::File licence = factory.getChildFile ("Michroma-OFL.txt");
    ASSERT_TRUE (licence.existsAsFile());
    EXPECT_EQ (textOf (licence), textOf (juce::File (QD_FONT_LICENCE)));
    EXPECT_TRUE (licence.loadFileAsString().contains ("SIL Open Font License"));
}

TEST (ArtAssets, TwoRunsOfTheGeneratorGiveTheSameBytes)
{
    const auto again = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("artgen-again");
    ASSERT_TRUE (again.createDirectory());
    juce::ChildProcess run;
    ASSERT_TRUE (run.start (juce::StringArray { QD_ARTGEN, again.getFullPathName() }));
    const auto output = run.readAllProcessOutput();
    ASSERT_EQ (run.getExitCode(), 0u) << output;

    const auto made = again.findChildFiles (juce::File::findFiles, false);
    ASSERT_EQ (made.size(), 9);
    for (const auto& file : made)
    {
        juce::MemoryBlock first, second;
        ASSERT_TRUE (faces.getChildFile (file.getFileName()).loadFileAsData (first)) << file.getFileName();
        ASSERT_TRUE (file.loadFileAsData (second));
        EXPECT_TRUE (first == second) << file.getFileName();
    }
}
