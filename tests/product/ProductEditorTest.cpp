// The product's editor as a bassist meets it: the build's own factory folder (its devices and
// the artwork the build draws) installed into this process's home, the editor on the virtual
// display, and mouse events handed to its window, so that they find their component through
// the whole tree as the framework's own do. With QD_SHOT_FOLDER set, each menu's screen goes
// there as a picture for a person to look at.

#include "captures/PositionNumber.h"
#include "captures/Tone.h"
#include "channels/ChannelEngine.h"
#include "face/ArtFiles.h"
#include "face/FactoryMissingEditor.h"
#include "face/MissingFileBanner.h"
#include "catalogue/Product.h"
#include "face/WebPicture.h"
#include "tests/harness/ProcessorHarness.h"
#include "tests/harness/TestFolder.h"
#include "tests/underwater/TestDrive.h"
#include "tests/underwater/GlWindow.h"
#include "underwater/CabinTexts.h"
#include "underwater/ToneLevel.h"
#include "underwater/UnderwaterEditor.h"
#include "underwater/UnderwaterFace.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <typeinfo>
#include <vector>

using namespace vantrellamp;
using qdtest::ProcessorHarness;
using qdtest::screenPicture;

namespace
{
// Xvfb runs no window manager, so the framework's first property change on a new window fails;
// a test main has no application object to install the framework's own X error handler. The
// editor's GL context talks to the display from its own thread.
struct QuietX11 : ::testing::Environment
{
    void SetUp() override { ::XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; }); }
};
[[maybe_unused]] const bool threadedX11 = ::XInitThreads() != 0;
[[maybe_unused]] auto* const quietX11 = ::testing::AddGlobalTestEnvironment (new QuietX11);

const juce::File builtFactory() { return juce::File (juce::String (QD_FACTORY_FOLDER)); }

