// The CLAP module in our own CLAP host: its identity, ports, parameters, state, message loop,
// allocations and editor.
#include "tests/deliverables/ClapTestHost.h"
#include "tests/harness/AllocationCounter.h"

#include <random>

#if ! defined(_WIN32)
 #include <X11/Xlib.h>
#endif

using namespace qdclap;

//==============================================================================
TEST_F (ClapModule, ExportsOnlyTheEntryAndListsOnePluginWithTheProductIdentity)
{
    EXPECT_TRUE (std::string (QD_CLAP_BINARY).ends_with ("/Brackenfold Quillmere Davi.clap"));
    EXPECT_EQ (moduleSymbol (module().handle, "createPluginFilter"), nullptr) << "only clap_entry is exported";
    EXPECT_EQ (module().entry->get_factory ("clap.plugin-factory.nope"), nullptr);

    // The entry and the descriptor each carry their own clap_version, so 1.2.7 is written out
    // twice in this test. Building against other CLAP headers means changing both places.
    const auto& e = *module().entry;
    EXPECT_EQ (e.clap_version.major, 1u);
    EXPECT_EQ (e.clap_version.minor, 2u);
    EXPECT_EQ (e.clap_version.revision, 7u);

    const auto* f = module().factory;
    // A fatal check, because the descriptor at index 0 is dereferenced further down. With a count
    // of 1, index 1 is the first one out of range and has to give null.
    ASSERT_EQ (f->get_plugin_count (f), 1u);
    EXPECT_EQ (f->get_plugin_descriptor (f, 1), nullptr);

    const auto* d = f->get_plugin_descriptor (f, 0);
    ASSERT_NE (d, nullptr);
    EXPECT_EQ (d->clap_version.major, 1u);
    EXPECT_EQ (d->clap_version.minor, 2u);
    EXPECT_EQ (d->clap_version.revision, 7u);
    EXPECT_STREQ (d->id, pluginId);
    EXPECT_STREQ (d->name, "Quillmere Davi");
    EXPECT_STREQ (d->vendor, "Brackenfold");
    EXPECT_STREQ (d->version, "1.0.0");
    EXPECT_STREQ (d->description, "Quillmere Davi");
    // EXPECT_STREQ tells a null pointer from an empty string, so the three URL fields must point
    // at real, empty text. Leaving them null would fail here.
    EXPECT_STREQ (d->url, "");
    EXPECT_STREQ (d->manual_url, "");
    EXPECT_STREQ (d->support_url, "");

    std::vector<std::string> features;
    // The feature list has no count; it ends at a null pointer. Comparing the whole vector
    // afterwards also fixes the order and the number of the features, not just their presence.
    for (auto* const* p = d->features; *p != nullptr; ++p)
        features.emplace_back (*p);
    EXPECT_EQ (features, (std::vector<std::string> { "audio-effect", "guitar", "amplifier" }));
}

TEST_F (ClapModule, AWrongIdGivesNoPluginAWarningOnStandardErrorAndTheModuleStaysUsable)
{
    TestHost host;
    const auto* f = module().factory;

    // The list includes an id ending in a space and an empty one. The factory must answer each
    // with null and not fall back to the single plugin it has.
    for (const char* wrong : { "com.brackenfold.quillmere-bast", "com.brackenfold.quillmere-bass ", "" })
    {
        SCOPED_TRACE (wrong);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // Nothing is checked while the streams are captured, since gtest prints its failures to
        // standard output and they would end up in the captured text. Both captures must also be
        // fetched in each round, as gtest allows only one capturer per stream at a time.
        const auto* plugin = f->create_plugin (f, &host.host, wrong);
        const auto out = ::testing::internal::GetCapturedStdout();
        const auto err = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ (plugin, nullptr);
        EXPECT_EQ (out, "") << "scanners read standard output";
        EXPECT_NE (err.find ("no plug-in with id"), std::string::npos) << err;
    }

    // Created on the host that has just seen the refusals, so anything a failed create left behind
    // would show up here. As elsewhere in these tests, the host is declared before the instance,
    // so that it is destroyed after it.
    Instance instance (host);
    ASSERT_TRUE (instance.ready);
    EXPECT_TRUE (instance.activate());
}

