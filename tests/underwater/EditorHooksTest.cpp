// The cabin following the channel the console shows: the lever, the scene's gear, the blend a
// channel locks, the digit keys, the tone places and their dB readouts, and the window menu with
// the settings it writes. Each editor works over a processor and a home of the test's own.

#include "captures/DeviceLibrary.h"
#include "processor/Preferences.h"
#include "processor/SettingsStore.h"
#include "tests/face/MouseEvents.h"
#include "tests/underwater/EditorRig.h"
#include "underwater/CabinTexts.h"
#include "underwater/ToneLevel.h"
#include "underwater/UnderwaterFace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace vantrellamp;
using qdtest::EditorRig;

namespace
{
constexpr const char* cleanRig = "vadadu-bass-clean-0fba";
constexpr const char* dirtRig = "vadadu-bass-dirt-e9d4";
// A component keeps its alpha in steps of 1/255.
constexpr float alphaStep = 0.5f / 255.0f;

void hostSets (AmpProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// A scene of three gears, so the gear's bound does not hang on the product's scene.
struct ThreeGears final : ashfinch::Drive
{
    int gearCount() const override { return 3; }
};

//==============================================================================
// Tones made by hand: a knob of ten steps from reference step 5.
Tone knob (const std::string& name)
{
    Tone tone;
    tone.name = name;
    tone.sweep = 10;
    tone.reference = "5";
    return tone;
}

// A knob whose one section moves from low dB at the bottom to high dB at the top.
Tone swept (const std::string& name, double low, double high, const std::string& reference = "5")
{
    auto tone = knob (name);
    tone.reference = reference;
    SweepSection section;
    section.type = 1;
    section.hz = 800.0;
    section.q = 0.7;
    section.range_db = { low, high };
    tone.sections.push_back (section);
    return tone;
}

// A knob measured as curves of three points at steps 0, 5 and 10; only the first two points
// are trusted, so the third, which moves most, never counts.
Tone measured (const std::string& name)
{
    auto tone = knob (name);
    tone.grid.points = 3;
    tone.trusted.lo_index = 0;
    tone.trusted.hi_index = 1;
    tone.trusted.levels = 2;
    const std::pair<double, std::vector<double>> curves[] = {
        { 0.0, { -3.0, -6.0, -1.0 } }, { 0.5, { 1.0, 1.0, 1.0 } }, { 1.0, { 4.0, 2.0, 9.0 } },
    };
    for (const auto& [norm, db] : curves)
    {
        TonePosition position;
        position.value = std::to_string ((int) (norm * 10.0));
        position.norm = norm;
        position.db = db;
        tone.positions.push_back (position);
    }
    return tone;
}

device::Device deviceOf (const char* rigId, std::vector<Tone> tones)
{
    ChainItem item;
    item.kind = 0;
    item.kindText = "nam";
    item.tones = std::move (tones);
    device::Device d;
    d.name = rigId;
    d.rigId = rigId;
    d.rig.rig_id = rigId;
    d.rig.chain.push_back (std::move (item));
    return d;
}

// The editor over a processor whose CLEAN and DIRT channels play devices of swept tones.
struct SweptRig
{
    qdtest::ArtFolder art;
    std::unique_ptr<AmpProcessor> processor = qdtest::ProcessorHarness::create();
    bool adopted = [this] {
        device::DeviceList devices;
        devices.add (deviceOf (cleanRig, { swept ("Tiny", -0.04, 0.04), swept ("Tipped", 0.0, 0.06),
                                           swept ("Off the sweep", -12.0, 12.0, "12") }));
        devices.add (deviceOf (dirtRig, { swept ("Swept", -12.0, 12.0), measured ("Measured"), knob ("Plain") }));
        processor->adoptDeviceLibrary (std::move (devices));
        return true;
    }();
    std::unique_ptr<juce::AudioProcessorEditor> editor { underwater::createUnderwaterEditor (*processor) };

    underwater::UnderwaterEditor* cabin() const { return dynamic_cast<underwater::UnderwaterEditor*> (editor.get()); }
};

// A tone key of the row centred at design x.
face::ToneSpot toneKeyAt (float x, int index)
{
    face::ToneSpot spot;
    spot.box = { x - 33.0f, 813.0f, 66.0f, 66.0f };
    spot.index = index;
    spot.paramId = "preamp_eq_lo_db";
    return spot;
}

// The items of a built menu, headers included, in their order.
std::vector<juce::PopupMenu::Item> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<juce::PopupMenu::Item> items;
    for (juce::PopupMenu::MenuItemIterator i (menu); i.next();)
        items.push_back (i.getItem());
    return items;
}

const juce::PopupMenu::Item* itemNamed (const std::vector<juce::PopupMenu::Item>& items, const juce::String& text)
{
    for (const auto& item : items)
        if (item.text == text)
            return &item;
    return nullptr;
}

juce::PopupMenu windowMenuOf (underwater::UnderwaterEditor& e)
{
    juce::PopupMenu menu;
    e.addWindowSections (menu);
    return menu;
}

// Picks the item of the editor's window menu as the menu would.
void pick (underwater::UnderwaterEditor& e, const juce::String& text)
{
    const auto items = itemsOf (windowMenuOf (e));
    const auto* item = itemNamed (items, text);
    ASSERT_NE (item, nullptr) << text;
    ASSERT_TRUE ((bool) item->action) << text;
    item->action();
}

tollvane::appkit::SettingsStore& storeOf (AmpProcessor& processor)
{
    return tollvane::appkit::SettingsStore::forProduct (processor.getProduct());
}
} // namespace

