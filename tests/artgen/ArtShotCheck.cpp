// Reads a screenshot of the stand-alone program over the installed artwork (run_standalone_art.sh
// takes it and runs this with QD_SHOT naming the picture, QD_SHOT_X and QD_SHOT_Y the window's
// stored place, RURIDODERI_VAV_IVE the installed faces folder): the editor in the window must
// match a snapshot of the same editor made here, over the same art, wherever the dashboard is
// solid and nothing moves, and at each control the face draws the picture must differ from the
// bare dashboard.

#include "face/WebPicture.h"
#include "tests/harness/ProcessorHarness.h"
#include "underwater/UnderwaterPlaces.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

using namespace vantrellamp;

namespace
{
juce::String env (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String (value) : juce::String();
}

int difference (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs ((int) a.getRed() - (int) b.getRed()), std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()) });
}

// Boxes whose look changes on its own (levels, the tuner, the load and memory readouts, lamps):
// left out of the comparison.
bool moves (const std::string& name)
{
    for (const char* moving : { "inMeter", "outMeter", "tuner", "tunerStrip", "load", "memory", "inLamp", "outLamp", "gateLamp",
                                "limiterLamp" })
        if (name == moving)
            return true;
    return false;
}

// The controls the face draws today, each over its box.
const char* const drawnControls[] = { "drive", "inFader", "outFader", "emblemMark", "undo", "redo", "registerA", "registerB",
                                      "registerC", "registerD", "brandPlate", "modelPlate", "gateDoor", "limiterDoor",
                                      "lever", "stringSwitch", "styleSwitch" };
} // namespace