// The built factory folder where the product looks for it, inside this test's own home.
bool installFactory()
{
    const auto target = factoryFolderCandidates ("QuillmereDavi").getFirst();
    const juce::File home (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
    return target.isAChildOf (home) && builtFactory().copyDirectoryTo (target);
}

// The texts of the open menu's items, headers included, in their order.
juce::StringArray openMenuTexts()
{
    juce::StringArray texts;
    if (auto* menu = juce::Component::getCurrentlyModalComponent())
        for (auto* item : menu->getChildren())
            if (auto* handler = item->getAccessibilityHandler())
                texts.add (handler->getTitle());
    return texts;
}

// The texts of a built menu's items, headers included, in their order.
juce::StringArray menuTexts (const juce::PopupMenu& menu)
{
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
        if (! items.getItem().isSeparator)
            texts.add (items.getItem().text);
    return texts;
}

// The processor as the stand-alone program makes it, or as a plug-in host does.
std::unique_ptr<AmpProcessor> makeProcessor (bool standalone)
{
    const auto type = standalone ? juce::AudioProcessor::wrapperType_Standalone : juce::AudioProcessor::wrapperType_Undefined;
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = type;
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto made = ProcessorHarness::create();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return made;
}

struct InstalledEditor
{
    bool installed = installFactory();
    std::unique_ptr<AmpProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    explicit InstalledEditor (bool standalone = false) : processor (makeProcessor (standalone))
    {
        ProcessorHarness::prepare (*processor, 48000.0, 256, 2);
        editor.reset (underwater::createUnderwaterEditor (*processor));
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (0);
        editor->setVisible (true);
        ProcessorHarness::pumpMessages (300);
    }

    ~InstalledEditor()
    {
        closeMenus();
        if (editor != nullptr)
            editor->removeFromDesktop();
        editor.reset();
        ProcessorHarness::pumpMessages (50);
    }

    underwater::UnderwaterEditor* cabin() const { return dynamic_cast<underwater::UnderwaterEditor*> (editor.get()); }

    // A design point as a point of the editor's window.
    juce::Point<float> windowPoint (juce::Point<float> design) const
    {
        return editor->getLocalPoint (&cabin()->content, design);
    }

    void send (juce::Point<float> design, juce::ModifierKeys mods) const
    {
        auto* peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
        // The pointer itself goes there too: a menu shown at the mouse asks the display for it.
        juce::Desktop::setMousePosition (editor->localPointToGlobal (windowPoint (design)).roundToInt());
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, windowPoint (design), mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    }

    // A press of the right button; the release comes once the menu it opened is looked at.
    void rightPress (juce::Point<float> design) const
    {
        send (design, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    }

    void leftClick (juce::Point<float> design) const
    {
        send (design, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
        send (design, juce::ModifierKeys());
    }

    void closeMenus() const
    {
        juce::PopupMenu::dismissAllActiveMenus();
        for (int i = 0; i < 200 && juce::Component::getCurrentlyModalComponent() != nullptr; ++i)
            ProcessorHarness::pumpMessages (5);
    }

    // The screen under the editor and its menu, for a person to look at.
    void shoot (const juce::String& name) const
    {
        const auto folder = juce::SystemStats::getEnvironmentVariable ("QD_SHOT_FOLDER", {});
        if (folder.isEmpty())
            return;
        ProcessorHarness::pumpMessages (400);
        auto area = editor->getScreenBounds();
        if (auto* menu = juce::Component::getCurrentlyModalComponent())
            area = area.getUnion (menu->getScreenBounds());
        const auto file = juce::File (folder).getChildFile ("editor-" + name + ".png");
        (void) file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (screenPicture (area.getIntersection ({ 0, 0, 1280, 800 })), out);
    }

    // Waits (at most 20 s) until the panel shows on the screen: a loaded machine paints the
    // window's first frame late, and a picture taken before it shows a black window.
    bool waitForPanel() const
    {
        for (int i = 0; i < 200; ++i)
        {
            const auto area = editor->getScreenBounds();
            const auto band = screenPicture (area.withTrimmedTop (area.getHeight() * 4 / 5));
            for (int y = 0; y < band.getHeight(); y += 4)
                for (int x = 0; x < band.getWidth(); x += 4)
                    if (band.getPixelAt (x, y).getBrightness() > 0.1f)
                        return true;
            ProcessorHarness::pumpMessages (100);
        }
        return false;
    }

    // Opens a menu by a right click at a design point: its first items, then it is closed. A
    // menu that opens is where the click was: it touches the point.
    juce::StringArray menuAt (juce::Point<float> design, const juce::String& shotName)
    {
        closeMenus();
        rightPress (design);
        const auto texts = openMenuTexts();
        if (auto* menu = juce::Component::getCurrentlyModalComponent())
        {
            const auto click = editor->localPointToGlobal (windowPoint (design)).roundToInt();
            EXPECT_TRUE (menu->getScreenBounds().expanded (8).contains (click))
                << shotName << ": " << menu->getScreenBounds().toString() << " from the click at " << click.toString();
        }
        shoot (shotName);
        closeMenus();
        send (design, juce::ModifierKeys());
        return texts;
    }
};

juce::Point<float> centreOf (const juce::Component& c)
{
    return c.getBounds().toFloat().getCentre();
}
} // namespace

//==============================================================================================
// Every right click the panel offers opens its own menu, whatever picture lies over it.
TEST (ProductEditor, EveryRightClickOfThePanelOpensItsMenu)
{
    InstalledEditor rig;
    ASSERT_TRUE (rig.installed);
    auto* e = rig.cabin();
    ASSERT_NE (e, nullptr) << "the build's art makes the product's editor";

    struct Case
    {
        const char* where;
        juce::Point<float> at;
        juce::StringArray firstItems;
        const char* notInIt;
    };
    // The window's sections head the settings menu and make the glass's menu alone.
    juce::PopupMenu windowMenu;
    e->addWindowSections (windowMenu);
    const auto window = menuTexts (windowMenu);
    auto settingsStart = window;
    settingsStart.add ("INPUT");

    const Case cases[] = {
        // The panel where no control sits: the settings menu.
        { "panel", { 1000.0f, 760.0f }, settingsStart, nullptr },
        { "in-meter", centreOf (e->inMeter), { "IN  " + e->inputLineText(), "Left", "Right" }, nullptr },
        { "out-meter", centreOf (e->outMeter), { "LIMITER", "On", "CEILING" }, nullptr },
        { "tuner", centreOf (e->tunerFace), { "TUNER", "On", "Mute the amp" }, nullptr },
        { "cabinet-strip", centreOf (e->cabinetScreen), { "CABINET" }, nullptr },
        { "cabinet-strip-edge", { 1236.0f, 810.0f }, { "CABINET" }, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where);
        const auto texts = rig.menuAt (c.at, c.where);
        ASSERT_GE (texts.size(), c.firstItems.size()) << texts.joinIntoString (" | ");
        for (int i = 0; i < c.firstItems.size(); ++i)
            EXPECT_EQ (texts[i], c.firstItems[i]) << texts.joinIntoString (" | ");
        if (c.notInIt != nullptr)
            EXPECT_FALSE (texts.contains (c.notInIt)) << texts.joinIntoString (" | ");
    }

    // The settings menu goes on past the window's sections.
    const auto settings = rig.menuAt ({ 1000.0f, 760.0f }, "settings");
    for (const auto* section : { "INPUT", "OUTPUT", "GATE" })
        EXPECT_TRUE (settings.contains (section)) << section << " in " << settings.joinIntoString (" | ");

    // The glass holds the window's sections alone (none may be all a plug-in has).
    EXPECT_EQ (rig.menuAt ({ 836.0f, 300.0f }, "glass"), window);
}

// In the stand-alone program the glass's menu switches the window to full screen; the panel's
// settings menu starts with the same section.
TEST (ProductEditor, InTheStandaloneProgramTheGlassOpensTheWindowMenu)
{
    InstalledEditor rig (true);
    ASSERT_TRUE (rig.installed);
    auto* e = rig.cabin();
    ASSERT_NE (e, nullptr);

    const auto glass = rig.menuAt ({ 836.0f, 300.0f }, "standalone-glass");
    ASSERT_GE (glass.size(), 2) << glass.joinIntoString (" | ");
    EXPECT_EQ (glass[0], "WINDOW");
    EXPECT_EQ (glass[1], "Full screen");
    EXPECT_FALSE (glass.contains ("INPUT")) << glass.joinIntoString (" | ");

    const auto settings = rig.menuAt ({ 1000.0f, 760.0f }, "standalone-settings");
    ASSERT_GE (settings.size(), 3) << settings.joinIntoString (" | ");
    EXPECT_EQ (settings[0], "WINDOW");
    EXPECT_TRUE (settings.contains ("INPUT")) << settings.joinIntoString (" | ");
}

// A click on the panel reaches the control under it, through the picture and past the glass.
TEST (ProductEditor, APanelClickReachesTheControlUnderIt)
{
    InstalledEditor rig;
    ASSERT_TRUE (rig.installed);
    auto* e = rig.cabin();
    ASSERT_NE (e, nullptr);

    const std::pair<const char*, juce::Component*> controls[] = {
        { "drive knob", &e->driveKnob }, { "string switch", &e->stringSwitch }, { "style switch", &e->styleSwitch },
        { "lever", &e->channelLever },   { "BLEND", &e->blendColumn },           { "UNDO", e->undoKey.get() },
        { "register A", e->registerKeys[0].get() }, { "input fader", &e->inFader }, { "cabinet slider", &e->cabinetScreen.slider },
    };
    for (const auto& [what, control] : controls)
    {
        const auto at = rig.windowPoint (control->getParentComponent() == &e->content
                                             ? centreOf (*control)
                                             : e->content.getLocalPoint (control, control->getLocalBounds().getCentre().toFloat()));
        auto* hit = e->getComponentAt (at.toInt());
        EXPECT_EQ (hit, control) << what << " at " << at.toString() << " gets "
                                 << (hit != nullptr ? hit->getComponentID() + " " + typeid (*hit).name() : juce::String ("nothing"));
    }
    // The glass goes to the scene, the bare panel to the console's content.
    EXPECT_EQ (e->getComponentAt (rig.windowPoint ({ 836.0f, 300.0f }).toInt()), e->windscreen.get());
    EXPECT_EQ (e->getComponentAt (rig.windowPoint ({ 1000.0f, 760.0f }).toInt()), &e->content);

    // And the click does what the control does.
    const int before = e->stringSwitch.position;
    rig.leftClick (centreOf (e->stringSwitch));
    EXPECT_NE (e->stringSwitch.position, before);
    auto* hpf = rig.processor->parameters.getParameter ("davi_hpf");
    ASSERT_NE (hpf, nullptr);
    EXPECT_EQ (juce::roundToInt (hpf->convertFrom0to1 (hpf->getValue())), e->stringSwitch.position);
}

// The Davi menus open beside the switch or column clicked, each a window of its own on the
// desktop (so over the GL surface), not parented into the editor's window.
TEST (ProductEditor, EachDaviMenuOpensBesideItsWidgetOnTheDesktop)
{
    InstalledEditor rig;
    ASSERT_TRUE (rig.installed);
    auto* e = rig.cabin();
    ASSERT_NE (e, nullptr);

    const std::tuple<const char*, juce::Component*, const char*> cases[] = {
        { "string", &e->stringSwitch, "5 STR" },
        { "style", &e->styleSwitch, "FINGERS" },
        { "crossover", &e->blendColumn, "BLEND CROSSOVER" },
    };
    for (const auto& [name, widget, header] : cases)
    {
        SCOPED_TRACE (name);
        rig.closeMenus();
        rig.rightPress (centreOf (*widget));
        auto* menu = juce::Component::getCurrentlyModalComponent();
        ASSERT_NE (menu, nullptr);
        EXPECT_TRUE (menu->isOnDesktop());
        EXPECT_EQ (menu->getParentComponent(), nullptr);
        const auto texts = openMenuTexts();
        ASSERT_FALSE (texts.isEmpty());
        EXPECT_EQ (texts[0], header);

        // Beside the widget: touching its place on the screen, and wholly on the screen.
        const auto widgetArea = widget->getScreenBounds();
        const auto menuArea = menu->getScreenBounds();
        EXPECT_TRUE (menuArea.intersects (widgetArea.expanded (8))) << menuArea.toString() << " from " << widgetArea.toString();
        EXPECT_TRUE (juce::Rectangle<int> (0, 0, 1280, 800).contains (menuArea)) << menuArea.toString();
        rig.shoot (juce::String ("davi-") + name);
        rig.closeMenus();
        rig.send (centreOf (*widget), juce::ModifierKeys());
    }
}

//==============================================================================================
// Every tone knob of every channel of the shipped devices is on the face: a knob in the tone
// row with bounds of its own, and its name written over it.
TEST (ProductEditor, EveryToneOfEveryChannelHasAKnobAndANameOnTheFace)
{
    InstalledEditor rig;
    ASSERT_TRUE (rig.installed);
    auto* e = rig.cabin();
    ASSERT_NE (e, nullptr);
    ASSERT_NE (e->channels, nullptr);
    ASSERT_EQ (rig.processor->capturedBlock.devices.size(), 3) << "the build's three factory devices";
    auto& picture = *e->picture;
    const auto toneRow = e->places.toneRow.area;

    // The picture as painted at one pixel a design unit, from a layout of its own.
    const auto painted = [&picture] (const face::KeyLayout& layout) {
        picture.keyLayout = layout;
        picture.cache = {};
        return picture.createComponentSnapshot (picture.getLocalBounds(), true, 1.0f);
    };

    for (int channel = 0; channel < e->channels->channelCount(); ++channel)
    {
        SCOPED_TRACE ("channel " + std::to_string (channel));
        e->pickChannel (channel);
        const auto names = e->channels->toneNames (channel);
        ASSERT_FALSE (names.isEmpty());
        const auto layout = e->keyLayout;
        ASSERT_EQ ((int) layout.tones.size(), names.size()) << "every tone has its place in the row";

        for (int i = 0; i < names.size(); ++i)
        {
            SCOPED_TRACE (names[i].toStdString());
            const auto& knob = *e->toneKnobs[(size_t) i];
            EXPECT_TRUE (knob.isVisible());
            EXPECT_FALSE (knob.getBounds().isEmpty());
            EXPECT_TRUE (toneRow.expanded (1.0f).contains (knob.getBounds().toFloat())) << knob.getBounds().toString();
            EXPECT_EQ (e->toneIds[(size_t) i], e->channels->toneParameterId (channel, i));
            EXPECT_NE (rig.processor->parameters.getParameter (e->toneIds[(size_t) i]), nullptr) << e->toneIds[(size_t) i];
        }

        // The names are ink over the art: each label box differs from the same picture without
        // the tone names.
        auto unnamed = layout;
        for (auto& tone : unnamed.tones)
            tone.name = {};
        const auto without = painted (unnamed);
        const auto with = painted (layout);
        for (const auto& tone : layout.tones)
        {
            SCOPED_TRACE (tone.name.toStdString());
            EXPECT_EQ (tone.name, names[tone.index].toUpperCase());
            const auto box = tone.labelBox.getSmallestIntegerContainer().getIntersection (picture.getLocalBounds());
            ASSERT_FALSE (box.isEmpty());
            int ink = 0;
            for (int y = box.getY(); y < box.getBottom(); ++y)
                for (int x = box.getX(); x < box.getRight(); ++x)
                {
                    const auto a = with.getPixelAt (x, y), b = without.getPixelAt (x, y);
                    if (std::abs (a.getBrightness() - b.getBrightness()) > 0.15f)
                        ++ink;
                }
            EXPECT_GT (ink, 40) << "the name's ink in " << box.toString();
        }
        painted (layout);
    }
}

// MIDI controls 24 to 26 turn the channel's bass, middle and treble knobs: every shipped device
// names them as the console looks for them.
TEST (ProductEditor, MidiControls24To26TurnTheToneKnobsOfEveryShippedDevice)
{
    InstalledEditor rig;
    ASSERT_TRUE (rig.installed);
    auto* e = rig.cabin();
    ASSERT_NE (e, nullptr);
    ASSERT_NE (e->channels, nullptr);

    // The MIDI sheet the stand-alone program shows names each of them as the knob is named.
    juce::StringArray sheetWords;
    const auto sheet = builtFactory().getChildFile ("Faces/QuillmereDavi/midi.txt").loadFileAsString();
    for (const char* number : { "24\t", "25\t", "26\t" })
    {
        const auto line = sheet.fromFirstOccurrenceOf (juce::String ("\n") + number, false, false).upToFirstOccurrenceOf ("\n", false, false);
        sheetWords.add (line.trim());
    }

    for (int channel = 0; channel < e->channels->channelCount(); ++channel)
    {
        SCOPED_TRACE ("channel " + std::to_string (channel));
        e->pickChannel (channel);
        const auto names = e->channels->toneNames (channel);
        EXPECT_EQ (names, juce::StringArray ({ "Davi", "Middle", "Treble" }));
        for (int knob = 0; knob < 3 && knob < names.size(); ++knob)
            EXPECT_TRUE (sheetWords[knob].equalsIgnoreCase (names[knob])) << sheetWords[knob] << " on the sheet";
        for (int knob = 0; knob < 3; ++knob)
        {
            auto* parameter = rig.processor->parameters.getParameter (e->channels->toneParameterId (channel, knob));
            ASSERT_NE (parameter, nullptr);
            parameter->setValueNotifyingHost (0.5f);
            rig.processor->midiControllers[(size_t) (24 + knob)].store (127);
            e->applyMidi();
            EXPECT_FLOAT_EQ (parameter->getValue(), 1.0f) << names[knob];
            rig.processor->midiControllers[(size_t) (24 + knob)].store (0);
            e->applyMidi();
            EXPECT_FLOAT_EQ (parameter->getValue(), 0.0f) << names[knob];
        }
    }
}

//==============================================================================================
namespace
{
// Lets the processor's timer, its capture and cabinet jobs and their messages run until a
// capture plays, then a little more, so that the cached state blob is fresh.
void settle (AmpProcessor& processor)
{
    const std::vector<float> silence (256, 0.0f);
    for (int i = 0; i < 600 && processor.capturedBlock.slotModel[0].empty() && processor.capturedBlock.slotModel[1].empty(); ++i)
    {
        ProcessorHarness::render (processor, { silence, silence }, 256);
        ProcessorHarness::tick (processor);
        ProcessorHarness::pumpMessages (5);
    }
    ProcessorHarness::settleCabinet (processor);
    for (int i = 0; i < 40; ++i)
    {
        ProcessorHarness::render (processor, { silence, silence }, 256);
        ProcessorHarness::tick (processor);
        ProcessorHarness::pumpMessages (2);
    }
}

juce::MemoryBlock stateOf (AmpProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}
} // namespace

// A new instance is the same before and after its editor first opens: the editor brings nothing
// in line, marks nothing changed and adds no undo step.
TEST (ProductEditor, OpeningANewInstancesEditorChangesNothing)
{
    ASSERT_TRUE (installFactory());
    auto processor = makeProcessor (false);
    ProcessorHarness::prepare (*processor, 48000.0, 256, 2);
    settle (*processor);
    const auto before = stateOf (*processor);
    const auto parametersBefore = processor->parameters.copyState().toXmlString();
    const auto undoBefore = processor->workspace.currentHistory().undo.size();
    auto* smooth = processor->parameters.getParameter ("preamp_smooth");
    ASSERT_NE (smooth, nullptr);
    EXPECT_EQ (smooth->getValue(), 1.0f) << "a new instance's drive turns smoothly";

    std::unique_ptr<juce::AudioProcessorEditor> editor (underwater::createUnderwaterEditor (*processor));
    ASSERT_NE (dynamic_cast<underwater::UnderwaterEditor*> (editor.get()), nullptr);
    ProcessorHarness::pumpMessages (400); // a posted repair would land here
    settle (*processor);

    EXPECT_EQ (processor->parameters.copyState().toXmlString(), parametersBefore);
    EXPECT_EQ (processor->workspace.currentHistory().undo.size(), undoBefore);
    EXPECT_TRUE (stateOf (*processor) == before) << "the state blob changed when the editor opened";
    EXPECT_EQ (smooth->getValue(), 1.0f);
    editor.reset();
}

// A new instance's gain knob changes the sound continuously, not in steps: at 2, 2.5 and 3 the rig
// plays three different sounds, each the mix, by distance, of the captures around the knob among
// those the device it plays was captured at.
TEST (ProductEditor, ANewInstancesGainSoundsDifferentAtEveryStep)
{
    ASSERT_TRUE (installFactory());
    auto processor = makeProcessor (false);
    ProcessorHarness::prepare (*processor, 48000.0, 256, 2);
    settle (*processor);
    const auto& rig = processor->capturedBlock.rig();
    ASSERT_TRUE (rig.hasRig);
    ASSERT_FALSE (rig.gainName.empty());

    // The device's gain control and the positions it was captured at, in the control's steps.
    const auto& models = rig.item.models;
    const auto control = std::find_if (models.controls.begin(), models.controls.end(),
                                       [&] (const Control& c) { return c.name == rig.gainName; });
    ASSERT_NE (control, models.controls.end());
    ASSERT_GT (control->sweep, 0);
    std::vector<std::pair<double, int>> captured; // position, file
    for (int i = 0; i < (int) models.files.size(); ++i)
        if (const auto at = models.files[(size_t) i].settings.find (rig.gainName); at != models.files[(size_t) i].settings.end())
            if (const int n = positionNumberOf (at->second); n >= 0)
                captured.emplace_back ((double) n, i);
    std::sort (captured.begin(), captured.end());
    ASSERT_GE (captured.size(), 2u);

    // What a knob at g (0..10) should play: the captures on either side of it, weighted by distance.
    using Mix = std::map<int, double>; // file, share heard
    const auto expected = [&] (double g) {
        const double x = g / 10.0 * control->sweep;
        Mix mix;
        if (x <= captured.front().first)
            mix[captured.front().second] = 1.0;
        else if (x >= captured.back().first)
            mix[captured.back().second] = 1.0;
        else
            for (size_t i = 0; i + 1 < captured.size(); ++i)
                if (captured[i].first <= x && x <= captured[i + 1].first)
                {
                    const double t = (x - captured[i].first) / (captured[i + 1].first - captured[i].first);
                    mix[captured[i].second] += 1.0 - t;
                    mix[captured[i + 1].second] += t;
                    break;
                }
        return mix;
    };
    const auto share = [] (const Mix& mix, int file) {
        const auto at = mix.find (file);
        return at != mix.end() ? at->second : 0.0;
    };
    const auto differ = [&] (const Mix& a, const Mix& b) {
        double d = 0.0;
        for (const auto& [file, w] : a)
            d = std::max (d, std::abs (w - share (b, file)));
        for (const auto& [file, w] : b)
            d = std::max (d, std::abs (w - share (a, file)));
        return d;
    };

    constexpr double tolerance = 0.02; // of a capture's share
    auto* gain = processor->parameters.getParameter ("preamp_gain");
    ASSERT_NE (gain, nullptr);
    std::vector<Mix> heard;
    for (const float g : { 2.0f, 2.5f, 3.0f })
    {
        SCOPED_TRACE (g);
        gain->setValueNotifyingHost (gain->convertTo0to1 (g));
        settle (*processor); // the gain reaches the rig on the timer
        Mix mix;
        mix[rig.plan.lowerFile] += 1.0 - rig.plan.upperWeight;
        mix[rig.plan.upperFile] += rig.plan.upperWeight;
        EXPECT_LT (differ (mix, expected (g)), tolerance) << "the captures around the knob, mixed by distance";
        heard.push_back (mix);
    }
    // No two of the three knob positions sound alike: their mixes differ by more than rounding.
    for (size_t i = 0; i < heard.size(); ++i)
        for (size_t j = i + 1; j < heard.size(); ++j)
        {
            SCOPED_TRACE (std::to_string (i) + " " + std::to_string (j));
            EXPECT_GT (differ (heard[i], heard[j]), 2.0 * tolerance) << "two gains, one sound";
        }
}

//==============================================================================================
// The small faults of the face.

// The version's lit dot, with its glow, lies inside the version's box.
TEST (ProductEditor, TheLitVersionDotAndItsGlowStayInsideTheirBox)
{
    InstalledEditor rig;
    ASSERT_TRUE (rig.installed);
    auto* e = rig.cabin();
    ASSERT_NE (e, nullptr);
    auto& legend = e->versionLegend;
    legend.dot = true;
    const float width = (float) legend.getWidth();
    const auto spot = legend.dotArea();
    const float glow = face::Legend::dotGlow * spot.getWidth() / 7.0f; // squeezed with the dot
    EXPECT_GE (spot.getX() - glow, 0.0f);
    EXPECT_LE (spot.getRight() + glow, width) << "the glow reaches " << spot.getRight() + glow;
    EXPECT_GT (spot.getX(), width / 2.0f) << "after the version";
}

// The memory and CPU readings each keep inside their own screens, however long the memory.
TEST (ProductEditor, TheMemoryReadingKeepsOffTheCpuReading)
{
    InstalledEditor rig;
    ASSERT_TRUE (rig.installed);
    auto* e = rig.cabin();
    ASSERT_NE (e, nullptr);
    for (const double mib : { 54.0, 180.0, 999.0, 1500.0 })
    {
        SCOPED_TRACE (mib);
        e->memoryLegend.setTexts ("MEM", face::Console::memoryText (mib));
        e->loadLegend.setTexts ("CPU", "100%");
        const auto memory = e->memoryLegend.textSpan() + (float) e->memoryLegend.getX();
        const auto cpu = e->loadLegend.textSpan() + (float) e->loadLegend.getX();
        // Each text at least 4 units inside its box: the two screens' rims stay clear.
        EXPECT_GE (memory.getStart(), (float) e->memoryLegend.getX() + 4.0f);
        EXPECT_LE (memory.getEnd(), (float) e->memoryLegend.getRight() - 4.0f);
        EXPECT_GE (cpu.getStart(), (float) e->loadLegend.getX() + 4.0f);
        EXPECT_LE (cpu.getEnd(), (float) e->loadLegend.getRight() - 4.0f);
        EXPECT_GE (cpu.getStart() - memory.getEnd(), 8.0f);
    }
}

// An edit that settles into the history on the processor's timer lights UNDO at the console's
// next readout tick (the history tells nobody when it takes an edit in).
TEST (ProductEditor, UndoLightsOnceAnEditSettlesIntoTheHistory)
{
    InstalledEditor rig;
    ASSERT_TRUE (rig.installed);
    auto* e = rig.cabin();
    ASSERT_NE (e, nullptr);
    settle (*rig.processor);
    e->readoutTick();
    ASSERT_TRUE (rig.processor->workspace.currentHistory().undo.empty());
    EXPECT_FALSE (e->picture->undoLit);

    auto* trim = rig.processor->parameters.getParameter ("out_trim");
    ASSERT_NE (trim, nullptr);
    trim->setValueNotifyingHost (trim->convertTo0to1 (3.0f));
    for (int i = 0; i < 30; ++i)
        ProcessorHarness::tick (*rig.processor);
    ASSERT_FALSE (rig.processor->workspace.currentHistory().undo.empty()) << "the edit settled into the history";

    e->readoutTick();
    EXPECT_TRUE (e->picture->undoLit);
    face::PushButton& undo = *e->undoKey;
    const auto key = undo.createComponentSnapshot (undo.getLocalBounds(), true, 1.0f);
    // The outline at full lilac, as an enabled key has it (0.45 of it when disabled).
    const auto outline = key.getPixelAt (key.getWidth() / 2, 2);
    EXPECT_GT (outline.getAlpha(), 200) << outline.toDisplayString (true);

    e->undo();
    EXPECT_EQ (juce::roundToInt (trim->convertFrom0to1 (trim->getValue())), 0);
}

//==============================================================================================
// Without the factory folder a new user sees one notice: the editor that says the data folder
// is missing and how to install it, with no banner over it.
TEST (ProductEditor, WithoutTheFactoryFolderOneNoticeAlone)
{
    if (face::artFolder (underwater::productCode).getChildFile ("dashboard.webp").existsAsFile())
        GTEST_SKIP() << "this machine's factory folder holds the panel art, so the notice never shows";
    auto processor = makeProcessor (false);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    ASSERT_NE (dynamic_cast<ui::FactoryMissingEditor*> (editor.get()), nullptr);
    for (auto* child : editor->getChildren())
        EXPECT_EQ (dynamic_cast<ui::MissingFileBanner*> (child), nullptr) << "a second notice over the first";
    ProcessorHarness::pumpMessages (300);
    for (auto* child : editor->getChildren())
        EXPECT_FALSE (child->isVisible()) << "a second notice over the first";
}

// With the artwork but without the devices, the banner names the channel's device as its pack
// is called and says how to install it: the project came from nobody.
TEST (ProductEditor, AMissingFactoryDeviceIsNamedAndComesWithTheInstall)
{
    const auto target = factoryFolderCandidates ("QuillmereDavi").getFirst();
    ASSERT_TRUE (builtFactory().getChildFile ("Faces").copyDirectoryTo (target.getChildFile ("Faces")));
    auto processor = makeProcessor (false);
    ASSERT_TRUE (processor->capturedBlock.devices.isEmpty());
    auto* engine = dynamic_cast<channels::Engine*> (processor->productEngine());
    ASSERT_NE (engine, nullptr);
    for (int channel = 0; channel < 3; ++channel)
    {
        SCOPED_TRACE (channel);
        engine->channels().selectChannel (channel);
        const auto text = processor->missingFileText();
        const char* const names[] = { "Brackenfold Clean 71", "Brackenfold Crunch 88", "Brackenfold Drive 96" };
        EXPECT_TRUE (text.contains (names[channel])) << text;
        EXPECT_FALSE (text.contains ("vadadu")) << text;
        EXPECT_TRUE (text.contains ("installer")) << text;
        EXPECT_FALSE (text.containsIgnoreCase ("whoever")) << text;
    }
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    ASSERT_NE (dynamic_cast<underwater::UnderwaterEditor*> (editor.get()), nullptr);
    int banners = 0;
    for (auto* child : editor->getChildren())
        banners += dynamic_cast<ui::MissingFileBanner*> (child) != nullptr && child->isVisible();
    EXPECT_EQ (banners, 1);
}

// Between a channel change and the end of its cabinet's render the cabinet screen names the
// cabinet being rendered, the one it shows once the render has landed.
TEST (ProductEditor, TheCabinetScreenNamesTheCabinetOnItsWay)
{
   #if QD_SANITIZED_BUILD
    // Four channel switches, each settled with the editor's GL frames on the software renderer,
    // did not end within twenty minutes under the sanitizers (the release pass takes 18 s).
    GTEST_SKIP() << "not run under the sanitizers: its channel switches with the editor's GL frames do not end in time there";
   #endif
    InstalledEditor rig;
    ASSERT_TRUE (rig.installed);
    auto* e = rig.cabin();
    ASSERT_NE (e, nullptr);
    settle (*rig.processor);
    const int start = e->channels->currentChannel();
    for (const int channel : { 0, 2, 1, start })
    {
        SCOPED_TRACE (channel);
        e->pickChannel (channel);
        const auto during = e->cabinetName();
        settle (*rig.processor);
        const auto after = e->cabinetName();
        EXPECT_EQ (during, after);
        EXPECT_TRUE (after.startsWith ("CAB: ")) << after;
        EXPECT_GT (after.length(), 5) << after;
    }
}

//==============================================================================================
// The glass's right click opens the window menu alone: the landscape, its frame rate and the
// lighting (a plug-in has no window section). Picking "1993" puts the software landscape behind
// the glass. A left press on the glass opens nothing.
TEST (ProductEditor, TheGlassOpensTheWindowMenuAndItsLandscapeShowsBehindTheGlass)
{
    InstalledEditor rig;
    ASSERT_TRUE (rig.installed);
    auto* e = rig.cabin();
    ASSERT_NE (e, nullptr);
    ASSERT_NE (e->windscreen, nullptr);
    EXPECT_EQ (e->getWidth(), 1024);
    EXPECT_EQ (e->getHeight(), 576);
    const juce::Point<float> glass { 836.0f, 300.0f };
    EXPECT_TRUE (rig.waitForPanel());

    const auto texts = rig.menuAt (glass, "glass-menu");
    EXPECT_EQ (texts, (juce::StringArray { "LANDSCAPE", "The sea", "1993", "Still", "60 frames a second",
                                           "30 frames a second", "Lit by the bass" }))
        << texts.joinIntoString (" | ");

    rig.closeMenus();
    rig.send (glass, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    ProcessorHarness::pumpMessages (100);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << "a left press opens no menu";
    rig.send (glass, juce::ModifierKeys());

    // A still comes between the sea and the landscape, so that the pick is what brings the
    // landscape.
    const auto pickFromTheMenu = [e] (const juce::String& text) {
        juce::PopupMenu menu;
        e->addWindowSections (menu);
        for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
            if (items.getItem().text == text && items.getItem().action)
                items.getItem().action();
    };
    pickFromTheMenu ("Still");
    EXPECT_EQ (e->windscreen->mode, 2);
    pickFromTheMenu ("1993");
    EXPECT_EQ (e->windscreen->mode, 1);
    rig.shoot ("landscape-1993");
}

// Under each tone knob of every shipped channel its level in dB: none at the knob's reference,
// and at the top the level its tone's data gives there: for a tone played as swept sections, at
// the top of the travel its first section's dB at the high end (none when the reference is the
// top); for a tone measured as curves, at its top position the largest trusted difference of that
// position's curve from the reference position's, signed. Turning a knob with the mouse shows its level at once.
TEST (ProductEditor, EveryShippedToneKnobReadsItsLevelInDb)
{
    InstalledEditor rig;
    ASSERT_TRUE (rig.installed);
    auto* e = rig.cabin();
    ASSERT_NE (e, nullptr);
    auto* engine = dynamic_cast<channels::Engine*> (rig.processor->productEngine());
    ASSERT_NE (engine, nullptr);

    // The signed largest difference over the trusted points (all of them when none are marked).
    const auto largestDifference = [] (const Tone& tone, const TonePosition& a, const TonePosition& b) {
        const auto& t = tone.trusted;
        const bool marked = t.levels >= 2 && (t.lo_index != 0 || t.hi_index != 0);
        const int last = (int) std::min (a.db.size(), b.db.size()) - 1;
        const int lo = marked ? std::clamp (t.lo_index, 0, last) : 0, hi = marked ? std::clamp (t.hi_index, 0, last) : last;
        double d = 0.0;
        for (int i = lo; i <= hi; ++i)
            if (std::abs (a.db[(size_t) i] - b.db[(size_t) i]) > std::abs (d))
                d = a.db[(size_t) i] - b.db[(size_t) i];
        return d;
    };

    int moving = 0;
    for (int channel = 0; channel < e->channels->channelCount(); ++channel)
    {
        SCOPED_TRACE ("channel " + std::to_string (channel));
        e->pickChannel (channel);
        const auto tones = engine->channels().toneControls (channel);
        ASSERT_GE (tones.size(), 3u);
        for (size_t k = 0; k < 3; ++k)
        {
            const auto& tone = tones[k];
            SCOPED_TRACE (tone.name);
            const auto& place = e->tonePlaces[k];
            ASSERT_EQ (place.control, (int) k) << "the three knobs stand at the three places";
            auto* parameter = rig.processor->parameters.getParameter (place.parameterId);
            ASSERT_NE (parameter, nullptr);
            ASSERT_GT (tone.sweep, 0);
            const int step = positionNumberOf (tone.reference);
            ASSERT_GE (step, 0) << "the reference is a step of the sweep";
            ASSERT_LE (step, tone.sweep);
            const double home = (double) step / (double) tone.sweep;

            double topX = 1.0, topDb = 0.0; // the top of the travel, or of a measured tone's curves
            if (! tone.sections.empty())
            {
                const auto& range = tone.sections.front().range_db;
                ASSERT_EQ (range.size(), 2u) << "the section's dB at the low and the high end";
                topDb = step < tone.sweep ? range[1] : 0.0;
            }
            else
            {
                const TonePosition* reference = nullptr;
                const TonePosition* top = nullptr;
                for (const auto& p : tone.positions)
                {
                    if (p.value == tone.reference)
                        reference = &p;
                    if (top == nullptr || p.norm > top->norm)
                        top = &p;
                }
                ASSERT_NE (reference, nullptr) << "a measured tone has a curve at its reference";
                ASSERT_NE (top, nullptr);
                topX = top->norm;
                topDb = largestDifference (tone, *top, *reference);
            }

            parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) home));
            EXPECT_EQ (place.readout->text, juce::String ("0.0 dB"));
            parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) topX));
            EXPECT_EQ (place.readout->text, underwater::trimText ((float) topDb));
            moving += place.readout->text != "0.0 dB" ? 1 : 0;
            parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) home));
        }
    }
    EXPECT_GT (moving, 0) << "some knob of the shipped devices changes the sound measurably";

    // A drag up the first knob shows its level under it.
    e->pickChannel (1);
    auto& knob = *e->toneKnobs[0];
    const auto& place = e->tonePlaces[0];
    const auto centre = centreOf (knob);
    rig.send (centre, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    rig.send (centre.translated (0.0f, -30.0f), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    rig.send (centre.translated (0.0f, -60.0f), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    rig.send (centre.translated (0.0f, -60.0f), juce::ModifierKeys());
    auto* parameter = rig.processor->parameters.getParameter (place.parameterId);
    const float x = parameter->convertFrom0to1 (parameter->getValue());
    EXPECT_GT (x, 0.5f) << "the drag turned the knob up";
    const auto tones = engine->channels().toneControls (1);
    ASSERT_FALSE (tones.empty());
    const auto& davi = tones[0];
    if (davi.sections.empty())
    {
        EXPECT_EQ (place.readout->text, underwater::trimText ((float) underwater::toneLevelDb (davi, x)));
    }
    else
    {
        // Above the reference, the high end's dB by the distance from the reference to the top.
        const double home = (double) positionNumberOf (davi.reference) / (double) davi.sweep;
        ASSERT_GT ((double) x, home) << "the drag turned the knob above its reference";
        ASSERT_EQ (davi.sections.front().range_db.size(), 2u);
        const double level = ((double) x - home) / (1.0 - home) * davi.sections.front().range_db[1];
        EXPECT_EQ (place.readout->text, underwater::trimText ((float) level));
        EXPECT_NE (place.readout->text, juce::String ("0.0 dB")) << "the turned knob shows a level";
    }
    rig.shoot ("tone-db");
}

//==============================================================================================
// On Mesa's software GL the scene's frame builds: nothing reaches gpu.log, the GL frame draws the
// dashboard over the open water and the cabin leaves its own painting of it out, the glass shows
// the water, and a drag across the glass steers.
TEST (ProductEditor, TheGlFrameDrawsThePanelOverTheWaterAndTheGlassSteers)
{
    InstalledEditor rig;
    ASSERT_TRUE (rig.installed);
    auto* e = rig.cabin();
    ASSERT_NE (e, nullptr);
    ASSERT_NE (e->windscreen, nullptr);
    auto& w = *e->windscreen;
    EXPECT_EQ (e->getWidth(), 1024);
    EXPECT_EQ (e->getHeight(), 576);
    for (int i = 0; i < 1000 && ! w.glDrawsPanel.load(); ++i)
        ProcessorHarness::pumpMessages (10);
    ASSERT_TRUE (w.glDrawsPanel.load()) << "the factory art's dashboard and sea are drawn by the GL frame";
    EXPECT_EQ (w.mode, 0);
    EXPECT_FALSE (w.glFailed.load());
    EXPECT_EQ (e->cabin().liveState() & 1, 1) << "the cabin leaves the dashboard to the GL frame";
    EXPECT_FALSE (userProductFolder ("QuillmereDavi").getChildFile ("gpu.log").existsAsFile());

    // The glass, where the factory dashboard is clear, shows the water: many colours, not the
    // GL frame's black nor the panel's.
    ProcessorHarness::pumpMessages (500);
    rig.shoot ("gl-scene");
    const auto shot = screenPicture (e->getScreenBounds());
    std::set<juce::uint32> colours;
    int glassPoints = 0;
    for (float y = 20.0f; y < 941.0f; y += 24.0f)
        for (float x = 20.0f; x < 1672.0f; x += 24.0f)
            if (w.getDrive()->isGlassAt (x / 1672.0f, y / 941.0f))
            {
                ++glassPoints;
                const auto at = rig.windowPoint ({ x, y }).roundToInt();
                colours.insert (shot.getPixelAt (at.x, at.y).getARGB());
            }
    EXPECT_GT (glassPoints, 500) << "the factory dashboard leaves most of the view clear";
    EXPECT_GT (colours.size(), 40u) << "open water with its shafts, not a flat fill";

    // A drag to the right on the glass steers right, and letting go straightens up.
    const juce::Point<float> glass { 836.0f, 300.0f };
    ASSERT_EQ (e->getComponentAt (rig.windowPoint (glass).toInt()), &w);
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    rig.send (glass, left);
    rig.send (glass + juce::Point<float> (120.0f, 0.0f), left);
    EXPECT_GT (w.dragSteer.load(), 0.0f);
    EXPECT_GT (w.steering(), 0.0f);
    rig.send (glass + juce::Point<float> (120.0f, 0.0f), juce::ModifierKeys());
    EXPECT_EQ (w.dragSteer.load(), 0.0f);
}

//==============================================================================================
// The web face export the variable asks for, over the factory art: the cabin's world, a poster
// for the opening channel and one for each channel over the sea's first frames, one still and
// done.txt last. The scene's renderer is the test driver's, drawn off screen at the size asked.
TEST (ProductEditor, TheWebExportWritesTheWorldAndAPosterPerChannelOverTheSeasFirstFrames)
{
    ASSERT_TRUE (installFactory());
    const qdtest::TestFolder out ("web-export");
    const juce::File folder (juce::String (out.string()));
    const qdtest::ScopedVariable software { "LIBGL_ALWAYS_SOFTWARE", "1" };
    const qdtest::ScopedVariable exportTo { "VANTRELLAMP_WEB_EXPORT", out.string() };
    auto processor = makeProcessor (false);
    ProcessorHarness::prepare (*processor, 48000.0, 256, 2);
    std::unique_ptr<juce::AudioProcessorEditor> editor (underwater::createUnderwaterEditor (*processor));
    auto* e = dynamic_cast<underwater::UnderwaterEditor*> (editor.get());
    ASSERT_NE (e, nullptr);
    ASSERT_NE (e->windscreen, nullptr);

    // Before the window shows, so before GL starts: the live view and each first frame.
    e->windscreen->drive = std::make_unique<qdtest::TestDrive>();
    std::atomic<int> firstFrames { 0 };
    e->makeStillDrive = [&firstFrames]() -> std::unique_ptr<ashfinch::Drive> {
        ++firstFrames;
        auto d = std::make_unique<qdtest::TestDrive>();
        d->ownTarget = true;
        return d;
    };
    e->poseDelayMs = 500;
    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (0);
    editor->setVisible (true);

    const auto done = folder.getChildFile ("done.txt");
    for (int i = 0; i < 600 && ! done.existsAsFile(); ++i)
        ProcessorHarness::pumpMessages (100);
    ASSERT_TRUE (done.existsAsFile()) << "within 60 s";
    EXPECT_EQ (firstFrames.load(), 4) << "the top poster's and one a channel";

    const auto places = juce::JSON::parse (folder.getChildFile ("places.json"));
    const auto world = places["world"];
    EXPECT_EQ ((int) world["gears"], 3);
    EXPECT_EQ (world["readings"].size(), 11);
    EXPECT_EQ (world["lever"]["names"][2]["name"].toString(), "DRIVE");
    EXPECT_EQ (world["switches"][1]["words"][0].toString(), "FINGERS");
    EXPECT_EQ (places["stills"][0].toString(), "still.webp");
    EXPECT_EQ (places["posterWindow"].toString(), "live: " + e->webPoses.liveSource) << "every poster got its frame";
    ASSERT_EQ (places["posters"].size(), 3);

    const auto pictureAt = [&folder] (const juce::String& name) {
        juce::MemoryBlock bytes;
        return folder.getChildFile (name).loadFileAsData (bytes) ? face::decodeWebp (bytes.getData(), bytes.getSize()) : juce::Image();
    };
    juce::StringArray names { "poster.webp" };
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_EQ (places["posters"][c]["poster"].toString(), "poster-" + juce::String (c) + ".webp");
        names.add ("poster-" + juce::String (c) + ".webp");
    }
    for (const auto& name : names)
    {
        const auto poster = pictureAt (name);
        ASSERT_TRUE (poster.isValid()) << name;
        EXPECT_EQ (poster.getWidth(), 3344) << name;
        EXPECT_EQ (poster.getHeight(), 1882) << name;
    }
    if (const auto shots = juce::SystemStats::getEnvironmentVariable ("QD_SHOT_FOLDER", {}); shots.isNotEmpty())
    {
        juce::FileOutputStream png (juce::File (shots).getChildFile ("web-poster-1.png"));
        juce::PNGImageFormat().writeImageToStream (pictureAt ("poster-1.webp").rescaled (1672, 941), png);
    }

    // One still, the opening channel's, written once: before the channels' posters.
    const auto stills = folder.findChildFiles (juce::File::findFiles, false, "still*");
    ASSERT_EQ (stills.size(), 1);
    const auto still = pictureAt ("still.webp");
    ASSERT_TRUE (still.isValid());
    EXPECT_EQ (still.getWidth(), 3344);
    EXPECT_EQ (still.getHeight(), 1882);
    EXPECT_LE (stills[0].getLastModificationTime(), folder.getChildFile ("poster-0.webp").getLastModificationTime());

    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
        EXPECT_LE (f.getLastModificationTime(), done.getLastModificationTime()) << f.getFileName() << " after done.txt";

    editor->removeFromDesktop();
    editor.reset();
    ProcessorHarness::pumpMessages (50);
}