//==============================================================================
TEST (EditorHooks, TheLeverFollowsTheChannelShownUnlessParkedOrHeld)
{
    EditorRig rig;
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    int calls = 0;
    e->channelLever.onIndex = [&calls] (int) { ++calls; };

    for (const int channel : { 0, 2, 1 })
    {
        e->channelShown (channel);
        EXPECT_EQ (e->channelLever.index, channel + 1);
        EXPECT_EQ (e->channelLever.lever.target, (float) (channel + 1)) << "the spring heads there";
        EXPECT_TRUE (e->channelLever.isTimerRunning()) << "and moves";
    }

    // Parked: the lever stays on PARK whatever the channel, while the gear follows the channel.
    rig.processor->getBypassParameter()->setValueNotifyingHost (1.0f);
    ASSERT_TRUE (e->parked);
    for (const int channel : { 0, 2 })
    {
        e->channelShown (channel);
        EXPECT_EQ (e->channelLever.index, 0);
        EXPECT_EQ (e->windscreen->gear.load(), channel + 1);
    }
    rig.processor->getBypassParameter()->setValueNotifyingHost (0.0f);

    // Held: the lever stays under the hand.
    e->channelShown (1);
    e->channelLever.dragging = true;
    e->channelShown (2);
    EXPECT_EQ (e->channelLever.index, 2);
    EXPECT_EQ (calls, 0) << "showing a channel never picks one";
}

TEST (EditorHooks, TheGearFollowsTheChannelWithinTheScenesGears)
{
    EditorRig rig;
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    ASSERT_NE (e->windscreen, nullptr);
    e->windscreen->drive = std::make_unique<ThreeGears>();

    const std::pair<int, int> cases[] = { { 0, 1 }, { 1, 2 }, { 2, 3 }, { 5, 3 }, { -1, 1 } };
    for (const auto& [channel, gear] : cases)
    {
        e->channelShown (channel);
        EXPECT_EQ (e->windscreen->gear.load(), gear) << "channel " << channel;
    }
}

TEST (EditorHooks, DigitKeysPickTheLineupsChannelsThroughTheLever)
{
    EditorRig rig;
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    ASSERT_EQ (e->channels->channelCount(), 3);
    ASSERT_EQ (rig.engine().channels().currentChannel(), 1);

    std::vector<int> picked;
    auto leverCallback = e->channelLever.onIndex;
    e->channelLever.onIndex = [&] (int i) {
        picked.push_back (i - 1);
        leverCallback (i);
    };
    for (const auto& [key, channel] : { std::pair<char, int> { '1', 0 }, { '3', 2 }, { '2', 1 } })
    {
        EXPECT_TRUE (e->takeKey (juce::KeyPress (key))) << key;
        EXPECT_EQ (rig.engine().channels().currentChannel(), channel) << key;
        EXPECT_EQ (e->channelLever.index, channel + 1) << key;
    }
    EXPECT_EQ (picked, (std::vector<int> { 0, 2, 1 }));

    for (const char key : { '4', '5', '6', '7', '8', '9', '0' })
        EXPECT_FALSE (e->takeKey (juce::KeyPress (key))) << key << " goes on to the console";

    // Pressed on the editor, as the console hands keys on.
    EXPECT_TRUE (e->keyPressed (juce::KeyPress ('3')));
    EXPECT_EQ (rig.engine().channels().currentChannel(), 2);

    // While the lever is held a digit is swallowed and moves nothing.
    e->channelLever.dragging = true;
    EXPECT_TRUE (e->takeKey (juce::KeyPress ('1')));
    EXPECT_EQ (e->channelLever.index, 3);
    EXPECT_EQ (rig.engine().channels().currentChannel(), 2);
}