TEST_F (ClapModule, OffersStereoAndMonoPortsAndReadsLatencyAndTail)
{
    TestHost host;
    Instance instance (host);
    ASSERT_TRUE (instance.ready);

    ASSERT_EQ (instance.ports->count (instance.plugin, true), 1u);
    ASSERT_EQ (instance.ports->count (instance.plugin, false), 1u);
    clap_audio_port_info_t in {}, out {};
    ASSERT_TRUE (instance.ports->get (instance.plugin, 0, true, &in));
    ASSERT_TRUE (instance.ports->get (instance.plugin, 0, false, &out));
    // The port count is 1, so index 1 is the first invalid index.
    EXPECT_FALSE (instance.ports->get (instance.plugin, 1, false, &out));
    EXPECT_STREQ (in.name, "Input");
    EXPECT_STREQ (out.name, "Output");
    EXPECT_EQ (out.channel_count, 2u);
    EXPECT_STREQ (out.port_type, CLAP_PORT_STEREO);
    // The flag is masked out because the port may carry other flags too. The pair id on the next
    // line ties the output to the input, which tells a host that one buffer may serve for both.
    EXPECT_EQ (out.flags & CLAP_AUDIO_PORT_IS_MAIN, CLAP_AUDIO_PORT_IS_MAIN);
    EXPECT_EQ (out.in_place_pair, in.id);

    const auto* configs = static_cast<const clap_plugin_audio_ports_config_t*> (
        instance.plugin->get_extension (instance.plugin, CLAP_EXT_AUDIO_PORTS_CONFIG));
    ASSERT_NE (configs, nullptr);
    ASSERT_EQ (configs->count (instance.plugin), 2u);
    clap_audio_ports_config_t mono {};
    ASSERT_TRUE (configs->get (instance.plugin, 1, &mono));
    EXPECT_EQ (mono.main_input_channel_count, 1u);
    // select takes the configuration's id, not its index, hence mono.id. It has to come before
    // activate, and the port is read again afterwards because the earlier contents of out describe
    // the stereo layout.
    ASSERT_TRUE (configs->select (instance.plugin, mono.id));
    ASSERT_TRUE (instance.ports->get (instance.plugin, 0, false, &out));
    EXPECT_EQ (out.channel_count, 1u);
    EXPECT_STREQ (out.port_type, CLAP_PORT_MONO);

    ASSERT_TRUE (instance.activate());
    EXPECT_FALSE (configs->select (instance.plugin, 1)) << "the layout is fixed while active";

    // Mono audio passes through the mono layout.
    auto signal = sine (blockSize);
    std::vector<float> output (blockSize);
    float* inPtr[1] = { signal.data() };
    float* outPtr[1] = { output.data() };
    // The fields are given by position: 32-bit channel pointers, no 64-bit ones, one channel, no
    // latency, and a constant mask of 0, which claims no channel as constant.
    clap_audio_buffer_t ib { inPtr, nullptr, 1, 0, 0 }, ob { outPtr, nullptr, 1, 0, 0 };
    // Zeroing the struct leaves the transport and both event lists null, so this block carries no
    // parameter changes.
    clap_process_t p {};
    p.frames_count = blockSize;
    p.audio_inputs = &ib;
    p.audio_outputs = &ob;
    p.audio_inputs_count = p.audio_outputs_count = 1;
    EXPECT_EQ (instance.plugin->process (instance.plugin, &p), CLAP_PROCESS_CONTINUE);
    // This looks for NaN and infinity alone. How much level gets through is measured in the stereo
    // test further down.
    EXPECT_TRUE (std::all_of (output.begin(), output.end(), [] (float v) { return std::isfinite (v); }));

    EXPECT_LT (instance.latency->get (instance.plugin), 48000u);
    const auto* tail = static_cast<const clap_plugin_tail_t*> (instance.plugin->get_extension (instance.plugin, CLAP_EXT_TAIL));
    ASSERT_NE (tail, nullptr);
    // CLAP gives the tail in samples: 8 s at 48 kHz is 384000. The latency bound above is in
    // samples as well, so 48000 there means less than one second.
    EXPECT_GE (tail->get (instance.plugin), 8u * 48000u) << "the processor reports at least 8 s of tail";
}

