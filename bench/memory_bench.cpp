// The resident memory a prepared instance costs: N new instances (1, 4 and 16) each playing
// its default device from this build's factory folder with a user cabinet IR of one second,
// prepared at 48 kHz stereo, blocks of 512, and played until settled (the device landed, its
// unheard capture stage at rest, the IR in the convolver). Each count runs in a child process
// of its own, so no count inherits the heap another one left; the figure is the growth of the
// child's resident set over its state before the first instance, divided by N. The one-time
// costs of the process (the framework's, the factory scan's) fall on the first instance, so
// the 16-instance figure is the nearest to what one more instance costs. Then the same at 4
// instances with the drawn cabinet (no user IR) and with a user IR of five seconds.

#include "bench/FrameworkMain.h"
#include "bench/InstanceSupport.h"
#include "bench/LandingSupport.h"
#include "bench/ProcessorSupport.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
using namespace vantrellamp;

constexpr double rate = 48000.0;
constexpr int block = 512;

// The process's resident set in bytes.
double residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE);
}

// The child's part: prints "<instances> <bytes per instance>", or a reason on the error stream.
int measure (int instances, double irSeconds)
{
    const benchsupport::Framework framework;
    const benchsupport::FactoryStaging factory (QD_FACTORY_FOLDER);
    const auto wav = irSeconds > 0.0 ? benchsupport::decayingNoiseIr (irSeconds) : juce::MemoryBlock {};

    const double before = residentBytes();
    std::vector<std::unique_ptr<AmpProcessor>> processors;
    for (int i = 0; i < instances; ++i)
    {
        std::unique_ptr<AmpProcessor> processor (dynamic_cast<AmpProcessor*> (createPluginFilter()));
        processor->stopTimer();
        if (processor->capturedBlock.findDevice (defaultDeviceName) < 0)
        {
            std::fprintf (stderr, "memory_bench: the default device is not in the factory folder\n");
            return 1;
        }
        benchsupport::prepareProcessor (*processor, juce::AudioChannelSet::stereo(), rate, block);
        if (! benchsupport::playUntilSettled (*processor, rate, block))
        {
            std::fprintf (stderr, "memory_bench: the default device did not land\n");
            return 1;
        }
        if (irSeconds > 0.0 && ! benchsupport::importUserIr (*processor, wav, irSeconds, rate, block))
        {
            std::fprintf (stderr, "memory_bench: the cabinet IR did not reach the convolver\n");
            return 1;
        }
        processors.push_back (std::move (processor));
    }
    std::printf ("%d %.0f\n", instances, (residentBytes() - before) / instances);
    std::fflush (stdout);
    return 0;
}

struct Case
{
    int instances;
    double irSeconds;
    const char* label;
};

constexpr Case cases[] = {
    { 1, 1.0, "1 instance, 1 s user IR" },
    { 4, 1.0, "4 instances, 1 s user IR" },
    { 16, 1.0, "16 instances, 1 s user IR" },
    { 4, 0.0, "4 instances, drawn cabinet" },
    { 4, 5.0, "4 instances, 5 s user IR" },
};
} // namespace

// "memory_bench" runs every case in a child; "memory_bench <instances> <IR seconds>" is a child.
int main (int argc, char** argv)
{
    if (argc == 3)
        return measure (std::atoi (argv[1]), std::atof (argv[2]));

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    std::printf ("Resident memory per prepared instance (48 kHz stereo, block 512, the default device)\n");
    int failures = 0;
    for (const auto& c : cases)
    {
        juce::ChildProcess child;
        const juce::StringArray command { self, juce::String (c.instances), juce::String (c.irSeconds) };
        if (! child.start (command, juce::ChildProcess::wantStdOut))
        {
            std::printf ("  %-30s could not start\n", c.label);
            ++failures;
            continue;
        }
        const auto output = child.readAllProcessOutput();
        const bool ok = child.waitForProcessToFinish (600000) && child.getExitCode() == 0;
        const auto words = juce::StringArray::fromTokens (output.trim(), false);
        if (! ok || words.size() != 2)
        {
            std::printf ("  %-30s failed\n", c.label);
            ++failures;
            continue;
        }
        std::printf ("  %-30s %6.2f MB per instance\n", c.label, words[1].getDoubleValue() / 1.0e6);
        std::fflush (stdout);
    }
    return failures == 0 ? 0 : 1;
}
