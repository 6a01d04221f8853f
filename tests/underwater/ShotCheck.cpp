/*
 * Reads the geometry of a 1672 x 941 design back from a picture by its panel colour and compares
 * it with the geometry computed from the editor's size. If scale and origin agree, the same
 * mapping from design units to picture pixels serves the later samples: the drawn boxes, the flat
 * panel between them, the glass above and the black borders. A geometry fault returns early, since
 * samples taken through a wrong mapping would say nothing useful. Later faults are gathered and
 * joined into one string, so an empty result means that each check passed.
 */
#include "tests/underwater/ShotCheck.h"

#include "underwater/UnderwaterPlaces.h"

#include <cmath>
#include <map>
#include <string>

namespace qdtest
{
namespace
{
// Compares red, green and blue one by one and ignores alpha; a difference equal to the tolerance
// still counts as near.
bool nearColour (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
           && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
           && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance;
}

bool isPanel (juce::Colour c)
{
    return nearColour (c, shotPanelColour, 5);
}

bool isBlack (juce::Colour c)
{
    return c.getRed() < 8 && c.getGreen() < 8 && c.getBlue() < 8;
}

// The boxes that must show their widget: the ones the console draws without any font.
const char* const drawnBoxes[] = { "drive", "inFader", "outFader", "inMeter", "outMeter", "tuner" };

// The console's own scale and origin for an editor of w x h.
ShotGeometry consoleGeometry (int w, int h)
{
    // The width sets the scale unless the height is more than a pixel too small for it. At 1024 x
    // 576 the width gives 0.6124 and needs 576.3 rows, which the one pixel of slack accepts; at
    // 1672 x 470 the height takes over with 0.4995, leaving an origin of 418, 0.
    float s = (float) w / 1672.0f;
    if ((float) h + 1.0f < s * 941.0f)
        s = (float) h / 941.0f;
    return { s, { (float) juce::roundToInt (std::max (((float) w - s * 1672.0f) / 2.0f, 0.0f)),
                  (float) juce::roundToInt (std::max (((float) h - s * 941.0f) / 2.0f, 0.0f)) } };
}
} // namespace

int panelPixels (const juce::Image& shot)
{
    int count = 0;
    for (int y = 0; y < shot.getHeight(); ++y)
        for (int x = 0; x < shot.getWidth(); ++x)
            count += isPanel (shot.getPixelAt (x, y)) ? 1 : 0;
    return count;
}

// Works from the bounding box of the panel-coloured pixels. The panel spans the design's full
// width, so the box's width gives the scale, and it ends at the design's bottom edge, so the
// origin is found by going up 941 scaled units from there.
ShotGeometry findDesign (const juce::Image& shot)
{
    int left = shot.getWidth(), right = -1, top = shot.getHeight(), bottom = -1;
    for (int y = 0; y < shot.getHeight(); y += 1)
        for (int x = 0; x < shot.getWidth(); x += 1)
            if (isPanel (shot.getPixelAt (x, y)))
            {
                left = std::min (left, x);
                right = std::max (right, x);
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }
    // Without a single panel pixel right is still -1; the zero scale returned then fails the
    // caller's scale comparison.
    if (right < left)
        return {};
    const float s = (float) (right + 1 - left) / 1672.0f;
    return { s, { (float) left, (float) (bottom + 1) - 941.0f * s } };
}

juce::String checkConsoleShot (const juce::Image& shot, juce::Rectangle<int> editor, bool positionKnown, bool sceneGlass)
{
    juce::StringArray faults;
    const auto expected = consoleGeometry (editor.getWidth(), editor.getHeight());
    const auto found = findDesign (shot);
    // With an unknown position the editor is moved to where the panel was found, so the origin
    // check below can differ by rounding alone and the scale carries the test.
    if (! positionKnown)
        editor.setPosition ((found.origin - expected.origin).roundToInt());
    const auto origin = expected.origin + editor.getPosition().toFloat();
    // At the design's full width of 1672 units, 0.004 of scale is a little under seven pixels.
    if (std::abs (found.scale - expected.scale) > 0.004f)
        faults.add ("the panel is drawn at scale " + juce::String (found.scale, 4) + ", not "
                    + juce::String (expected.scale, 4));
    if (found.origin.getDistanceFrom (origin) > 2.5f)
        faults.add ("the design lies at " + found.origin.toString() + ", not " + origin.toString());
    if (! faults.isEmpty())
        return faults.joinIntoString ("; ");

    const float s = expected.scale;
    // Uses the expected geometry, not the measured one, so small measuring errors do not shift the
    // samples.
    const auto toShot = [&] (juce::Rectangle<float> design) {
        return (design * s).translated (origin.x, origin.y);
    };

    // Inside each drawn box something differs from the flat panel.
    const auto boxes = vantrellamp::underwater::underwaterBoxes();
    for (const auto* name : drawnBoxes)
        for (const auto& b : boxes)
            if (std::string (b.name) == name)
            {
                // Shrinking by two picture pixels steps inside the outline that the test dashboard
                // draws along the box's edge, which would otherwise count as part of a widget.
                const auto area = toShot (b.box).reduced (2.0f).getSmallestIntegerContainer();
                int differing = 0, total = 0;
                for (int y = area.getY(); y < area.getBottom(); ++y)
                    for (int x = area.getX(); x < area.getRight(); ++x, ++total)
                        differing += isPanel (shot.getPixelAt (x, y)) ? 0 : 1;
                // A tenth of the area must differ from the panel: 100 pixels of 1000 pass, 99 do
                // not. An area with no pixels is a fault too.
                if (total == 0 || differing * 10 < total)
                    faults.add (juce::String (name) + ": only " + juce::String (differing) + " of " + juce::String (total)
                                + " pixels show a widget");
            }

    // Between the boxes, away from every caption line, the panel is flat.
    int outsideChecked = 0, outsideWrong = 0;
    juce::String firstWrong;
    // The grid starts ten units below the glass's edge at 640 and stops short of the design's
    // bottom and sides, where scaling blends the colours.
    for (float y = 650.0f; y < 936.0f; y += 7.0f)
        for (float x = 6.0f; x < 1666.0f; x += 7.0f)
        {
            if (y > 752.0f && y < 800.0f)
                continue; // the captions and tone labels
            const juce::Point<float> p { x, y };
            bool nearBox = false;
            for (const auto& b : boxes)
            {
                // Boxes with "Switch" in their name get the wider margin because text stands
                // around them.
                const float margin = std::string (b.name).find ("Switch") != std::string::npos ? 60.0f : 14.0f;
                nearBox = nearBox || b.box.expanded (margin).contains (p);
            }
            if (nearBox || juce::Rectangle<float> (460.0f, 690.0f, 760.0f, 70.0f).contains (p))
                continue; // the badge texts and the emblem
            const auto at = toShot ({ x, y, 0.0f, 0.0f }).getPosition().roundToInt();
            if (! shot.getBounds().contains (at))
                continue;
            ++outsideChecked;
            if (! isPanel (shot.getPixelAt (at.x, at.y)))
            {
                if (outsideWrong++ == 0)
                    firstWrong = p.toString();
            }
        }
    // Up to two percent may be off: of 1500 points, 30 pass and 31 fail. The minimum of 100 keeps
    // a cropped picture from passing with hardly a point tested.
    if (outsideChecked < 100 || outsideWrong * 50 > outsideChecked)
        faults.add (juce::String (outsideWrong) + " of " + juce::String (outsideChecked)
                    + " points between the boxes are not the panel colour, the first at " + firstWrong);

    if (sceneGlass)
    {
        // Counts exact colours, so the largest count shows whether the glass is practically one
        // flat colour.
        std::map<juce::uint32, int> colours;
        int panel = 0, total = 0;
        for (float y = 40.0f; y < 600.0f; y += 9.0f)
            for (float x = 20.0f; x < 1650.0f; x += 9.0f)
            {
                const auto at = toShot ({ x, y, 0.0f, 0.0f }).getPosition().roundToInt();
                if (! shot.getBounds().contains (at))
                    continue;
                const auto c = shot.getPixelAt (at.x, at.y);
                ++total;
                panel += isPanel (c) ? 1 : 0;
                ++colours[c.getARGB()];
            }
        int commonest = 0;
        for (const auto& [colour, count] : colours)
            commonest = std::max (commonest, count);
        // One percent of panel colour is tolerated, as a scene may hold a similar shade by chance;
        // the limit for a single colour is nine tenths.
        if (total == 0 || panel * 100 > total)
            faults.add (juce::String (panel) + " of " + juce::String (total) + " points of the glass show the panel's colour");
        if (total == 0 || commonest * 10 > total * 9)
            faults.add (juce::String (commonest) + " of " + juce::String (total) + " points of the glass are one colour");
    }

    // Black where the aspect leaves room beside or above the content, one pixel short of it.
    const auto content = toShot ({ 0.0f, 0.0f, 1672.0f, 941.0f }).getSmallestIntegerContainer();
    // Reads one pixel at the band's centre. Bands thinner than three pixels are left out, so an
    // editor whose aspect fits the design has no border to test.
    const auto sample = [&] (juce::Rectangle<int> band, const char* where) {
        band = band.getIntersection (editor).getIntersection (shot.getBounds());
        if (band.getWidth() < 3 || band.getHeight() < 3)
            return;
        const auto centre = band.getCentre();
        if (! isBlack (shot.getPixelAt (centre.x, centre.y)))
            faults.add (juce::String ("the border ") + where + " is not black");
    };
    // For an editor of 1672 x 470 the content starts at 418, the left band is 417 wide and its
    // sample falls at x 208.
    sample (editor.withRight (content.getX() - 1), "on the left");
    sample (editor.withLeft (content.getRight() + 1), "on the right");
    sample (editor.withBottom (content.getY() - 1), "above");
    sample (editor.withTop (content.getBottom() + 1), "below");
    return faults.joinIntoString ("; ");
}
} // namespace qdtest