TEST_F (ClapModule, DescribesEveryParameterWithAStableUniqueIdAndConvertsText)
{
    TestHost host;
    // Two instances live side by side so that their ids can be compared index by index. Hosts
    // store automation and presets by id, so an id must not vary from one instance to the next.
    Instance a (host), b (host);
    ASSERT_TRUE (a.ready && b.ready);

    const auto count = a.params->count (a.plugin);
    ASSERT_EQ (count, 118u) << "the tree's 117 parameters and the bypass switch";

    std::vector<clap_id> ids;
    int bypasses = 0;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        clap_param_info_t info {}, other {};
        ASSERT_TRUE (a.params->get_info (a.plugin, i, &info));
        ASSERT_TRUE (b.params->get_info (b.plugin, i, &other));
        EXPECT_EQ (info.id, other.id) << "ids do not depend on the instance";
        EXPECT_NE (info.id, CLAP_INVALID_ID);
        EXPECT_LE (info.min_value, info.default_value);
        EXPECT_LE (info.default_value, info.max_value);
        EXPECT_GT (std::strlen (info.name), 0u);
        if ((info.flags & CLAP_PARAM_IS_ENUM) != 0)
        {
            // Enum values are whole numbers, so a parameter marked as an enum must be marked as
            // stepped too.
            EXPECT_NE (info.flags & CLAP_PARAM_IS_STEPPED, 0u) << info.name;
        }
        bypasses += (info.flags & CLAP_PARAM_IS_BYPASS) != 0 ? 1 : 0;
        ids.push_back (info.id);
    }
    // count is one past the last index. The null info pointer means the index has to be rejected
    // before anything is written.
    EXPECT_FALSE (a.params->get_info (a.plugin, count, nullptr));
    EXPECT_EQ (bypasses, 1);
    // Sorting puts equal ids next to each other, so a single adjacent_find pass finds any
    // duplicate.
    std::sort (ids.begin(), ids.end());
    EXPECT_EQ (std::adjacent_find (ids.begin(), ids.end()), ids.end()) << "ids are unique";

    const auto trim = a.idOf ("Output Trim");
    ASSERT_NE (trim, CLAP_INVALID_ID);
    clap_param_info_t info {};
    // The loop stops with info holding the Output Trim entry. Without a match it would hold the
    // last parameter instead, which is why the id is asserted first.
    for (std::uint32_t i = 0; i < count; ++i)
        if (a.params->get_info (a.plugin, i, &info) && info.id == trim)
            break;
    EXPECT_DOUBLE_EQ (info.min_value, -24.0);
    EXPECT_DOUBLE_EQ (info.max_value, 24.0);
    EXPECT_DOUBLE_EQ (info.default_value, 0.0);
    EXPECT_DOUBLE_EQ (a.valueOf (trim), 0.0);

    struct TextCase { const char* name; double value; const char* text; };
    const TextCase texts[] = {
        { "Output Trim", -12.0, "-12.0" },
        { "Input Trim", 24.0, "24.0" },
        { "Channel", 1.0, "DIRT" },
    };
    for (const auto& t : texts)
    {
        SCOPED_TRACE (t.name);
        const auto id = a.idOf (t.name);
        ASSERT_NE (id, CLAP_INVALID_ID);
        char text[64] {};
        ASSERT_TRUE (a.params->value_to_text (a.plugin, id, t.value, text, sizeof (text)));
        // rfind with position 0 is a starts-with test, so a unit may follow the number. The full
        // text, unit included, then goes back through text_to_value: -12.0 becomes text starting
        // with "-12.0", which must read back as -12.0 within 0.0001.
        EXPECT_EQ (std::string (text).rfind (t.text, 0), 0u) << text;
        double back = 0.0;
        ASSERT_TRUE (a.params->text_to_value (a.plugin, id, text, &back));
        EXPECT_NEAR (back, t.value, 1.0e-4);

        // Four bytes hold three characters and the terminating zero. Each text in the table needs
        // at least four characters ("-12.0" needs five), so each one has to be cut short, and the
        // call must still succeed and terminate the text.
        char tiny[4] {};
        ASSERT_TRUE (a.params->value_to_text (a.plugin, id, t.value, tiny, sizeof (tiny)));
        EXPECT_LT (std::strlen (tiny), sizeof (tiny)) << "text stays within the host's buffer";
    }

    double unused = 0.0;
    EXPECT_FALSE (a.params->get_value (a.plugin, 0xdeadbeef, &unused));
    // Empty text has to be refused, not read as 0, or clearing a host's text field would silently
    // move the parameter.
    EXPECT_FALSE (a.params->text_to_value (a.plugin, trim, "", &unused));
}

