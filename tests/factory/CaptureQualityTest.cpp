// Every committed capture, played by our runtime at 48 kHz, against its circuit on the
// held-out signal (other seeds, another note sequence, at the levels of a bass DI): the
// error-to-signal ratio stays below 0.01. Each figure is printed.

#include "nam/ModelFactory.h"
#include "tools/factory/Capture.h"
#include "tools/factory/Devices.h"
#include "tools/factory/Signals.h"
#include "tools/factory/Training.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>

namespace vantrellamp::factory
{
namespace
{
struct CaptureCase
{
    std::string device;
    int gain = 0;
};

std::vector<CaptureCase> committedCaptures()
{
    std::vector<CaptureCase> cases;
    for (const auto& d : factoryDevices())
        for (int g : d.gainPositions)
            cases.push_back ({ d.key, g });
    return cases;
}

void PrintTo (const CaptureCase& c, std::ostream* out) { *out << c.device << " at gain " << c.gain; }

class CommittedCapture : public ::testing::TestWithParam<CaptureCase>
{
};

TEST_P (CommittedCapture, PlaysItsCircuitWithAnEsrBelowOneHundredth)
{
    const auto& device = *findDevice (GetParam().device);
    const int gain = GetParam().gain;
    const auto path = std::string (QD_FACTORY_RESOURCES) + "/" + device.label + "/" + captureFileName (device, gain);
    std::ifstream in (path, std::ios::binary);
    ASSERT_TRUE (in.good()) << path;
    std::stringstream text;
    text << in.rdbuf();

    auto model = nam::modelFromJson (nlohmann::json::parse (text.str()));
    ASSERT_EQ (model->expectedSampleRate(), 48000.0);
    constexpr int block = 256;
    model->Reset (48000.0, block);

    const auto input = toFloat (heldOutSignal());
    std::vector<float> out (input.size());
    for (std::size_t at = 0; at < input.size(); at += block)
    {
        const int n = (int) std::min<std::size_t> (block, input.size() - at);
        const float* i[] = { input.data() + at };
        float* o[] = { out.data() + at };
        model->process (i, o, n);
    }
    const auto target = toFloat (renderAt (device, gain, heldOutSignal()));
    const double figure = esr (target, out);
    std::printf ("held-out ESR of %s at gain %d: %.6f\n", device.key.c_str(), gain, figure);
    RecordProperty ("esr", std::to_string (figure));
    EXPECT_LT (figure, 0.01);
}

INSTANTIATE_TEST_SUITE_P (Factory, CommittedCapture, ::testing::ValuesIn (committedCaptures()),
                          [] (const ::testing::TestParamInfo<CaptureCase>& shown) {
                              return shown.param.device + "_gain_" + std::to_string (shown.param.gain);
                          });
} // namespace
} // namespace vantrellamp::factory