TEST (EditorHooks, TheBlendColumnTakesEachChannelsDefaultAndGreysOutWhenLocked)
{
    EditorRig rig;
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    auto& facade = rig.engine().channels();

    for (int channel = 0; channel < facade.channelCount(); ++channel)
    {
        SCOPED_TRACE ("channel " + std::to_string (channel));
        e->pickChannel (channel);
        const bool locked = facade.getLineup().channels[(size_t) channel].blendLocked;
        const float expectedDefault = juce::jlimit (0.0f, 1.0f, facade.channelDefault (channel, "amp_blend_wet"));
        EXPECT_FLOAT_EQ (e->blendColumn.defaultValue, expectedDefault);
        EXPECT_EQ (e->blendColumn.isEnabled(), ! locked);
        EXPECT_NEAR (e->blendColumn.getAlpha(), locked ? 0.35f : 1.0f, alphaStep);
        EXPECT_NEAR (e->blendReadout->getAlpha(), locked ? 0.35f : 1.0f, alphaStep);
        const auto centre = e->blendColumn.getBounds().getCentre();
        EXPECT_EQ (e->content.getComponentAt (centre) == &e->blendColumn, ! locked) << "clicks reach it only when free";

        if (! locked)
        {
            // The double click restores this channel's default.
            auto* blend = rig.processor->parameters.getParameter ("amp_blend_wet");
            hostSets (*rig.processor, "amp_blend_wet", expectedDefault < 0.5f ? 0.9f : 0.1f);
            qdtest::Mouse (e->blendColumn).doubleClick (e->blendColumn.getLocalBounds().getCentre().toFloat());
            EXPECT_NEAR (blend->convertFrom0to1 (blend->getValue()), expectedDefault, 1.0e-3f);
        }
    }
}

//==============================================================================
TEST (EditorHooks, TheTonePlacesFollowTheKeysAndATwoKnobRowShowsTheDriveKnob)
{
    EditorRig rig;
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    ASSERT_EQ (e->knobRings.size(), 7u);

    face::KeyLayout two;
    two.tones = { toneKeyAt (694.0f, 0), toneKeyAt (874.0f, 1) };
    e->keysPlaced (two);
    EXPECT_EQ (e->tonePlaces[0].control, 0);
    EXPECT_EQ (e->tonePlaces[1].control, -1);
    EXPECT_TRUE (e->tonePlaces[1].parameterId.isEmpty());
    EXPECT_EQ (e->tonePlaces[2].control, 1);
    EXPECT_TRUE (e->spareKnob.isVisible()) << "the middle is free for the drive knob";
    EXPECT_TRUE (e->spareKnobRing->isVisible());
    EXPECT_EQ (e->tonePlaces[1].readout->text, juce::String ("0.0 dB")) << "an empty place";
    EXPECT_NEAR (e->tonePlaces[1].readout->getAlpha(), 0.35f, alphaStep);
    EXPECT_NEAR (e->tonePlaces[0].readout->getAlpha(), 1.0f, alphaStep);
    for (size_t ring = 1; ring < e->knobRings.size(); ++ring)
        EXPECT_EQ (e->knobRings[ring]->isVisible(), ring <= 2) << "ring " << ring << ": only the two keys' rings";

    face::KeyLayout three = two;
    three.tones.push_back (toneKeyAt (784.0f, 2));
    e->keysPlaced (three);
    EXPECT_EQ (e->tonePlaces[1].control, 2);
    EXPECT_FALSE (e->spareKnob.isVisible());
    EXPECT_FALSE (e->spareKnobRing->isVisible());
    EXPECT_NEAR (e->tonePlaces[1].readout->getAlpha(), 1.0f, alphaStep);
    for (size_t ring = 1; ring < e->knobRings.size(); ++ring)
        EXPECT_EQ (e->knobRings[ring]->isVisible(), ring <= 3) << "ring " << ring;
}

// Without a device of its own a channel's knobs play the universal EQ: no tone of the list
// stands behind them, so each readout shows its parameter's own value as dB.
TEST (EditorHooks, AKnobOutsideTheChannelsToneListReadsItsOwnValue)
{
    EditorRig rig;
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    ASSERT_TRUE (rig.engine().channels().toneControls (rig.engine().channels().currentChannel()).empty());
    const auto id = e->tonePlaces[0].parameterId;
    ASSERT_TRUE (id.isNotEmpty());
    ASSERT_EQ (id, e->toneIds[0]);

    hostSets (*rig.processor, id, -3.5f);
    EXPECT_EQ (e->tonePlaces[0].readout->text, juce::String ("-3.5 dB"));
    hostSets (*rig.processor, id, 2.0f);
    EXPECT_EQ (e->tonePlaces[0].readout->text, juce::String ("+2.0 dB"));
}