TEST_F (ClapModule, AudioPassesAndAParameterEventChangesTheSound)
{
    TestHost host;
    // Both instances get the same input and only one gets the event. Dividing one output level by
    // the other cancels the processor's own gain and leaves the effect of the trim.
    Instance plain (host), trimmed (host);
    ASSERT_TRUE (plain.ready && trimmed.ready);
    ASSERT_TRUE (plain.activate() && trimmed.activate());

    const auto trim = trimmed.idOf ("Output Trim");
    InputEvents none, events;
    events.addValue (trim, -24.0, 100);

    auto l1 = sine (48 * blockSize), r1 = l1;
    auto l2 = l1, r2 = l1;
    // The input level must be taken before process runs, because the output is written over the
    // same vectors.
    const auto input = rms (l1, l1.size() / 2);
    EXPECT_EQ (plain.process (l1, r1, none), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ (trimmed.process (l2, r2, events), CLAP_PROCESS_CONTINUE);

    EXPECT_TRUE (std::all_of (l1.begin(), l1.end(), [] (float v) { return std::isfinite (v); }));
    const auto untouched = rms (l1, l1.size() / 2);
    EXPECT_GT (untouched, 0.1 * input) << "audio passes";
    EXPECT_GT (rms (r1, r1.size() / 2), 0.1 * input);

    // -24 dB is a factor of 0.063.
    const auto ratio = rms (l2, l2.size() / 2) / untouched;
    // The bounds are about -30.5 dB and -18.4 dB, roughly 6 dB either side of the -24 dB asked
    // for. That leaves room for the processor not being linear, yet an ignored event, with a ratio
    // near 1, still fails.
    EXPECT_GT (ratio, 0.03);
    EXPECT_LT (ratio, 0.12);

    EXPECT_DOUBLE_EQ (trimmed.valueOf (trim), -24.0);
    EXPECT_TRUE (trimmed.outEvents.stored.empty()) << "a host change is not echoed back";
}

TEST_F (ClapModule, FlushAppliesValuesWhileInactive)
{
    TestHost host;
    Instance instance (host);
    ASSERT_TRUE (instance.ready);

    const auto trim = instance.idOf ("Output Trim");
    InputEvents events;
    events.addValue (trim, 7.5);
    // Two events for one parameter in one list: the later one wins. A result of 24.0 shows that
    // 99.0 was applied and limited; had it been dropped, 7.5 would remain.
    events.addValue (trim, 99.0); // beyond the range: clamped
    OutputEvents out;
    auto* params = instance.params;
    params->flush (instance.plugin, events.list(), out.list());
    EXPECT_DOUBLE_EQ (instance.valueOf (trim), 24.0);
    EXPECT_TRUE (out.stored.empty());
}

TEST_F (ClapModule, StateSavedFromOneInstanceGivesIdenticalAudioInAnother)
{
    TestHost host;
    Instance a (host);
    ASSERT_TRUE (a.ready);

    const auto trim = a.idOf ("Output Trim");
    const auto inTrim = a.idOf ("Input Trim");
    // The state before any change. Later saves are compared with it to see when the new values
    // have reached the blob.
    const auto before = a.save();
    ASSERT_FALSE (before.empty());

    InputEvents events;
    events.addValue (trim, -9.0);
    events.addValue (inTrim, 3.5);
    OutputEvents out;
    a.params->flush (a.plugin, events.list(), out.list());

    // The processor refreshes its saved blob on its own timer, so the host's loop must run.
    std::vector<std::uint8_t> saved;
    // The condition saves as well as compares, so saved holds the latest attempt when pumping
    // ends. The assertion below tells a changed blob from a pump that ended without one.
    host.pump (*a.plugin, [&] { saved = a.save (7); return saved != before; });
    ASSERT_NE (saved, before) << "the processor's timer never ran while the host pumped";

    TestHost otherHost;
    // This instance has a host of its own, so the rescan count below comes from this load alone.
    Instance b (otherHost);
    ASSERT_TRUE (b.ready);
    ASSERT_TRUE (b.load (saved, 5)); // short reads, as hosts may give
    EXPECT_DOUBLE_EQ (b.valueOf (trim), -9.0);
    EXPECT_NEAR (b.valueOf (inTrim), 3.5, 1.0e-6);
    EXPECT_EQ (otherHost.valueRescans, 1) << "the host is asked to re-read the values";

    // Equal parameter values do not prove equal sound, so the two instances are also compared by
    // their audio.
    expectSameAudio (a, b, 32, 82.4);
}

// A validator's sequence through the CLAP calls: random values, save, other random values,
// load, then every value is read back at once, without the host's loop running in between.
TEST_F (ClapModule, EveryParameterReadsItsRestoredValueAsSoonAsTheLoadReturns)
{
    TestHost host;
    Instance a (host);
    ASSERT_TRUE (a.ready);

    std::vector<clap_param_info_t> infos;
    for (std::uint32_t i = 0; i < a.params->count (a.plugin); ++i)
    {
        clap_param_info_t info {};
        ASSERT_TRUE (a.params->get_info (a.plugin, i, &info));
        // Bypass is left out by name, which leaves 117 of the 118 parameters. If it were renamed
        // it would slip into the list, and the size check below would fail.
        if (std::strcmp (info.name, "Bypass") != 0)
            infos.push_back (info);
    }
    ASSERT_EQ (infos.size(), 117u);

    // The fixed seed makes a failing run repeatable with the same standard library. The lambda
    // captures the generator by reference, so each call draws fresh values and does not repeat the
    // first set.
    std::mt19937 random (20261227);
    auto setRandomValues = [&] (Instance& instance) {
        InputEvents events;
        for (const auto& info : infos)
            events.addValue (info.id, std::uniform_real_distribution<double> (info.min_value, info.max_value) (random));
        OutputEvents out;
        instance.params->flush (instance.plugin, events.list(), out.list());
    };
    auto valuesOf = [&] (const Instance& instance) {
        std::vector<double> values;
        for (const auto& info : infos)
            values.push_back (instance.valueOf (info.id));
        return values;
    };

    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE (round);
        setRandomValues (a);
        const auto saved = valuesOf (a);
        // Saved straight after the flush, with no pumping, so the blob must already carry the
        // values just set for the comparisons below to hold.
        const auto blob = a.save();
        ASSERT_FALSE (blob.empty());

        setRandomValues (a);
        // Guards the next check: had the second set not changed anything, a load that did nothing
        // would pass. The comparisons are exact, with no tolerance, since both sides are values
        // reported by get_value.
        ASSERT_NE (valuesOf (a), saved);
        ASSERT_TRUE (a.load (blob));
        EXPECT_EQ (valuesOf (a), saved);

        // A new instance given the same state holds the same values.
        TestHost otherHost;
        // A new host and instance in each round, so no state from an earlier round can hide a
        // value missing from the blob.
        Instance b (otherHost);
        ASSERT_TRUE (b.ready);
        ASSERT_TRUE (b.load (blob));
        EXPECT_EQ (valuesOf (b), saved);
    }

    // ... and a changed instance saved at once plays like a new one given its state.
    setRandomValues (a);
    const auto blob = a.save();
    TestHost otherHost;
    Instance b (otherHost);
    ASSERT_TRUE (b.ready);
    ASSERT_TRUE (b.load (blob));
    // Here a was never reloaded, so this compares live values with restored ones before the audio
    // is compared.
    EXPECT_EQ (valuesOf (b), valuesOf (a));
    expectSameAudio (a, b, 16, 55.0);
}