TEST (ArtShot, TheWindowShowsTheEditorOverTheInstalledArt)
{
    const juce::File shotFile (env ("QD_SHOT"));
    ASSERT_TRUE (shotFile.existsAsFile()) << "QD_SHOT names no picture";
    const auto shot = juce::ImageFileFormat::loadFrom (shotFile).convertedToFormat (juce::Image::ARGB);
    ASSERT_TRUE (shot.isValid());
    const juce::Point<int> window (env ("QD_SHOT_X").getIntValue(), env ("QD_SHOT_Y").getIntValue());

    const juce::File faces (env ("RURIDODERI_VAV_IVE"));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (faces.getChildFile ("dashboard.webp").loadFileAsData (bytes));
    const auto dashboard = face::decodeWebp (bytes.getData(), bytes.getSize());
    ASSERT_EQ (dashboard.getWidth(), 3344);

    // The same editor in this process, at the size the program opens it at.
    auto processor = qdtest::ProcessorHarness::create();
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    ASSERT_NE (editor, nullptr);
    qdtest::ProcessorHarness::pumpMessages (300);
    const int w = editor->getWidth(), h = editor->getHeight();
    const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f).convertedToFormat (juce::Image::ARGB);
    ASSERT_EQ (snapshot.getWidth(), w);

    // The design scaled into the editor, as the console places it.
    float s = (float) w / 1672.0f;
    if ((float) h + 1.0f < s * 941.0f)
        s = (float) h / 941.0f;
    const juce::Point<float> origin (std::round (std::max (((float) w - s * 1672.0f) / 2.0f, 0.0f)),
                                     std::round (std::max (((float) h - s * 941.0f) / 2.0f, 0.0f)));
    const auto boxes = underwater::underwaterBoxes();
    const auto inEditor = [&] (juce::Rectangle<float> design) { return (design * s + origin).getSmallestIntegerContainer(); };

    // The pixels compared: the dashboard solid there, away from the rim and anything that moves.
    const auto solidAt = [&] (int x, int y) {
        const float dx = ((float) x + 0.5f - origin.x) / s, dy = ((float) y + 0.5f - origin.y) / s;
        if (dx < 1 || dy < 1 || dx > 1671 || dy > 940)
            return false;
        for (const float ox : { -3.0f, 3.0f })
            for (const float oy : { -3.0f, 3.0f })
                if (dashboard.getPixelAt ((int) ((dx + ox) * 2.0f), (int) ((dy + oy) * 2.0f)).getAlpha() < 255)
                    return false;
        for (const auto& b : boxes)
            if (moves (b.name) && b.box.expanded (4).contains (dx, dy))
                return false;
        return true;
    };
    std::vector<juce::Point<int>> compared;
    for (int y = 0; y < h; y += 3)
        for (int x = 0; x < w; x += 3)
            if (solidAt (x, y))
                compared.push_back ({ x, y });
    ASSERT_GT (compared.size(), 5000u);

    // The editor's place in the window: below the title bar and the program's notices, found as the
    // offset at which the picture matches the snapshot best.
    juce::Point<int> best;
    double bestError = 1e30;
    for (int oy = 0; oy <= 140; ++oy)
        for (int ox = -2; ox <= 8; ++ox)
        {
            const auto at = window + juce::Point<int> (ox, oy);
            if (! shot.getBounds().contains (juce::Rectangle<int> (at.x, at.y, w, h)))
                continue;
            double error = 0;
            for (size_t i = 0; i < compared.size(); i += 17)
                error += difference (shot.getPixelAt (at.x + compared[i].x, at.y + compared[i].y), snapshot.getPixelAt (compared[i].x, compared[i].y));
            if (error < bestError)
            {
                bestError = error;
                best = at;
            }
        }
    ASSERT_LT (bestError, 1e29) << "the editor does not fit into the picture at the window's place";

    // The window's dashboard is drawn by the GL frame, with the acrylic's shimmer: the sea shows
    // through it by (k - 1) x sea with k within 0.9..1.18, so a pixel may be off by up to 0.18 of
    // the sea's brightest channel there beyond what the software drawing allows (24).
    juce::MemoryBlock seaBytes;
    ASSERT_TRUE (faces.getChildFile ("sea.webp").loadFileAsData (seaBytes));
    const auto sea = face::decodeWebp (seaBytes.getData(), seaBytes.getSize());
    ASSERT_TRUE (sea.isValid());
    const auto shimmerAt = [&] (juce::Point<int> p) {
        const float dx = ((float) p.x + 0.5f - origin.x) / s, dy = ((float) p.y + 0.5f - origin.y) / s;
        const auto c = sea.getPixelAt (std::clamp ((int) (dx / 1672.0f * (float) sea.getWidth()), 0, sea.getWidth() - 1),
                                       std::clamp ((int) (dy / 941.0f * (float) sea.getHeight()), 0, sea.getHeight() - 1));
        return (int) std::ceil (0.18 * std::max ({ c.getRed(), c.getGreen(), c.getBlue() }));
    };
    int far = 0;
    double total = 0;
    for (const auto& p : compared)
    {
        const int d = difference (shot.getPixelAt (best.x + p.x, best.y + p.y), snapshot.getPixelAt (p.x, p.y));
        total += d;
        far += d > 24 + shimmerAt (p) ? 1 : 0;
    }
    EXPECT_LT (total / (double) compared.size(), 4.0) << "the editor at " << best.toString() << " differs from its snapshot";
    EXPECT_LT ((double) far / (double) compared.size(), 0.01);

    // At each control the face draws, the control is there: the picture differs from the bare
    // dashboard scaled into the editor.
    juce::Image bare (juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g (bare);
        g.fillAll (juce::Colours::black);
        g.drawImage (dashboard, juce::Rectangle<float> (origin.x, origin.y, 1672.0f * s, 941.0f * s));
    }
    for (const char* name : drawnControls)
        for (const auto& b : boxes)
            if (std::string (b.name) == name)
            {
                const auto r = inEditor (b.box).reduced (1);
                int differing = 0, count = 0;
                for (int y = r.getY(); y < r.getBottom(); ++y)
                    for (int x = r.getX(); x < r.getRight(); ++x, ++count)
                        differing += difference (shot.getPixelAt (best.x + x, best.y + y), bare.getPixelAt (x, y)) > 24 ? 1 : 0;
                EXPECT_GT (differing * 50, count) << name << ": the picture is the bare dashboard there";
            }
}