TEST (EditorHooks, EachToneReadoutShowsTheLevelItsKnobSets)
{
    SweptRig rig;
    auto* e = rig.cabin();
    ASSERT_NE (e, nullptr);

    struct Case
    {
        int channel;
        int place;
        float x;
        const char* text;
    };
    const Case cases[] = {
        // Moving sections from -12 to +12 dB about step 5 of 10.
        { 1, 0, 0.5f, "0.0 dB" },
        { 1, 0, 0.25f, "-6.0 dB" },
        { 1, 0, 0.75f, "+6.0 dB" },
        { 1, 0, 0.0f, "-12.0 dB" },
        { 1, 0, 1.0f, "+12.0 dB" },
        // Measured curves: the largest trusted difference from the reference's curve, signed.
        { 1, 1, 0.5f, "0.0 dB" },
        { 1, 1, 1.0f, "+3.0 dB" },   // the untrusted third point would say +8
        { 1, 1, 0.0f, "-7.0 dB" },
        { 1, 1, 0.25f, "-3.5 dB" },  // halfway between steps 0 and 5
        { 1, 1, 0.75f, "+1.5 dB" },
        // Neither sections nor curves.
        { 1, 2, 0.9f, "0.0 dB" },
        { 1, 2, 0.1f, "0.0 dB" },
        // Exactly 0.04 dB shows no plus; a cut that small shows no minus either.
        { 0, 0, 1.0f, "0.0 dB" },
        { 0, 0, 0.0f, "0.0 dB" },
        { 0, 1, 1.0f, "+0.1 dB" },
        // A reference beyond the sweep has no offset.
        { 0, 2, 1.0f, "0.0 dB" },
        { 0, 2, 0.0f, "0.0 dB" },
    };
    int shownChannel = -1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("channel " + std::to_string (c.channel) + ", place " + std::to_string (c.place) + " at "
                      + std::to_string (c.x));
        if (c.channel != shownChannel)
        {
            e->pickChannel (c.channel);
            shownChannel = c.channel;
            // The product's row holds three knobs at the three places, in knob order.
            for (int k = 0; k < 3; ++k)
            {
                EXPECT_EQ (e->tonePlaces[(size_t) k].control, k);
                EXPECT_EQ (e->tonePlaces[(size_t) k].parameterId, e->toneIds[(size_t) k]);
            }
        }
        const auto& place = e->tonePlaces[(size_t) c.place];
        ASSERT_TRUE (place.parameterId.isNotEmpty());
        hostSets (*rig.processor, place.parameterId, c.x);
        EXPECT_EQ (place.readout->text, juce::String (c.text));
        EXPECT_NEAR (place.readout->getAlpha(), 1.0f, alphaStep);
    }
}

TEST (ToneLevel, StaysWithinTheTonesOwnRangeAtEveryKnobPosition)
{
    const Tone tones[] = { swept ("Swept", -12.0, 12.0), measured ("Measured"), knob ("Plain") };
    for (const auto& tone : tones)
        for (int i = -2; i <= 22; ++i)
        {
            const double level = underwater::toneLevelDb (tone, i / 20.0);
            EXPECT_GE (level, -12.0) << tone.name << " at " << i;
            EXPECT_LE (level, 12.0) << tone.name << " at " << i;
        }
    EXPECT_EQ (underwater::toneLevelDb (measured ("Measured"), std::nan ("")), -7.0) << "no number is the bottom";
}