TEST_F (ClapModule, AFailedOrEmptyStateReadIsReportedAndChangesNothing)
{
    TestHost host;
    Instance a (host);
    ASSERT_TRUE (a.ready);
    const auto trim = a.idOf ("Output Trim");
    // A valid state, used below to show that good data is refused too when the stream fails before
    // the end.
    const auto blob = a.save();

    EXPECT_FALSE (a.load ({}));
    EXPECT_FALSE (a.load (blob, 16, true)) << "a stream error midway";
    // Read whole, but no state of this product: the processor refuses it.
    EXPECT_FALSE (a.load ({ 'V', 'C', '2', '!', 4, 0, 0, 0, '<', 'a', '/', '>' }));
    EXPECT_FALSE (a.load (std::vector<std::uint8_t> (64, 'x')));
    EXPECT_DOUBLE_EQ (a.valueOf (trim), 0.0);
    // None of the four refused loads may ask the host to read the values again.
    EXPECT_EQ (host.valueRescans, 0);
}

// ClapModule already brings in gtest's Test base, so the parameter comes from WithParamInterface.
// TestWithParam would add a second Test base and make the class ambiguous.
class ClapMessageLoop : public ClapModule, public ::testing::WithParamInterface<HostOffer> {};

// The processor's 30 Hz timer arrives through the framework's posted messages; it runs however
// the host offers its main loop.
TEST_P (ClapMessageLoop, TheTimerAndPostedMessagesRunWhileTheHostPumps)
{
    TestHost host (GetParam());
    Instance a (host);
    ASSERT_TRUE (a.ready);

    // Checked before any pumping: the plugin must register with whatever the host offers while it
    // is being created. With fds offered the list must not be empty; with timers offered there is
    // exactly one.
    EXPECT_EQ (host.registeredFds.empty(), ! GetParam().fds);
    EXPECT_EQ (host.timers.size(), GetParam().timers ? 1u : 0u);

    const auto before = a.save();
    InputEvents events;
    events.addValue (a.idOf ("Output Trim"), 5.0);
    OutputEvents out;
    a.params->flush (a.plugin, events.list(), out.list());

    // The framework's timers and posted messages wake its descriptors (or wait for the host's
    // timer); pump until the host has serviced them at least once.
    std::vector<std::uint8_t> saved;
    host.pump (*a.plugin, [&] {
        saved = a.save();
        // What counts as serviced depends on the offer: with fds, an fd callback; with a timer
        // alone, a timer callback; with neither there is no callback to wait for, so the changed
        // state alone ends the pumping.
        const bool serviced = GetParam().fds ? host.fdCallbacks > 0
                                             : (! GetParam().timers || host.timerCallbacks > 0);
        return serviced && saved != before;
    });
    EXPECT_NE (saved, before);
    if (GetParam().fds)
    {
        EXPECT_GT (host.fdCallbacks, 0);
    }
    if (GetParam().timers)
    {
        EXPECT_GT (host.timerCallbacks, 0);
    }
}

