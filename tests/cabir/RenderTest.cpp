// The cabinet render end to end: the shipped boxes render sound, finite, cut and faded
// responses; the result does not depend on how the bins are spread over tasks; the fast
// per-bin evaluation agrees with the plain one; the time origin, the coil and the room.

#include "cabir/CabCatalog.h"
#include "cabir/Render.h"
#include "tests/cabir/RenderPlain.h"
#include "tests/harness/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <string>
#include <thread>

namespace cabir::synth
{
namespace
{
// Names a catalogue entry by box name and family. boxesOf reads daviCabCatalog for family 1 and
// guitarCabCatalog for anything else, and caseName labels them bass and guitar by the same test;
// the cases here use 1 and 2.
struct Box
{
    std::string name;
    int family;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Box; without it a failing case would show the parameter as raw bytes.
void PrintTo (const Box& box, std::ostream* os)
{
    *os << box.name;
}

// Test names may hold letters, digits and underscores and must be unique within a suite, so other
// characters become underscores: "2x10-classic" of family 1 gives bass_2x10_classic. The prefix
// keeps apart a name found in both catalogues; two names of one family that differ only in
// punctuation would clash.
std::string caseName (const ::testing::TestParamInfo<Box>& info)
{
    std::string name = (info.param.family == 1 ? "bass_" : "guitar_") + info.param.name;
    // The cast below matters: isalnum takes unsigned char values, and a plain char may be negative
    // for bytes outside ASCII.
    for (auto& ch : name)
        if (! std::isalnum (static_cast<unsigned char> (ch)))
            ch = '_';
    return name;
}

std::vector<Box> boxesOf (int family)
{
    std::vector<Box> boxes;
    for (const auto& box : (family == 1 ? daviCabCatalog() : guitarCabCatalog()).boxes)
        boxes.push_back ({ box.name, family });
    return boxes;
}

// Bass boxes come first, then guitar boxes. A box added to either catalogue gets the ShippedBox
// tests with no change here.
std::vector<Box> allBoxes()
{
    auto boxes = boxesOf (1);
    for (auto& box : boxesOf (2))
        boxes.push_back (box);
    return boxes;
}

// The record sits in the section named after the box with " cap" appended, so "2x10-classic" looks
// up "2x10-classic cap". Tests that need an unusual cabinet change the fields of the returned Cab,
// past the record reader.
Cab cabOf (const Box& box)
{
    return readCab (collectSection (cabinetTable (box.family), box.name + " cap"));
}

// Largest magnitude, 0 for an empty response. A NaN leaves the peak as it was, since std::max
// keeps its first argument when the comparison is false, so finiteness has to be asserted sample
// by sample.
double peakOf (const std::vector<double>& samples)
{
    double peak = 0.0;
    for (const double v : samples)
        peak = std::max (peak, std::abs (v));
    return peak;
}

// Compares the samples both responses have and ignores the tail of the longer one, so a test that
// cares about the length compares the sizes first.
double largestDifference (const std::vector<double>& a, const std::vector<double>& b)
{
    double largest = 0.0;
    for (std::size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        largest = std::max (largest, std::abs (a[i] - b[i]));
    return largest;
}

// A box standing in a room: the shipped tables leave the room out.
Cab roomCab (double lengthMs)
{
    // The extra section joins a local copy of the bass table, where its inherit key can be
    // resolved to the shipped "2x10-classic cap". Values are text, as the reader expects: a length
    // of 100.0 goes in as "100.000000".
    Table table = cabinetTable (1);
    TableSection room { "room-test", {} };
    room.keys = { { "inherit", "2x10-classic cap" }, { "room_width_m", "4.2" },     { "room_length_m", "5.5" },
                  { "room_height_m", "2.6" },        { "room_back_m", "0.8" },       { "room_side_m", "0.7" },
                  { "room_absorption", "0.25" },     { "room_absorption_high", "0.4" }, { "room_tail", "1.2" },
                  { "length_ms", std::to_string (lengthMs) } };
    table.push_back (room);
    return readCab (collectSection (table, "room-test"));
}

//------------------------------------------------------------------------------------------

TEST (Render, WithoutDriversGivesNZeros)
{
    const Cab silent = readCab ({});
    ASSERT_TRUE (silent.drivers.empty());
    for (const int n : { 2, 64, 8192, 16384 })
    {
        // The size asked for comes back whole even at 16384; with no drivers there is nothing to
        // cut or fade.
        const auto samples = render (silent, n, 0);
        ASSERT_EQ (samples.size(), (std::size_t) n);
        EXPECT_EQ (peakOf (samples), 0.0) << n;
    }
}

// Sizes below the response's length give what the transform holds, and nothing for none.
TEST (Render, TinyFftSizes)
{
    const Cab cab = cabOf ({ "2x10-classic", 1 });
    for (const int n : { 0, 1, 2, 4 })
    {
        // Two tasks are more than the smallest sizes can fill: n = 2 has one bin above DC, and n =
        // 0 and 1 have none, so tasks without work must be harmless.
        const auto samples = render (cab, n, 2);
        ASSERT_EQ (samples.size(), (std::size_t) n);
        for (const double v : samples)
            EXPECT_TRUE (std::isfinite (v));
    }
}

class ShippedBox : public ::testing::TestWithParam<Box>
{
};

// 100 ms at 48 kHz with a 15 ms fade: 4800 samples, the last 720 faded by the raised cosine
// and the first of them kept whole.
TEST_P (ShippedBox, RendersFiniteFadedSamples)
{
    const Cab cab = cabOf (GetParam());
    ASSERT_FALSE (cab.drivers.empty());
    const auto samples = render (cab, 8192, 0);
    ASSERT_EQ (samples.size(), 4800u);
    for (const double v : samples)
        ASSERT_TRUE (std::isfinite (v));
    EXPECT_GT (peakOf (samples), 0.0);

    // The fade is turned off in a copy of the record, which gives the samples the gain below is
    // applied to.
    Cab unfaded = cab;
    unfaded.fadeMs = 0.0;
    const auto raw = render (unfaded, 8192, 0);
    ASSERT_EQ (raw.size(), 4800u);
    for (int i = 0; i < 4800; ++i)
    {
        // 4800 - 720 = 4080 is where the fade starts: the cosine is 1 there and the gain 1, at
        // 4440 the gain is one half, and at 4799 about 4.8e-6. The comparison is exact, so this
        // expression has to round as the render's does; reordering its factors can fail the test.
        const double gain = i < 4080 ? 1.0 : 0.5 + 0.5 * std::cos ((i - 4080) * std::numbers::pi / 720.0);
        ASSERT_EQ (samples[(std::size_t) i], raw[(std::size_t) i] * gain) << i;
    }
    // A zero here would make the check of the first faded sample hold under any gain. The tiny
    // constant in the next check keeps the strict comparison true if both last samples are 0.
    EXPECT_NE (raw[4080], 0.0);
    EXPECT_LT (std::abs (samples[4799]), 1.0e-4 * std::abs (raw[4799]) + 1.0e-300);
}

// The plain evaluation carries nothing from bin to bin; the render's own carries phases
// through runs of bins and hoists the hearing of every path.
TEST_P (ShippedBox, AgreesWithThePlainEvaluation)
{
    const Cab cab = cabOf (GetParam());
    const auto plain = test::plainRender (cab, 8192);
    const auto fast = render (cab, 8192, 0);
    ASSERT_EQ (fast.size(), plain.size());
    // The tolerance is relative to the plain response's peak, since the two evaluations round
    // differently. The peak must be positive first, or two silent responses would count as
    // agreement.
    const double peak = peakOf (plain);
    ASSERT_GT (peak, 0.0);
    EXPECT_LE (largestDifference (fast, plain), 1.0e-9 * peak);
}

INSTANTIATE_TEST_SUITE_P (Boxes, ShippedBox, ::testing::ValuesIn (allBoxes()), caseName);

// What the shipped boxes leave out, and the microphone where a drag takes it.
struct Variant
{
    // Serves as the test's name unaltered, so unlike a Box name it must already be letters, digits
    // and underscores.
    const char* name;
    Box box;
    // Runs on the Cab after it has been read, so it can set values the record reader would not
    // give. Being a plain function pointer, it takes lambdas without captures only.
    void (*change) (Cab&);
};

void PrintTo (const Variant& v, std::ostream* os)
{
    *os << v.name;
}

// Each entry starts from a shipped box and changes a few fields, so a failure points at the
// feature in its name. The array has to be defined above the instantiation that copies it, because
// both are set up in file order.
const Variant variants[] = {
    { "moved_microphone", { "8x10-classic", 1 }, [] (Cab& c) { c.micX = 0.6; c.micY = -0.3; c.micDistance = 0.12; c.micTilt = 20.0; } },
    { "far_off_axis", { "2x10-classic", 1 }, [] (Cab& c) { c.micX = -2.5; c.micY = 1.0; c.micDistance = 0.5; c.micTilt = 45.0; } },
    { "figure_eight", { "4x10-classic", 1 }, [] (Cab& c) { c.figure8 = true; c.proximityCornerHz = 100.0; c.micX = 0.8; c.micTilt = 30.0; } },
    { "horn_by_its_level", { "4x10-classic", 1 }, [] (Cab& c) { c.hornAtMic = false; c.hornDb = -6.0; c.hornEq = { { 6000.0, 1.2, 3.0 } }; } },
    { "port_plain_and_rear", { "1x15-classic", 1 }, [] (Cab& c) { c.coneFixedMass = 0.0; c.rearPort = true; c.micX = 0.4; } },
    { "port_rear_fixed_mass", { "2x10-classic", 1 }, [] (Cab& c) { c.rearPort = true; } },
    { "no_floor", { "8x8-round", 1 }, [] (Cab& c) { c.floorReflection = 0.0; } },
    { "paper_cone", { "2x12-open", 2 }, [] (Cab& c) { c.decoupleFloor = 0.8; c.floorJitterMs = 0.3; c.decoupleHz = 1300.0; } },
    { "three_echo_paths", { "4x12-closed", 2 }, [] (Cab& c) { c.echoPaths = 3; } },
    { "seven_echo_paths", { "4x12-closed", 2 }, [] (Cab& c) { c.echoPaths = 7; c.echoGain = 0.2; } },
    { "open_full_below_step", { "2x12-open", 2 }, [] (Cab& c) { c.openFullBelowStep = true; c.micX = 1.0; } },
    { "half_back_moved", { "2x12-vertical", 2 }, [] (Cab& c) { c.micX = -0.7; c.micY = 0.5; c.micTilt = 15.0; } },
    { "second_order_top", { "4x10-open", 2 }, [] (Cab& c) { c.micTopCornerHz = 0.0; c.micLowpassHz = 9500.0; c.proximityCornerHz = 0.0; } },
    // Orders the record reader never draws take the point-by-point sum.
    { "other_mode_orders", { "1x15-plain", 1 },
      [] (Cab& c) {
          // Indices up to 7 are written without a check, so the first driver of "1x15-plain" must
          // have at least eight modes. The three changes try a high angular order, a negative one
          // and a high radial order.
          c.driverModes[0][2].angularOrder = 5;
          c.driverModes[0][5].angularOrder = -2;
          c.driverModes[0][7].radialOrder = 9;
      } },
};

class Variants : public ::testing::TestWithParam<Variant>
{
};

TEST_P (Variants, AgreeWithThePlainEvaluation)
{
    Cab cab = cabOf (GetParam().box);
    GetParam().change (cab);
    const auto plain = test::plainRender (cab, 4096);
    // Half the size used for the shipped boxes, with a fixed task count: 2048 bins over three
    // tasks go in chunks of 683, so evaluation also starts afresh at bins 684 and 1367.
    const auto fast = render (cab, 4096, 3);
    ASSERT_EQ (fast.size(), plain.size());
    const double peak = peakOf (plain);
    ASSERT_GT (peak, 0.0);
    EXPECT_LE (largestDifference (fast, plain), 1.0e-9 * peak);
}

INSTANTIATE_TEST_SUITE_P (Records, Variants, ::testing::ValuesIn (variants), [] (const auto& v) { return std::string (v.param.name); });

// Bins split over tasks mid-run (three tasks of 1366 bins start at bins 1367 and 2733, inside
// runs of exact phases) must come out the same bits as one task.
TEST (Render, SameSamplesWhateverTheTasks)
{
    for (const Box& box : { Box { "8x10-classic", 1 }, Box { guitarCabCatalog().boxes.back().name, 2 } })
    {
        SCOPED_TRACE (box.name);
        const Cab cab = cabOf (box);
        // One task evaluates the bins in a single rising run, the result the others are held to.
        // The repeat on the next line shows that nothing is left over from one render to the next.
        // With seven tasks the chunk is 586 bins and the last task gets the remaining 580.
        const auto once = render (cab, 8192, 1);
        EXPECT_EQ (render (cab, 8192, 1), once);
        for (const int tasks : { 2, 3, 4, 7 })
            EXPECT_EQ (render (cab, 8192, tasks), once) << tasks;
    }
}

// A bin evaluated on its own, after a jump, or after its neighbour gives the same bits.
TEST (Render, BinValueDependsOnlyOnItsIndex)
{
    const Cab cab = cabOf ({ guitarCabCatalog().boxes.front().name, 2 });
    const auto context = prepareRender (cab, 4096);
    auto running = makeBinScratch (context);
    std::vector<std::complex<double>> inOrder;
    // Bin k is stored at index k - 1, as the DC bin is not evaluated.
    for (int k = 1; k <= 2048; ++k)
        inOrder.push_back (binResponse (context, k, running));
    // The running scratch stands at bin 2048 when this starts, so the first step is a jump back.
    // The list then mixes neighbours (64, 65, 66), jumps ahead (129 to 2000) and jumps back (2048
    // to 70, 70 to 65); state kept from the wrong bin would show as a difference.
    for (const int k : { 1, 64, 65, 66, 100, 129, 2000, 2048, 70, 65 })
    {
        auto fresh = makeBinScratch (context);
        EXPECT_EQ (binResponse (context, k, fresh), inOrder[(std::size_t) k - 1]) << k;
        EXPECT_EQ (binResponse (context, k, running), inOrder[(std::size_t) k - 1]) << k;
    }
}

// The wider build of the bins must round every operation as the baseline build does, so a
// record renders the same samples on every machine.
TEST (Render, EveryInstructionSetGivesTheSameBits)
{
    for (const Cab& cab : { cabOf ({ "8x10-classic", 1 }), cabOf ({ guitarCabCatalog().boxes.back().name, 2 }), roomCab (100.0) })
    {
        const auto context = prepareRender (cab, 4096);
        // Each build gets a scratch of its own, because a scratch carries state from bin to bin
        // and a shared one would let one build continue from the other's values.
        auto wide = makeBinScratch (context), baseline = makeBinScratch (context);
        for (int k = 1; k <= 2048; ++k)
            ASSERT_EQ (binResponse (context, k, wide), binResponseBaseline (context, k, baseline)) << k;
    }
}

TEST (Render, BinsAllocateNothing)
{
    for (const Cab& cab : { cabOf ({ guitarCabCatalog().boxes.back().name, 2 }), cabOf ({ "8x10-classic", 1 }), roomCab (100.0) })
    {
        const auto context = prepareRender (cab, 8192);
        auto scratch = makeBinScratch (context);
        std::complex<double> sum;
        // Counting starts after the context and scratch are made, so their allocations stay out of
        // it. Steps of 7 run from 1 to exactly 4096 and make every call after the first a jump,
        // which covers the restart of a run too.
        qdtest::AllocationScope scope;
        for (int k = 1; k <= 4096; k += 7)
            sum += binResponse (context, k, scratch);
        EXPECT_EQ (scope.count(), 0);
        EXPECT_TRUE (std::isfinite (sum.real()));
    }
}

// With the time origin moved 1 ms later everything arrives 48 samples earlier.
TEST (Render, TimeZeroReplacesTheTimeOrigin)
{
    Cab cab = cabOf ({ "4x10-classic", 1 });
    // The fade belongs to sample positions, not to arrival times, so with it on the shifted
    // response would not match.
    cab.fadeMs = 0.0;
    const auto computed = prepareRender (cab, 8192).t0;
    EXPECT_GT (computed, 0.0);
    const auto original = render (cab, 8192, 0);

    // Setting the computed origin by hand must change nothing, down to the last bit.
    cab.timeZero = computed;
    EXPECT_EQ (prepareRender (cab, 8192).t0, computed);
    EXPECT_EQ (render (cab, 8192, 0), original);

    cab.timeZero = computed + 0.001;
    EXPECT_EQ (prepareRender (cab, 8192).t0, computed + 0.001);
    const auto earlier = render (cab, 8192, 0);
    double largest = 0.0;
    // 0.001 s at 48 kHz is 48 samples, so sample i is held against sample i + 48. The last 48
    // samples of the shifted response have no partner and are left out.
    for (std::size_t i = 0; i + 48 < original.size(); ++i)
        largest = std::max (largest, std::abs (earlier[i] - original[i + 48]));
    EXPECT_LT (largest, 1.0e-9 * peakOf (original));

    // Zero is a real setting here, not a request for the computed origin.
    cab.timeZero = 0.0;
    EXPECT_EQ (prepareRender (cab, 8192).t0, 0.0);
}

// Kept whole and unfaded, the response sums to its DC bin, which is 0.
TEST (Render, NothingAtDc)
{
    Cab cab = cabOf ({ "1x15-classic", 1 });
    // 8192 samples last 170.67 ms; the extra millisecond keeps rounding from cutting the last one.
    // The sum equals the DC bin only over the full transform, so a cut or faded response would not
    // sum to 0.
    cab.lengthMs = 1000.0 * 8192 / 48000.0 + 1.0;
    cab.fadeMs = 0.0;
    const auto samples = render (cab, 8192, 0);
    ASSERT_EQ (samples.size(), 8192u);
    double sum = 0.0, magnitude = 0.0;
    for (const double v : samples)
    {
        sum += v;
        magnitude += std::abs (v);
    }
    EXPECT_LT (std::abs (sum), 1.0e-12 * magnitude);
    EXPECT_GT (magnitude, 0.0);
}

TEST (Render, CoilFollowsItsCorner)
{
    Cab cab = cabOf ({ "2x10-classic", 1 });
    // A corner of 0 switches the coil off: its factor is exactly 1 at each bin.
    cab.coilCornerHz = 0.0;
    for (const auto& v : prepareRender (cab, 1024).coil)
        ASSERT_EQ (v, std::complex<double> (1.0));

    cab.coilCornerHz = 1300.0;
    const auto coil = prepareRender (cab, 1024).coil;
    ASSERT_EQ (coil.size(), 1024u);
    for (int k = 0; k <= 512; ++k)
    {
        // Frequency over corner. Bins lie 46.875 Hz apart, so k = 28 is 1312.5 Hz, x is about 1.01
        // and the magnitude about 0.839. Far above the corner the magnitude falls as one over the
        // square root of x, 3 dB per octave.
        const double x = k * 48000.0 / 1024.0 / 1300.0;
        EXPECT_NEAR (std::abs (coil[(std::size_t) k]), std::pow (1.0 + x * x, -0.25), 1.0e-9) << k;
    }
}

//------------------------------------------------------------------------------------------
// The room

TEST (Room, RendersFiniteAndAgreesWithThePlainEvaluation)
{
    const Cab cab = roomCab (100.0);
    ASSERT_GT (cab.roomWidth, 0.0);
    const auto fast = render (cab, 8192, 0);
    ASSERT_EQ (fast.size(), 4800u);
    for (const double v : fast)
        ASSERT_TRUE (std::isfinite (v));
    const auto plain = test::plainRender (cab, 8192);
    EXPECT_LE (largestDifference (fast, plain), 1.0e-9 * peakOf (plain));

    // The room adds to the bare box.
    Cab bare = cab;
    // A width of 0 takes the room away. The difference asked for is a million times the tolerance
    // above, so rounding cannot pass for a room.
    bare.roomWidth = 0.0;
    EXPECT_GT (largestDifference (render (bare, 8192, 0), fast), 1.0e-3 * peakOf (fast));
}

TEST (Room, OpenBackAgreesWithThePlainEvaluation)
{
    Cab cab = roomCab (100.0);
    cab.openBack = true;
    cab.ported = false;
    cab.backWall = 0.3;
    cab.backWallReflection = 0.7;
    cab.openFullBelowStep = true;
    const auto plain = test::plainRender (cab, 4096);
    EXPECT_LE (largestDifference (render (cab, 4096, 3), plain), 1.0e-9 * peakOf (plain));
}

// 1.1 * 500 ms at 48 kHz needs 26400 samples.
TEST (Room, LongTailRaisesTheFftSize)
{
    const Cab cab = roomCab (500.0);
    // 32768 is the next power of two above 26400. A request for 8192 stays as it is, and so does
    // 16384 without a room.
    EXPECT_EQ (prepareRender (cab, 16384).n, 32768);
    EXPECT_EQ (prepareRender (cab, 8192).n, 8192);
    Cab bare = cab;
    bare.roomWidth = 0.0;
    EXPECT_EQ (prepareRender (bare, 16384).n, 16384);

    // The larger transform does not lengthen the result, which is still cut at 500 ms or 24000
    // samples. The bare box keeps 16384 points and so returns no more than those.
    const auto samples = render (cab, 16384, 0);
    EXPECT_EQ (samples.size(), 24000u);
    for (const double v : samples)
        ASSERT_TRUE (std::isfinite (v));
    EXPECT_EQ (render (bare, 16384, 0).size(), 16384u);
}

TEST (Room, TailsFollowOnlyThePositionAndTheRoom)
{
    const Cab cab = roomCab (100.0);
    const auto first = prepareRender (cab, 8192);
    // A second preparation must give the same tails bit for bit, while the two tails of one
    // preparation must differ from each other.
    const auto second = prepareRender (cab, 8192);
    ASSERT_EQ (first.roomTail1.size(), 8192u);
    EXPECT_EQ (first.roomTail1, second.roomTail1);
    EXPECT_EQ (first.roomTail2, second.roomTail2);
    EXPECT_NE (first.roomTail1, first.roomTail2);

    Cab wider = cab;
    wider.roomWidth += 0.5;
    EXPECT_NE (prepareRender (wider, 8192).roomTail1, first.roomTail1);
}

//------------------------------------------------------------------------------------------
// Spreading the bins

TEST (ForEachBin, EveryBinOnceInContiguousRisingRanges)
{
    for (const int count : { 1, 2, 3, 5, 64, 100, 4096 })
        for (const int tasks : { 1, 2, 3, 4, 6 })
        {
            SCOPED_TRACE (std::to_string (count) + " bins, " + std::to_string (tasks) + " tasks");
            // Index 0 stays unused because bins count from 1; -1 marks a bin not yet seen, which
            // is how a repeat is caught.
            std::vector<int> taskOf ((std::size_t) count + 1, -1);
            std::vector<std::vector<int>> order ((std::size_t) tasks);
            std::mutex lock;
            forEachBin (count, tasks, [&] (int task, int bin) {
                // The callback runs on several threads at once, and both containers are shared
                // between them.
                std::lock_guard guard (lock);
                ASSERT_GE (bin, 1);
                ASSERT_LE (bin, count);
                EXPECT_EQ (taskOf[(std::size_t) bin], -1) << bin;
                taskOf[(std::size_t) bin] = task;
                order[(std::size_t) task].push_back (bin);
            });
            // The chunk is rounded up, so late tasks may get fewer bins or none: 5 bins over 4
            // tasks make chunks of 2, tasks 0 and 1 take two each, task 2 takes bin 5 and task 3
            // nothing.
            const int chunk = (count + tasks - 1) / tasks;
            for (int bin = 1; bin <= count; ++bin)
                EXPECT_EQ (taskOf[(std::size_t) bin], (bin - 1) / chunk) << bin;
            for (const auto& bins : order)
                for (std::size_t i = 1; i < bins.size(); ++i)
                    EXPECT_EQ (bins[i], bins[i - 1] + 1);
        }
}

TEST (ForEachBin, FurtherTasksRunOnThreadsOfTheirOwn)
{
    const auto caller = std::this_thread::get_id();
    std::mutex lock;
    std::map<int, std::thread::id> threads;
    forEachBin (400, 4, [&] (int task, int) {
        std::lock_guard guard (lock);
        // emplace keeps the first entry, so the map holds the thread that ran each task's first
        // bin.
        threads.emplace (task, std::this_thread::get_id());
    });
    // Has to come before the indexing below, since operator[] would insert a missing task with an
    // empty id.
    ASSERT_EQ (threads.size(), 4u);
    EXPECT_EQ (threads[0], caller);
    for (int task = 1; task < 4; ++task)
        EXPECT_NE (threads[task], caller) << task;
}

TEST (ForEachBin, RethrowsATasksException)
{
    // Atomic because four threads count into it.
    std::atomic<int> calls { 0 };
    EXPECT_THROW (forEachBin (400, 4, [&] (int, int bin) {
                      ++calls;
                      if (bin == 250)
                          throw std::runtime_error ("bin 250");
                  }),
                  std::runtime_error);
    // Every task ran to its end or its exception before the call returned.
    EXPECT_EQ (calls.load(), 400 - 50);
}

TEST (ForEachBin, TaskCountFromTheHardware)
{
    // A positive count is taken as given; 0 asks the hardware, held between 1 and 4.
    // hardware_concurrency may return 0 when it cannot tell, and the clamp turns that into one
    // task.
    EXPECT_EQ (renderTaskCount (3), 3);
    EXPECT_EQ (renderTaskCount (1), 1);
    const int chosen = renderTaskCount (0);
    EXPECT_GE (chosen, 1);
    EXPECT_LE (chosen, 4);
    const auto hardware = static_cast<int> (std::thread::hardware_concurrency());
    EXPECT_EQ (chosen, std::clamp (hardware, 1, 4));
}
} // namespace
} // namespace cabir::synth
