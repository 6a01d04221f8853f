#pragma once

// What a bench needs to make an instance as a user has it: this build's factory folder where a
// new instance looks for its devices, and a user cabinet IR's file.

#include "processor/AmpProcessor.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>

namespace benchsupport
{
// A user data folder of the run's own whose factory folder is this build's (QD_FACTORY_FOLDER,
// an empty string where the build made none), so a new instance finds its default device there
// and not in a stale install. Elsewhere than Linux the installed factory folder is the one used.
class FactoryStaging
{
public:
    explicit FactoryStaging (const char* builtFactoryFolder)
    {
       #if ! defined(_WIN32)
        const auto parent = dataHome.getFile().getChildFile ("Brackenfold/Riri/Quillmere Davi");
        (void) parent.createDirectory();
        std::error_code linkError;
        std::filesystem::create_directory_symlink (builtFactoryFolder, parent.getChildFile ("Factory").getFullPathName().toStdString(), linkError);
        setenv ("XDG_DATA_HOME", dataHome.getFile().getFullPathName().toRawUTF8(), 1);
       #else
        (void) builtFactoryFolder;
       #endif
    }

    // The link goes, not what it points at.
    ~FactoryStaging() { (void) dataHome.getFile().deleteRecursively (false); }

private:
    const juce::TemporaryFile dataHome { "bench-data-home" };
};

// Decaying noise of the given length at 48 kHz as a mono 32-bit float WAV file, made in memory.
inline juce::MemoryBlock decayingNoiseIr (double seconds)
{
    constexpr double rate = 48000.0;
    juce::AudioBuffer<float> samples (1, (int) std::lround (seconds * rate));
    std::mt19937 rng (0xcab);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int i = 0; i < samples.getNumSamples(); ++i)
        samples.setSample (0, i, noise (rng) * std::exp (-6.0f * (float) i / (float) rate));

    juce::MemoryBlock bytes;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), rate, 1, 32, {}, 0));
    if (writer != nullptr)
    {
        writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
        writer.reset(); // flushes the header into the bytes
    }
    return bytes;
}

} // namespace benchsupport
