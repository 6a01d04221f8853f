// Checks a screenshot of the stand-alone program's editor (a PNG) over the tests' art folder:
// check_console_shot <png> <editor width> <editor height> [scene-glass]; the editor's place in the
// picture is found from the panel; with scene-glass the glass must show a scene (neither the
// panel's colour nor one flat colour). check_console_shot --no-panel <png> expects no trace of
// the panel (the missing-data notice in its place).

#include "tests/underwater/ShotCheck.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc == 3 && juce::String (argv[1]) == "--no-panel")
    {
        const juce::ScopedJuceInitialiser_GUI framework;
        const auto shot = juce::ImageFileFormat::loadFrom (juce::File (argv[2]));
        // The panel's band covers a third of the editor; stray text edges come nowhere near.
        if (! shot.isValid() || qdtest::panelPixels (shot) * 100 > shot.getWidth() * shot.getHeight())
        {
            std::cerr << "the picture shows the panel (or cannot be read)\n";
            return 1;
        }
        std::cout << "no panel in the picture\n";
        return 0;
    }
    if (argc != 4 && argc != 5)
    {
        std::cerr << "usage: check_console_shot <png> <editor width> <editor height>\n";
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI framework;
    const auto shot = juce::ImageFileFormat::loadFrom (juce::File (argv[1]));
    if (! shot.isValid())
    {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }
    const juce::Rectangle<int> editor (std::atoi (argv[2]), std::atoi (argv[3]));
    const auto faults = qdtest::checkConsoleShot (shot, editor, false, argc == 5 && juce::String (argv[4]) == "scene-glass");
    if (faults.isNotEmpty())
    {
        std::cerr << faults << "\n";
        return 1;
    }
    std::cout << "the console fills the editor at its scaled places\n";
    return 0;
}