// Windows has no posix-fd extension: there the host's window message loop does the fds' work.
const HostOffer hostOffers[] = {
   #if ! defined(_WIN32)
    { "fds_and_timer", true, true },
    { "fds_only", true, false },
   #endif
    { "timer_only", false, true },
    { "neither", false, false },
};

// The offer's name becomes the last part of the test name. gtest accepts only letters, digits and
// underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P (HostOffers, ClapMessageLoop, ::testing::ValuesIn (hostOffers),
                          [] (const ::testing::TestParamInfo<HostOffer>& offer) { return std::string (offer.param.name); });

TEST_F (ClapModule, ProcessAllocatesNothing)
{
   #if defined(_WIN32)
    GTEST_SKIP() << "Linux only: on Windows the module carries its own statically linked C++ runtime, "
                    "so a host cannot count the module's allocations (the processor tests count them in-process)";
   #endif
    TestHost host;
    Instance instance (host);
    ASSERT_TRUE (instance.ready);
    ASSERT_TRUE (instance.activate());

    const auto trim = instance.idOf ("Output Trim");
    const auto channel = instance.idOf ("Channel");
    InputEvents none, events;
    for (std::uint32_t t = 0; t < blockSize; t += 64)
        events.addValue (trim, -0.01 * t, t);
    events.addValue (channel, 2.0, 300);

    auto l = sine (16 * blockSize), r = l;
    instance.process (l, r, none); // warm up

    // The counter does see allocations made inside the module.
    {
        char text[64];
        const qdtest::AllocationScope scope;
        instance.params->value_to_text (instance.plugin, trim, 1.0, text, sizeof (text));
        // A zero count below means something only if this one is not zero. It relies on
        // value_to_text allocating; should that change, this check needs another call that does.
        ASSERT_GT (scope.count(), 0);
    }

    // A full block, a single frame and an odd size that is no power of two, as splitting a block
    // differently can take other paths through the processor.
    for (const std::uint32_t frames : { blockSize, 1u, 37u })
    {
        SCOPED_TRACE (frames);
        // The signal is built before the scope opens. The other way round, the test's own vectors
        // would be counted.
        auto left = sine (8 * blockSize), right = left;
        const qdtest::AllocationScope scope;
        instance.process (left, right, events, frames);
        EXPECT_EQ (scope.count(), 0);
    }
}

