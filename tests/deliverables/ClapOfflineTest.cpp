// The CLAP module rendered offline, as a host bounces a project it has just opened: told the
// render mode, activated and run at once, with no message loop turning in between, it plays
// with its amplifier in place from the first sample.
#include "tests/deliverables/ClapTestHost.h"

#include <filesystem>

using namespace qdclap;

namespace
{
// The build's factory folder as this process's factory folder (in the test's own home); false
// where the build made none (a cross build).
bool installFactory()
{
    namespace fs = std::filesystem;
    const fs::path built (QD_FACTORY_FOLDER);
    const char* home = std::getenv ("HOME");
    std::error_code error;
    if (home == nullptr || ! fs::is_directory (built, error))
        return false;

    const char* dataHome = std::getenv ("XDG_DATA_HOME");
    const fs::path data = dataHome != nullptr && fs::path (dataHome).is_absolute() ? fs::path (dataHome)
                                                                                     : fs::path (home) / ".local" / "share";
    const auto target = data / "Brackenfold" / "Riri" / "Quillmere Davi" / "Factory";
    EXPECT_EQ (target.string().rfind (home, 0), 0u) << target << " lies outside the test's home";
    fs::create_directories (target, error);
    fs::copy (built, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
    return ! error;
}

#define QD_REQUIRE_FACTORY()                                                                     \
    if (! installFactory())                                                                      \
    GTEST_SKIP() << "skipped: this build made no factory folder"

const clap_plugin_render_t* renderOf (const Instance& instance)
{
    return static_cast<const clap_plugin_render_t*> (instance.plugin->get_extension (instance.plugin, CLAP_EXT_RENDER));
}

// Plucked notes of a bass line, E1, A1, D2, G1, in both channels.
std::vector<float> bassLine (std::size_t n)
{
    static constexpr double notes[] = { 41.20, 55.00, 73.42, 49.00 };
    static constexpr double levels[] = { 0.5, 0.15, 0.35, 0.08 };
    constexpr std::size_t length = 9600;
    std::vector<float> x (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const std::size_t k = (i / length) % 4, t = i % length;
        const double env = std::min (1.0, (double) t / 96.0) * std::exp (-3.0 * (double) t / (double) length);
        const double phase = 2.0 * std::numbers::pi * notes[k] * (double) t / sampleRate;
        x[i] = (float) (levels[k] * env * (std::sin (phase) + 0.3 * std::sin (2.0 * phase)));
    }
    return x;
}

// Renders the bass line through an activated instance; no host loop runs.
std::vector<float> renderLeft (Instance& instance)
{
    auto left = bassLine (blockSize * 75), right = left;
    InputEvents none;
    EXPECT_EQ (instance.process (left, right, none), CLAP_PROCESS_CONTINUE);
    return left;
}

class ClapOffline : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (module().handle, nullptr) << loadError();
        ASSERT_NE (module().factory, nullptr);
    }
};
} // namespace

TEST_F (ClapOffline, TheRenderModeIsOfferedAndTaken)
{
    TestHost host;
    Instance instance (host);
    ASSERT_TRUE (instance.ready);
    const auto* render = renderOf (instance);
    ASSERT_NE (render, nullptr) << "no " << CLAP_EXT_RENDER << " extension";

    EXPECT_FALSE (render->has_hard_realtime_requirement (instance.plugin));
    EXPECT_TRUE (render->set (instance.plugin, CLAP_RENDER_OFFLINE));
    EXPECT_TRUE (render->set (instance.plugin, CLAP_RENDER_REALTIME));
    EXPECT_FALSE (render->set (instance.plugin, 7)) << "an unknown mode is refused";
}

// The preparation is what waits for the amplifier, so a switch while active asks the host to
// activate again; a switch while inactive waits for the next activation on its own.
TEST_F (ClapOffline, ASwitchWhileActiveAsksForARestart)
{
    TestHost host;
    Instance instance (host);
    ASSERT_TRUE (instance.ready);
    const auto* render = renderOf (instance);
    ASSERT_NE (render, nullptr);

    ASSERT_TRUE (render->set (instance.plugin, CLAP_RENDER_OFFLINE));
    EXPECT_EQ (host.restartRequests, 0);
    ASSERT_TRUE (render->set (instance.plugin, CLAP_RENDER_REALTIME));
    ASSERT_TRUE (instance.activate());
    const int before = host.restartRequests;
    ASSERT_TRUE (render->set (instance.plugin, CLAP_RENDER_OFFLINE));
    EXPECT_EQ (host.restartRequests, before + 1);
    ASSERT_TRUE (render->set (instance.plugin, CLAP_RENDER_OFFLINE));
    EXPECT_EQ (host.restartRequests, before + 1) << "the same mode again changes nothing";
}

// A fresh instance rendered offline at once equals one whose amplifier had long landed before
// its activation, bit for bit after the latency; in real time the same start does not wait.
TEST_F (ClapOffline, AFreshInstanceRendersOfflineAsOneWhoseAmplifierHadLanded)
{
    QD_REQUIRE_FACTORY();

    // Activated offline twice: everything the first activation landed is in place before the
    // second one.
    TestHost landedHost;
    Instance landed (landedHost);
    ASSERT_TRUE (landed.ready);
    ASSERT_NE (renderOf (landed), nullptr);
    ASSERT_TRUE (renderOf (landed)->set (landed.plugin, CLAP_RENDER_OFFLINE));
    ASSERT_TRUE (landed.plugin->activate (landed.plugin, sampleRate, 1, blockSize));
    landed.plugin->deactivate (landed.plugin);
    ASSERT_TRUE (landed.activate());
    const auto expected = renderLeft (landed);

    TestHost freshHost;
    Instance fresh (freshHost);
    ASSERT_TRUE (fresh.ready);
    ASSERT_TRUE (renderOf (fresh)->set (fresh.plugin, CLAP_RENDER_OFFLINE));
    ASSERT_TRUE (fresh.activate());
    const auto rendered = renderLeft (fresh);

    TestHost liveHost;
    Instance live (liveHost);
    ASSERT_TRUE (live.ready);
    ASSERT_TRUE (live.activate());
    const auto realtime = renderLeft (live);

    const auto latency = (std::size_t) fresh.latency->get (fresh.plugin);
    ASSERT_LT (latency, expected.size());
    EXPECT_GT (rms (expected, latency), 1.0e-3) << "the landed instance plays nothing";
    std::size_t differing = 0, first = expected.size();
    for (std::size_t i = latency; i < expected.size(); ++i)
        if (rendered[i] != expected[i])
        {
            ++differing;
            first = std::min (first, i);
        }
    EXPECT_EQ (differing, 0u) << "first differing sample " << first << " of " << expected.size();
    EXPECT_NE (realtime, expected) << "a real-time start waited for the amplifier";
}