//==============================================================================
TEST (EditorHooks, TheWindowMenuOffersTheLandscapeItsRatesAndTheLighting)
{
    EditorRig rig;
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    auto& w = *e->windscreen;
    auto& lit = litByGuitarPreference (rig.processor->getProduct());

    struct Case
    {
        int mode;
        int cap;
        bool glFailed;
        bool lit;
    };
    const Case cases[] = {
        { 0, 60, false, false },
        { 1, 30, false, true },
        { 2, 60, false, false }, // Still: no frame rate to choose
        { 1, 60, true, false },  // after a GL failure only the sea is closed
    };
    const bool litBefore = lit.load();
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("mode " + std::to_string (c.mode) + ", cap " + std::to_string (c.cap));
        w.mode = c.mode;
        w.fpsCap = c.cap;
        w.glFailed = c.glFailed;
        lit.store (c.lit);
        const auto items = itemsOf (windowMenuOf (*e));

        juce::StringArray texts;
        for (const auto& item : items)
            texts.add (item.text);
        EXPECT_EQ (texts, (juce::StringArray { "LANDSCAPE", "The sea", "1993", "Still", "60 frames a second",
                                               "30 frames a second", "Lit by the bass" }))
            << "a plug-in has no WINDOW section";
        EXPECT_TRUE (items[0].isSectionHeader);

        for (int i = 0; i < 3; ++i)
        {
            const auto& item = items[(size_t) i + 1];
            EXPECT_EQ (item.isTicked, c.mode == i) << item.text;
            EXPECT_EQ (item.isEnabled, i != 0 || ! c.glFailed) << item.text;
        }
        for (const auto& [index, rate] : { std::pair<size_t, int> { 4, 60 }, { 5, 30 } })
        {
            EXPECT_EQ (items[index].isTicked, c.cap == rate) << items[index].text;
            EXPECT_EQ (items[index].isEnabled, c.mode != 2) << items[index].text;
        }
        EXPECT_EQ (items[6].isTicked, c.lit);
        EXPECT_TRUE (items[6].isEnabled);
    }
    w.glFailed = false;
    lit.store (litBefore);
}

TEST (EditorHooks, TheWindowMenuWritesTheSettingsAndChangesTheLiveScene)
{
    EditorRig rig;
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    auto& w = *e->windscreen;
    auto& store = storeOf (*rig.processor);
    const juce::File home (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
    ASSERT_TRUE (store.settingsFile().isAChildOf (home)) << "the test's own home";

    pick (*e, "1993");
    EXPECT_EQ (store.get (underwater::landscapeKey, {}).toString(), juce::String ("1993"));
    EXPECT_EQ (w.mode, 1);
    pick (*e, "Still");
    EXPECT_EQ (store.get (underwater::landscapeKey, {}).toString(), juce::String ("still"));
    EXPECT_EQ (w.mode, 2);
    pick (*e, "The sea");
    EXPECT_EQ (store.get (underwater::landscapeKey, {}).toString(), juce::String ("sea"));
    EXPECT_EQ (w.mode, 0);

    pick (*e, "30 frames a second");
    EXPECT_EQ ((int) store.get (underwater::landscapeFpsKey, 0), 30);
    EXPECT_TRUE (store.get (underwater::landscapeFpsKey, 0).isInt());
    EXPECT_EQ (w.fpsCap, 30);
    pick (*e, "60 frames a second");
    EXPECT_EQ ((int) store.get (underwater::landscapeFpsKey, 0), 60);
    EXPECT_EQ (w.fpsCap, 60);

    // The lighting: the scene's feed sees the flip at once, and the store keeps it.
    auto& lit = litByGuitarPreference (rig.processor->getProduct());
    const bool before = lit.load();
    ASSERT_EQ (w.listeningSource(), before);
    pick (*e, "Lit by the bass");
    EXPECT_EQ (lit.load(), ! before);
    EXPECT_EQ (w.listeningSource(), ! before);
    EXPECT_EQ ((bool) store.get (viewLitByGuitarKey, before), ! before);
    EXPECT_TRUE (store.get (viewLitByGuitarKey, before).isBool());
    pick (*e, "Lit by the bass");
    EXPECT_EQ (lit.load(), before);
}

TEST (EditorHooks, AFailedSettingsWriteStillChangesTheLiveScene)
{
    EditorRig rig;
    auto* e = rig.cabinEditor();
    ASSERT_NE (e, nullptr);
    auto& w = *e->windscreen;
    auto& store = storeOf (*rig.processor);

    // A folder where the settings file should be: no write can put the file in place.
    const auto file = store.settingsFile();
    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (file.getChildFile ("in-the-way").create());
    ASSERT_FALSE (store.set (underwater::landscapeKey, "sea")) << "the write fails";

    pick (*e, "1993");
    EXPECT_EQ (w.mode, 1);
    pick (*e, "30 frames a second");
    EXPECT_EQ (w.fpsCap, 30);
    auto& lit = litByGuitarPreference (rig.processor->getProduct());
    const bool before = lit.load();
    pick (*e, "Lit by the bass");
    EXPECT_EQ (w.listeningSource(), ! before);
    lit.store (before);

    EXPECT_TRUE (file.deleteRecursively());
}
