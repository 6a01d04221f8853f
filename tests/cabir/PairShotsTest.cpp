// A drawn cabinet's shots: what a description hands each microphone, the record a shot fills
// from the table (the sections laid over each other, the back, wall and room rules), the
// first arrival the pair lines up on, and the cache key printed alike in every locale.

#include "cabir/PairRenderer.h"
#include "cabir/Render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <locale>
#include <string>

namespace cabir::synth
{
namespace
{
State described (const std::string& box)
{
    State state;
    state.box = box;
    return state;
}

Table tableOf (const std::string& text)
{
    return parseTable (text, {});
}

//------------------------------------------------------------------------------------------

TEST (MakeShot, TakesThePlacementFromTheMicrophoneAndTheCabinetFromTheState)
{
    State state = described ("4x10-classic");
    state.horn = false;
    state.horn_db = -7.0;
    state.back = 2;
    state.speaker = "mid";
    state.wall = true;
    state.cone = "paper";
    state.room = "hall";
    const Mic mic { false, "u47", 0.35, -0.2, 0.12, 25.0 };

    Shot expected;
    expected.x = 0.35;
    expected.y = -0.2;
    expected.distance = 0.12;
    expected.horn = false;
    expected.model = "u47";
    expected.angle = 25.0;
    expected.horn_db = -7.0;
    expected.back = 2;
    expected.speaker = "mid";
    expected.wall = true;
    expected.cone = "paper";
    expected.room = "hall";
    EXPECT_EQ (makeShot (state, mic), expected);
}

TEST (MakePair, WhichMicrophonesItRenders)
{
    State state = described ("4x10-classic");
    state.mic_a = { true, "md421", -0.3, 0.1, 0.05, 0.0 };
    state.mic_b = { true, "ribbon", 0.6, -0.2, 0.3, 10.0 };
    state.blend = 0.3;
    state.align = false;
    state.invert = true;
    state.shift = -1.25;
    state.eq.on = true;
    state.eq.high_pass = 80.0;

    const auto both = makePair (state);
    EXPECT_EQ (both.a, makeShot (state, state.mic_a));
    EXPECT_EQ (both.b, makeShot (state, state.mic_b));
    EXPECT_EQ (both.blend, 0.3);
    EXPECT_FALSE (both.align);
    EXPECT_TRUE (both.invert);
    EXPECT_EQ (both.shift, -0.00125);
    EXPECT_EQ (both.eq, state.eq);

    // b off: a alone, whether a is on or not.
    for (const bool aOn : { true, false })
    {
        State only = state;
        only.mic_a.on = aOn;
        only.mic_b.on = false;
        const auto pair = makePair (only);
        EXPECT_EQ (pair.blend, 0.0) << aOn;
        EXPECT_EQ (pair.a, makeShot (only, only.mic_a)) << aOn;
    }

    // Only b on: b's shot in a's place, alone.
    State onlyB = state;
    onlyB.mic_a.on = false;
    const auto pair = makePair (onlyB);
    EXPECT_EQ (pair.blend, 0.0);
    EXPECT_EQ (pair.a, makeShot (onlyB, onlyB.mic_b));
}

//------------------------------------------------------------------------------------------

// Each overlay replaces the keys of those before it and adds its own: the box, its speaker,
// the speaker's cone, the room, the microphone.
TEST (CabFromState, LaysTheSectionsOverEachOtherInOrder)
{
    const Table table = tableOf ("[box cap]\n"
                                 "driver_xy = 0/0\n"
                                 "speaker_name = own\n"
                                 "woofer_lowpass_hz = 1\nmic_highpass_hz = 1\nroom_tail = 1\nproximity_strength = 1\n"
                                 "[speaker-s]\n"
                                 "woofer_lowpass_hz = 2\nmic_highpass_hz = 2\n"
                                 "[speaker-s-paper]\n"
                                 "mic_highpass_hz = 3\nroom_tail = 3\n"
                                 "[speaker-own-paper]\n"
                                 "mic_highpass_hz = 33\n"
                                 "[room-r]\n"
                                 "room_tail = 4\nproximity_strength = 4\n"
                                 "[mic-m]\n"
                                 "proximity_strength = 5\n");
    Shot shot;
    shot.speaker = "s";
    shot.cone = "paper";
    shot.room = "r";
    shot.model = "m";
    const Cab all = cabFromState (table, "box", shot, 48000.0);
    EXPECT_EQ (all.wooferLowpassHz, 2.0);
    EXPECT_EQ (all.micHighpassHz, 3.0);
    EXPECT_EQ (all.roomTail, 4.0);
    EXPECT_EQ (all.proximityStrength, 5.0);

    // Without a speaker of its own choosing, the cone variant is the box's speaker's.
    Shot ownSpeaker;
    ownSpeaker.cone = "paper";
    EXPECT_EQ (cabFromState (table, "box", ownSpeaker, 48000.0).micHighpassHz, 33.0);

    // Sections the table lacks add nothing.
    Shot missing;
    missing.speaker = "none";
    missing.cone = "glass";
    missing.room = "none";
    missing.model = "none";
    EXPECT_EQ (cabFromState (table, "box", missing, 48000.0), cabFromState (table, "box", Shot {}, 48000.0));
}

TEST (CabFromState, PlacesTheMicrophoneAndKeepsTheSectionsPosition)
{
    const Table& bass = cabinetTable (1);
    Shot shot;
    shot.x = 0.7;
    shot.y = -0.4;
    shot.distance = 0.3;
    shot.angle = 35.0;
    shot.horn_db = -5.0;
    const Cab cab = cabFromState (bass, "4x10-classic", shot, 44100.0);
    EXPECT_EQ (cab.sampleRate, 44100.0);
    EXPECT_EQ (cab.micX, 0.7);
    EXPECT_EQ (cab.micY, -0.4);
    EXPECT_EQ (cab.micDistance, 0.3);
    EXPECT_EQ (cab.micTilt, 35.0);
    // The horn is levelled at the section's own position, and takes the shot's trim.
    EXPECT_EQ (cab.tableMicX, 0.0);
    EXPECT_EQ (cab.tableMicDistance, 0.05);
    EXPECT_EQ (cab.hornDb, -12.0 - 5.0);
    EXPECT_TRUE (cab.horn);

    shot.horn = false;
    EXPECT_FALSE (cabFromState (bass, "4x10-classic", shot, 48000.0).horn);
    // A box without a horn gets none from the switch.
    shot.horn = true;
    EXPECT_FALSE (cabFromState (bass, "1x15-plain", shot, 48000.0).horn);
}

// A ported back on a sealed box whose table gives it no port: the port 4.5 cm above the
// bottom edge on the centre line, tuned to 0.85 of the driver's resonance within 35..55 Hz.
TEST (CabFromState, APortedBackOnASealedBoxGetsAPortOfItsOwn)
{
    const Table& bass = cabinetTable (1);
    Shot ported;
    ported.back = 1;
    struct Case
    {
        const char* box;
        double halfHeight;
        double fb;
    };
    for (const auto& c : { Case { "4x10-classic", 0.30, 0.85 * 58.0 }, // 49.3 Hz
                           Case { "1x15-plain", 0.33, 35.0 },           // 30.6 raised to 35
                           Case { "2x10-classic-tall", 0.305, 55.0 } })  // 59.5 lowered to 55
    {
        SCOPED_TRACE (c.box);
        const Cab own = cabFromState (bass, c.box, Shot {}, 48000.0);
        ASSERT_FALSE (own.ported);
        const Cab cab = cabFromState (bass, c.box, ported, 48000.0);
        EXPECT_TRUE (cab.ported);
        EXPECT_FALSE (cab.openBack);
        EXPECT_FALSE (cab.rearPort);
        EXPECT_EQ (cab.portX, 0.0);
        EXPECT_NEAR (cab.portY, 0.045 - c.halfHeight, 1.0e-12);
        EXPECT_NEAR (cab.fbHz, c.fb, 1.0e-12);
    }

    // A port the table states is kept, and so is its tuning; a rear port faces the front.
    const Table stated = tableOf ("[box cap]\ndriver_xy = 0/0\nts = 60, 0.5, 30\nbaffle = 0.5, 0.5, 0.3\n"
                                  "equivalent_port_xy = 0.1/-0.2\nfb_hz = 41\nport_face = rear\n");
    const Cab cab = cabFromState (stated, "box", ported, 48000.0);
    EXPECT_TRUE (cab.ported);
    EXPECT_FALSE (cab.rearPort);
    EXPECT_EQ (cab.portX, 0.1);
    EXPECT_EQ (cab.portY, -0.2);
    EXPECT_EQ (cab.fbHz, 41.0);
}

TEST (CabFromState, BackKinds)
{
    const Table& bass = cabinetTable (1);
    const Table& guitar = cabinetTable (2);
    auto withBack = [] (const Table& table, const char* box, int back) {
        Shot shot;
        shot.back = back;
        return cabFromState (table, box, shot, 48000.0);
    };
    struct Alignment
    {
        bool ported, openBack, halfBack;
    };
    auto alignmentOf = [] (const Cab& cab) { return Alignment { cab.ported, cab.openBack, cab.halfBack }; };
    auto expectAlignment = [&] (const Cab& cab, Alignment expected) {
        const auto got = alignmentOf (cab);
        EXPECT_EQ (got.ported, expected.ported);
        EXPECT_EQ (got.openBack, expected.openBack);
        EXPECT_EQ (got.halfBack, expected.halfBack);
    };

    // A sealed back on a ported box switches the port off; open and half open it.
    const Cab portedOwn = withBack (bass, "1x15-classic", -1);
    ASSERT_TRUE (portedOwn.ported);
    expectAlignment (withBack (bass, "1x15-classic", 0), { false, false, false });
    expectAlignment (withBack (bass, "1x15-classic", 2), { false, true, false });
    expectAlignment (withBack (bass, "1x15-classic", 3), { false, true, true });
    // Ported on a ported box, the box's own back and numbers outside the kinds: as the table made it.
    for (const int back : { 1, -1, 4, -7 })
        EXPECT_EQ (withBack (bass, "1x15-classic", back), portedOwn) << back;

    // The half-open guitar box ported: the port on, the open back off, halfBack as the table set it.
    const Cab half = withBack (guitar, "2x12-vertical", 1);
    expectAlignment (half, { true, false, true });
    // An open box closed.
    expectAlignment (withBack (guitar, "2x12-open", 0), { false, false, false });
}

// The guitar table stands every box 0.4 m before a wall.
TEST (CabFromState, TheWallAndTheRoom)
{
    Table guitar = cabinetTable (2);
    guitar.push_back ({ "room-studio", { { "room_width_m", "4" }, { "room_length_m", "5" }, { "room_height_m", "2.5" }, { "room_back_m", "1.5" } } });

    Shot shot;
    EXPECT_EQ (cabFromState (guitar, "2x12-open", shot, 48000.0).backWall, 0.0);
    shot.wall = true;
    const Cab walled = cabFromState (guitar, "2x12-open", shot, 48000.0);
    EXPECT_EQ (walled.backWall, 0.4);
    EXPECT_EQ (walled.roomWidth, 0.0);

    // In a room, the wall behind the box is the room's back wall.
    shot.room = "studio";
    const Cab inRoom = cabFromState (guitar, "2x12-open", shot, 48000.0);
    EXPECT_EQ (inRoom.roomWidth, 4.0);
    EXPECT_EQ (inRoom.roomBack, 0.4);
    EXPECT_EQ (inRoom.backWall, 0.0);
    // Away from the wall the room keeps its own back distance.
    shot.wall = false;
    const Cab away = cabFromState (guitar, "2x12-open", shot, 48000.0);
    EXPECT_EQ (away.roomBack, 1.5);
    EXPECT_EQ (away.backWall, 0.0);
}

// The shipped tables have no room sections, and no bass box names a speaker, so a room name
// and a cone variant without a speaker change nothing there.
TEST (CabFromState, ShippedTablesIgnoreRoomsAndSpeakerlessCones)
{
    const Table& bass = cabinetTable (1);
    const Cab plain = cabFromState (bass, "4x10-classic", Shot {}, 48000.0);
    Shot room;
    room.room = "studio";
    const Cab roomed = cabFromState (bass, "4x10-classic", room, 48000.0);
    EXPECT_EQ (roomed, plain);
    EXPECT_EQ (roomed.roomWidth, 0.0);
    Shot cone;
    cone.cone = "paper";
    EXPECT_EQ (cabFromState (bass, "4x10-classic", cone, 48000.0), plain);

    // A guitar box's own speaker has its paper variant; a chosen speaker has its own.
    const Table& guitar = cabinetTable (2);
    const Cab dark = cabFromState (guitar, "2x12-vertical", Shot {}, 48000.0);
    const Cab darkPaper = cabFromState (guitar, "2x12-vertical", cone, 48000.0);
    EXPECT_EQ (dark.decoupleFloor, 0.0);
    EXPECT_EQ (darkPaper.decoupleFloor, 0.8);
    EXPECT_EQ (darkPaper.decoupleHz, 1200.0);
    cone.speaker = "snap";
    EXPECT_EQ (cabFromState (guitar, "2x12-vertical", cone, 48000.0).decoupleHz, 1800.0);
}

//------------------------------------------------------------------------------------------

// The render finds the same origin for itself: a record rendered from the origin found here
// is the record rendered from its own.
TEST (EarliestArrival, IsTheRendersOwnTimeOrigin)
{
    const Table& bass = cabinetTable (1);
    struct Place
    {
        const char* box;
        double x, y, distance;
    };
    for (const auto& p : { Place { "1x15-plain", 0.0, 0.0, 0.05 }, Place { "2x10-classic", 0.4, -0.3, 0.25 },
                           Place { "4x10-classic", 2.8, -1.5, 0.02 }, Place { "8x10-classic", 1.4, -5.2, 0.6 } })
    {
        SCOPED_TRACE (p.box);
        Shot shot;
        shot.x = p.x;
        shot.y = p.y;
        shot.distance = p.distance;
        Cab own = cabFromState (bass, p.box, shot, 48000.0);
        ASSERT_EQ (own.timeZero, -1.0);
        Cab found = own;
        found.timeZero = earliestArrival (own);
        EXPECT_GT (found.timeZero, p.distance / speedOfSound);
        EXPECT_EQ (render (found, 2048, 0), render (own, 2048, 0));
    }
    EXPECT_EQ (earliestArrival (readCab ({})), 0.0);
}

// A microphone before the second driver hears that driver first.
TEST (EarliestArrival, NearestConePointOfAnyDriver)
{
    const Table table = tableOf ("[box cap]\ndriver_xy = 0/0, 0.5/0\neffective_radius_m = 0.1\ncone_depth_fraction_of_radius = 0.25\n");
    Shot shot;
    shot.x = 5.0; // cone radii: the second driver's centre
    shot.distance = 0.1;
    const Cab cab = cabFromState (table, "box", shot, 48000.0);
    // On a driver's axis every point of a ring lies at one distance: R h out, D (1 - h) deep.
    double nearest = 1.0e9;
    for (int ring = 0; ring < 7; ++ring)
    {
        const double h = (ring + 0.5) / 7.0;
        nearest = std::min (nearest, std::hypot (0.1 * h, 0.1 + 0.025 * (1.0 - h)));
    }
    EXPECT_NEAR (earliestArrival (cab), nearest / 343.0, 1.0e-15);
}

//------------------------------------------------------------------------------------------

Shot keyedShot()
{
    Shot shot;
    shot.model = "u87";
    shot.wall = true;
    shot.cone = "paper";
    shot.x = -0.3;
    shot.y = 0.0;
    shot.distance = 0.05;
    shot.angle = 12.5;
    shot.horn_db = -6.0;
    shot.back = 1;
    return shot;
}

constexpr const char* keyedText = "4x10-classic|u87||wall|paper||-0.300000|0.000000|0.050000|1|12.5000|-6.0000|1|0.000123456789012|8192|48000|";

TEST (RenderCacheKey, PrintsEveryFieldOfTheShot)
{
    EXPECT_EQ (renderCacheKey ("4x10-classic", keyedShot(), 0.000123456789012345, 8192, 48000.0), keyedText);

    EXPECT_EQ (renderCacheKey ("1x15-plain", Shot {}, -1.0, 16384, 44100.0),
               "1x15-plain||||||0.000000|0.000000|0.050000|1|0.0000|0.0000|-1|-1|16384|44100|");

    // Every field of the shot that the render reads is in it.
    const auto base = renderCacheKey ("4x10-classic", keyedShot(), 0.001, 8192, 48000.0);
    const std::vector<void (*) (Shot&)> edits = {
        [] (Shot& s) { s.x += 0.001; },      [] (Shot& s) { s.y -= 0.001; },         [] (Shot& s) { s.distance += 0.001; },
        [] (Shot& s) { s.horn = false; },     [] (Shot& s) { s.model = "u47"; },      [] (Shot& s) { s.angle += 0.1; },
        [] (Shot& s) { s.horn_db = -5.0; },   [] (Shot& s) { s.back = 2; },           [] (Shot& s) { s.speaker = "mid"; },
        [] (Shot& s) { s.wall = false; },     [] (Shot& s) { s.cone = ""; },          [] (Shot& s) { s.room = "hall"; },
    };
    for (std::size_t i = 0; i < edits.size(); ++i)
    {
        Shot shot = keyedShot();
        edits[i] (shot);
        EXPECT_NE (renderCacheKey ("4x10-classic", shot, 0.001, 8192, 48000.0), base) << i;
    }
    EXPECT_NE (renderCacheKey ("4x10-plain", keyedShot(), 0.001, 8192, 48000.0), base);
    EXPECT_NE (renderCacheKey ("4x10-classic", keyedShot(), 0.0011, 8192, 48000.0), base);
    EXPECT_NE (renderCacheKey ("4x10-classic", keyedShot(), 0.001, 16384, 48000.0), base);
    EXPECT_NE (renderCacheKey ("4x10-classic", keyedShot(), 0.001, 8192, 44100.0), base);

    // Shots that print alike share a key.
    Shot close = keyedShot();
    close.x += 1.0e-9;
    EXPECT_EQ (renderCacheKey ("4x10-classic", close, 0.001, 8192, 48000.0), base);
}

struct CommaPoint : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
};

// A host running with a decimal comma keys every shot as any other host does. The C library's
// locale changes too where the machine has a decimal-comma locale installed.
TEST (RenderCacheKey, TheSameUnderADecimalCommaLocale)
{
    std::locale::global (std::locale (std::locale::classic(), new CommaPoint));
    for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8", "ru_RU.UTF-8", "de_DE" })
        if (std::setlocale (LC_ALL, name) != nullptr)
            break;

    const auto key = renderCacheKey ("4x10-classic", keyedShot(), 0.000123456789012345, 8192, 48000.0);

    std::setlocale (LC_ALL, "C");
    std::locale::global (std::locale::classic());
    EXPECT_EQ (key, keyedText);
}
} // namespace
} // namespace cabir::synth
