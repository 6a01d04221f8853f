#pragma once

// A console over a real processor with a test face: a flat picture, small square art and a
// Places table that puts every control somewhere of its own, with fractions in every box so
// that a widget placed without rounding each number shows it.

#include "console/Console.h"
#include "tests/harness/ProcessorHarness.h"

#include <memory>

namespace qdtest
{
struct FlatPicture : vantrellamp::face::Picture
{
    void paintPicture (juce::Graphics& g, float) override { g.fillAll (juce::Colour (0xff202024)); }
};

inline juce::Image squareArt (juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, 32, 32, true);
    juce::Graphics g (image);
    g.setColour (colour);
    g.fillEllipse (2.0f, 2.0f, 28.0f, 28.0f);
    return image;
}

struct TestArt
{
    juce::Image knob = squareArt (juce::Colours::grey);
    juce::Image cap = squareArt (juce::Colours::silver);
    juce::Image lamp = squareArt (juce::Colours::red);
};

inline vantrellamp::face::Places testPlaces()
{
    vantrellamp::face::Places p;
    p.drive = { 700.4f, 300.6f, 150.4f, 149.6f };
    p.toneRow = {};
    p.keys = { { { 120.4f, 600.6f }, { 180.6f, 600.4f } } };
    p.keySize = 34.0f;
    p.keyWidth = 40.4f;
    p.holes = { { { 1000.4f, 800.0f }, { 1060.0f, 800.0f }, { 1120.0f, 800.6f }, { 1180.0f, 800.0f }, { 1240.0f, 800.0f }, { 1300.0f, 800.0f } } };
    p.holeKeySize = 40.0f;
    p.holeBoxes[1] = { 1040.4f, 780.6f, 41.4f, 38.6f }; // a box of its own
    p.holeBoxes[2] = { 1100.0f, 780.0f, 30.0f, 0.0f };  // no height: the square on the point
    p.sliders = { { { 300.4f, 700.6f, 200.4f, 30.6f }, { 520.6f, 700.4f, 200.6f, 30.4f }, { 740.4f, 700.6f, 200.4f, 30.4f } } };
    p.sliderNames = { { { 300.4f, 740.6f, 200.4f, 24.6f }, { 520.4f, 740.6f, 200.4f, 24.4f }, { 740.6f, 740.4f, 200.4f, 24.4f } } };
    p.inMeter = { 230.4f, 200.6f, 20.4f, 300.6f };
    p.inFader = { 260.6f, 200.4f, 50.4f, 300.4f };
    p.outMeter = { 1560.4f, 200.6f, 20.4f, 300.6f };
    p.outFader = { 1500.6f, 200.4f, 50.4f, 300.4f };
    p.meterDots = { 12, 4.0f };
    p.lampDot = 6.0f;
    p.tuner = { 600.4f, 40.6f, 460.4f, 120.6f };
    p.tunerStrip = true;
    p.tunerDial = { { 830.0f, 150.0f }, 90.0f, 0.6f, { 780.0f, 120.0f, 100.0f, 24.0f } };
    p.lamps = { { { 200.4f, 100.6f, 20.4f, 20.6f }, { 240.6f, 100.4f, 20.4f, 20.4f }, { 280.4f, 100.6f, 20.6f, 20.4f }, { 320.6f, 100.4f, 20.4f, 20.6f } } };
    p.emblemFace = { { 1400.2f, 860.0f }, { 1460.0f, 850.7f }, { 1470.0f, 900.0f }, { 1405.0f, 905.5f } };
    p.emblemMark = { 1410.0f, 860.0f, 50.0f, 40.0f };
    p.version = { 1500.4f, 900.6f, 80.4f, 24.6f };
    p.load = { 40.4f, 900.6f, 120.4f, 24.4f };
    p.memory = { 170.6f, 900.4f, 120.6f, 24.4f };
    p.preset = { 300.4f, 900.6f, 200.4f, 24.4f };
    p.gateDoor = { 400.4f, 500.6f, 80.4f, 30.4f };
    p.limiterDoor = { 1200.6f, 500.4f, 90.4f, 30.6f };
    p.gateDoorAngle = 0.25f;
    p.limiterDoorAngle = 0.0f;
    p.offKeyNote = "not on this amp";
    return p;
}

// The test face with rows for a channel's tone knobs and keys.
inline vantrellamp::face::Places channelRowPlaces()
{
    auto p = testPlaces();
    p.toneRow.area = { 200.0f, 400.0f, 1200.0f, 100.0f };
    p.toneRow.pitch = 150.0f;
    p.toneRow.itemWidth = 100.0f;
    p.toneSize = 80.0f;
    p.toneLabelY = 480.0f;
    p.keyRow.area = { 300.0f, 600.0f, 900.0f, 60.0f };
    p.keyRow.pitch = 80.0f;
    p.keyRow.itemWidth = 40.0f;
    p.keyLabelY = 650.0f;
    return p;
}

// The test face's look over the test art (lamp 2 left without a picture).
inline vantrellamp::face::Look testLook (TestArt& art)
{
    vantrellamp::face::Look look;
    look.driveArt = &art.knob;
    look.toneArt = &art.knob;
    look.sliderCapArt = &art.cap;
    look.faderCapArt = &art.cap;
    look.lampArt = { &art.lamp, &art.lamp, nullptr, &art.lamp };
    look.handLight = juce::Colours::orange;
    return look;
}

// A console with the test face over a processor the caller owns.
inline std::unique_ptr<vantrellamp::face::Console> makeConsole (vantrellamp::AmpProcessor& processor, TestArt& art,
                                                                const vantrellamp::face::Places& places = testPlaces())
{
    auto look = testLook (art);
    look.midiText = "MIDI\nCC 20  Switch\n";
    return std::make_unique<vantrellamp::face::Console> (processor, std::make_unique<FlatPicture>(), places, look);
}

struct ConsoleRig
{
    std::unique_ptr<vantrellamp::AmpProcessor> processor = ProcessorHarness::create();
    TestArt art;
    std::unique_ptr<vantrellamp::face::Console> console;

    explicit ConsoleRig (const vantrellamp::face::Places& places = testPlaces())
        : console (std::make_unique<vantrellamp::face::Console> (*processor, std::make_unique<FlatPicture>(), places,
                                                                 testLook (art)))
    {
    }

    ~ConsoleRig() { console.reset(); }

    juce::RangedAudioParameter& parameter (const char* id) { return *processor->parameters.getParameter (id); }
};
} // namespace qdtest
