// qd-artgen: draws the product's artwork into its faces folder.
//
//   qd-artgen FOLDER [--png PREVIEWS]
//
// Writes dashboard.webp, sea.webp, knob-drive.webp, knob-tone.webp, fader-cap.webp,
// atlas.webp, sprites.txt, mark.svg and midi.txt into FOLDER (the build runs it into
// Factory/Faces/QuillmereDavi of the build folder). With --png, the pictures are also written
// as PNG files into PREVIEWS, for looking at them.

#include "face/WebPicture.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include "tools/artgen/Art.h"
#include "tools/marks/Marks.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

using namespace vantrellamp;

namespace
{
struct Picture
{
    const char* name;
    std::function<juce::Image()> draw;
    float quality;
};

// libwebp's effort for every picture: 6 takes twenty seconds over the dashboard's alpha plane,
// 3 about a second, for a file a few per cent larger.
constexpr int effort = 3;

bool writeText (const juce::File& file, const std::string& text)
{
    return file.replaceWithData (text.data(), text.size());
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2 && ! (argc == 4 && juce::String (argv[2]) == "--png"))
    {
        std::fprintf (stderr, "usage: qd-artgen FOLDER [--png PREVIEWS]\n");
        return 2;
    }
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const juce::File previews = argc == 4 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]) : juce::File();
    folder.createDirectory();
    if (previews != juce::File())
        previews.createDirectory();

    artgen::Atlas atlas;
    const std::vector<Picture> pictures {
        { "dashboard", artgen::drawDashboard, 92.0f },
        { "sea", artgen::drawSea, 80.0f },
        { "knob-drive", artgen::drawDriveKnob, 92.0f },
        { "knob-tone", artgen::drawToneKnob, 92.0f },
        { "fader-cap", artgen::drawFaderCap, 92.0f },
        { "atlas", [&atlas] { atlas = artgen::drawAtlas(); return atlas.picture; }, 90.0f },
    };

    // Each picture is drawn and encoded on a thread of its own; the bytes do not depend on the
    // order they finish in.
    std::vector<char> written (pictures.size(), 0);
    std::vector<std::thread> workers;
    for (size_t i = 0; i < pictures.size(); ++i)
        workers.emplace_back ([&, i] {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            const auto image = pictures[i].draw();
            const auto drawn = juce::Time::getMillisecondCounterHiRes();
            written[i] = face::writeWebp (folder.getChildFile (juce::String (pictures[i].name) + ".webp"), image, pictures[i].quality, effort);
            if (std::getenv ("QD_ARTGEN_TIMES") != nullptr)
                std::fprintf (stderr, "%s: drawn in %.0f ms, encoded in %.0f ms\n", pictures[i].name, drawn - start,
                              juce::Time::getMillisecondCounterHiRes() - drawn);
            if (previews != juce::File())
            {
                juce::PNGImageFormat png;
                juce::FileOutputStream out (previews.getChildFile (juce::String (pictures[i].name) + ".png"));
                if (out.openedOk())
                {
                    out.setPosition (0);
                    out.truncate();
                    png.writeImageToStream (image, out);
                }
            }
        });
    for (auto& w : workers)
        w.join();

    bool ok = true;
    for (size_t i = 0; i < pictures.size(); ++i)
        if (written[i] == 0)
        {
            std::fprintf (stderr, "qd-artgen: could not write %s.webp\n", pictures[i].name);
            ok = false;
        }
    ok = writeText (folder.getChildFile ("sprites.txt"), atlas.description) && ok;
    ok = writeText (folder.getChildFile ("mark.svg"), artgen::productMarkSvg()) && ok;
    ok = writeText (folder.getChildFile ("midi.txt"), artgen::midiCommandsText()) && ok;
    if (previews != juce::File())
    {
        // The panel over the sea, as the scene shows it with nothing swimming by.
        juce::MemoryBlock dashBytes, seaBytes;
        folder.getChildFile ("dashboard.webp").loadFileAsData (dashBytes);
        folder.getChildFile ("sea.webp").loadFileAsData (seaBytes);
        const auto dash = face::decodeWebp (dashBytes.getData(), dashBytes.getSize());
        const auto sea = face::decodeWebp (seaBytes.getData(), seaBytes.getSize());
        if (dash.isValid() && sea.isValid())
        {
            juce::Image view (juce::Image::ARGB, dash.getWidth(), dash.getHeight(), true);
            juce::Graphics g (view);
            g.drawImage (sea, view.getBounds().toFloat());
            g.drawImageAt (dash, 0, 0);
            juce::PNGImageFormat png;
            juce::FileOutputStream out (previews.getChildFile ("view.png"));
            if (out.openedOk())
            {
                out.setPosition (0);
                out.truncate();
                png.writeImageToStream (view, out);
            }
        }

        // The two marks drawn over a panel's colour, as the face shows them.
        const std::pair<const char*, std::string> marks[] = { { "mark", artgen::productMarkSvg() },
                                                              { "foldlogo", artgen::makerLogoSvg() } };
        for (const auto& [name, text] : marks)
        {
            juce::Image image (juce::Image::ARGB, 480, 480, true);
            juce::Graphics g (image);
            g.fillAll (juce::Colour (0xff24222f));
            if (auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size())))
                if (auto drawable = juce::Drawable::createFromSVG (*xml))
                    drawable->drawWithin (g, { 20, 20, 440, 440 }, juce::RectanglePlacement::centred, 1.0f);
            juce::PNGImageFormat png;
            juce::FileOutputStream out (previews.getChildFile (juce::String (name) + ".png"));
            if (out.openedOk())
            {
                out.setPosition (0);
                out.truncate();
                png.writeImageToStream (image, out);
            }
        }
    }
    if (! ok)
        std::fprintf (stderr, "qd-artgen: could not write into %s\n", folder.getFullPathName().toRawUTF8());
    return ok ? 0 : 1;
}