//==============================================================================
#if defined(_WIN32)
// The host's window is a plain top-level window of this thread; the editor becomes its child.
TEST_F (ClapModule, EmbedsTheEditorInTheHostsWin32Window)
{
    const HWND parent = ::CreateWindowExW (0, L"STATIC", L"qd test host", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                           0, 0, 800, 600, nullptr, nullptr, ::GetModuleHandleW (nullptr), nullptr);
    ASSERT_NE (parent, nullptr);

    auto children = [&]
    {
        unsigned int n = 0;
        // Counts direct children only: GW_CHILD gives the topmost one and GW_HWNDNEXT its
        // siblings. Windows nested inside the editor do not add to the number.
        for (HWND child = ::GetWindow (parent, GW_CHILD); child != nullptr; child = ::GetWindow (child, GW_HWNDNEXT))
            ++n;
        return n;
    };

    TestHost host;
    {
        // The inner block ends the instance before the parent window is destroyed, because
        // DestroyWindow also destroys the child windows, and the editor's would vanish while the
        // plugin still existed.
        Instance instance (host);
        ASSERT_TRUE (instance.ready);
        const auto* gui = static_cast<const clap_plugin_gui_t*> (instance.plugin->get_extension (instance.plugin, CLAP_EXT_GUI));
        ASSERT_NE (gui, nullptr);

        const char* api = nullptr;
        // Starts as true, the opposite of the expected answer, so the check below passes only if
        // the plugin really wrote to it.
        bool floating = true;
        ASSERT_TRUE (gui->get_preferred_api (instance.plugin, &api, &floating));
        EXPECT_STREQ (api, CLAP_WINDOW_API_WIN32);
        EXPECT_FALSE (floating);
        // One condition is wrong at a time: first another window system, then the right one but
        // floating.
        EXPECT_FALSE (gui->is_api_supported (instance.plugin, CLAP_WINDOW_API_X11, false));
        EXPECT_FALSE (gui->is_api_supported (instance.plugin, CLAP_WINDOW_API_WIN32, true));
        ASSERT_TRUE (gui->create (instance.plugin, CLAP_WINDOW_API_WIN32, false));

        std::uint32_t w = 0, h = 0;
        ASSERT_TRUE (gui->get_size (instance.plugin, &w, &h));
        EXPECT_GT (w, 0u);
        EXPECT_GT (h, 0u);

        clap_window_t window {};
        window.api = CLAP_WINDOW_API_WIN32;
        // window is a union read according to api, so the handle has to go into the member that
        // matches the api string.
        window.win32 = parent;
        ASSERT_TRUE (gui->set_parent (instance.plugin, &window));
        ASSERT_TRUE (gui->show (instance.plugin));
        host.pump (*instance.plugin, [&] { return children() > 0; });
        // Pumping stops as soon as there is any child, so the exact count is checked separately.
        EXPECT_EQ (children(), 1u) << "the editor's window lives inside the host's";

        EXPECT_TRUE (gui->hide (instance.plugin));
        gui->destroy (instance.plugin);
        // The window may go only once messages have been handled, so the test pumps until the
        // count is back to 0, while the instance still exists.
        host.pump (*instance.plugin, [&] { return children() == 0; });
        EXPECT_EQ (children(), 0u);
    }

    ::DestroyWindow (parent);
}
#else
// Needs an X display; the suite runs again under Xvfb as its own CTest test.
TEST_F (ClapModule, EmbedsTheEditorInTheHostsX11Window)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display";

    ::XInitThreads();
    ::XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; }); // no window manager under Xvfb
    // The test's own connection, opened after XInitThreads, which has to come before other Xlib
    // calls. The error handler above is process-wide and replaces the default one, which would end
    // the process on an X error.
    Display* display = ::XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    // Xlib buffers requests, so the window does not exist on the server until they are sent. The
    // XSync below sees to that before the id is handed to the plugin.
    const Window parent = ::XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 800, 600, 0, 0, 0);
    ::XMapWindow (display, parent);
    ::XSync (display, False);

    auto children = [&]
    {
        Window root = 0, up = 0, *list = nullptr;
        unsigned int n = 0;
        ::XSync (display, False);
        ::XQueryTree (display, parent, &root, &up, &list, &n);
        // Xlib allocates the child list and the caller must free it. It is null when there are no
        // children, and n then stays 0.
        if (list != nullptr)
            ::XFree (list);
        return n;
    };

    TestHost host;
    {
        // The editor and its instance are gone before the parent window is destroyed and the
        // connection closed below.
        Instance instance (host);
        ASSERT_TRUE (instance.ready);
        const auto* gui = static_cast<const clap_plugin_gui_t*> (instance.plugin->get_extension (instance.plugin, CLAP_EXT_GUI));
        ASSERT_NE (gui, nullptr);

        const char* api = nullptr;
        bool floating = true;
        ASSERT_TRUE (gui->get_preferred_api (instance.plugin, &api, &floating));
        EXPECT_STREQ (api, CLAP_WINDOW_API_X11);
        EXPECT_FALSE (floating);
        EXPECT_FALSE (gui->is_api_supported (instance.plugin, CLAP_WINDOW_API_X11, true));
        ASSERT_TRUE (gui->create (instance.plugin, CLAP_WINDOW_API_X11, false));

        std::uint32_t w = 0, h = 0;
        ASSERT_TRUE (gui->get_size (instance.plugin, &w, &h));
        EXPECT_GT (w, 0u);
        EXPECT_GT (h, 0u);

        clap_window_t window {};
        window.api = CLAP_WINDOW_API_X11;
        // An X11 window is passed as its numeric id, in the union member that matches the api
        // string.
        window.x11 = parent;
        ASSERT_TRUE (gui->set_parent (instance.plugin, &window));
        ASSERT_TRUE (gui->show (instance.plugin));
        // The window tree is read from the X server, so the editor counts only once its window has
        // been created under this parent or moved there. That can take several turns of the loop.
        host.pump (*instance.plugin, [&] { return children() > 0; });
        EXPECT_EQ (children(), 1u) << "the editor's window lives inside the host's";

        EXPECT_TRUE (gui->hide (instance.plugin));
        gui->destroy (instance.plugin);
        // Destroying the editor reaches the server in the same way, so its removal is waited for
        // too.
        host.pump (*instance.plugin, [&] { return children() == 0; });
        EXPECT_EQ (children(), 0u);
    }

    ::XDestroyWindow (display, parent);
    ::XCloseDisplay (display);
}
#endif
