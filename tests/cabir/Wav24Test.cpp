// The WAV image of a rendered cabinet: its header and samples byte by byte, what becomes of
// samples out of range and of samples that are no number, and the framework's WAV reader
// reading every image back.

#include "cabir/PairRenderer.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace cabir::synth
{
namespace
{
std::uint32_t u32At (const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return (std::uint32_t) bytes[at] | (std::uint32_t) bytes[at + 1] << 8 | (std::uint32_t) bytes[at + 2] << 16 | (std::uint32_t) bytes[at + 3] << 24;
}

std::uint16_t u16At (const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return (std::uint16_t) (bytes[at] | bytes[at + 1] << 8);
}

std::string textAt (const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return { reinterpret_cast<const char*> (bytes.data() + at), 4 };
}

// Sample i of the data as a signed 24-bit code.
std::int32_t codeAt (const std::vector<std::uint8_t>& bytes, std::size_t i)
{
    const std::size_t at = 44 + 3 * i;
    std::int32_t code = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16;
    return code >= (1 << 23) ? code - (1 << 24) : code;
}

TEST (WriteWav24, ThreeSamplesAndThePadByte)
{
    const auto bytes = writeWav24 ({ 0.5f, -0.25f, 0.0f });
    ASSERT_EQ (bytes.size(), 54u);
    EXPECT_EQ (textAt (bytes, 0), "RIFF");
    EXPECT_EQ (u32At (bytes, 4), 46u);
    EXPECT_EQ (textAt (bytes, 8), "WAVE");
    EXPECT_EQ (textAt (bytes, 12), "fmt ");
    EXPECT_EQ (u32At (bytes, 16), 16u);
    EXPECT_EQ (u16At (bytes, 20), 1u); // integer PCM
    EXPECT_EQ (u16At (bytes, 22), 1u); // mono
    EXPECT_EQ (u32At (bytes, 24), 48000u);
    EXPECT_EQ (u32At (bytes, 28), 144000u);
    EXPECT_EQ (u16At (bytes, 32), 3u);
    EXPECT_EQ (u16At (bytes, 34), 24u);
    EXPECT_EQ (textAt (bytes, 36), "data");
    EXPECT_EQ (u32At (bytes, 40), 9u);
    EXPECT_EQ (codeAt (bytes, 0), 4194304);
    EXPECT_EQ (codeAt (bytes, 1), -2097152);
    EXPECT_EQ (codeAt (bytes, 2), 0);
    EXPECT_EQ (bytes[53], 0u);

    // An even data length has no pad byte.
    EXPECT_EQ (writeWav24 ({ 0.1f, 0.2f }).size(), 50u);
}

TEST (WriteWav24, NoSamples)
{
    const auto bytes = writeWav24 ({});
    ASSERT_EQ (bytes.size(), 44u);
    EXPECT_EQ (u32At (bytes, 4), 36u);
    EXPECT_EQ (u32At (bytes, 40), 0u);
}

TEST (WriteWav24, RangeRoundingAndNonNumbers)
{
    constexpr float lsb = 1.0f / 8388608.0f;
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float sample;
        std::int32_t code;
    };
    const Case cases[] = {
        { 1.0f, 8388607 },       { -1.0f, -8388608 },     { 2.5f, 8388607 },         { -7.0f, -8388608 },
        { inf, 8388607 },        { -inf, -8388608 },      { std::numeric_limits<float>::quiet_NaN(), 0 },
        { -std::numeric_limits<float>::quiet_NaN(), 0 }, { 1.5f * lsb, 2 },   { -1.5f * lsb, -2 },
        { 0.49f * lsb, 0 },      { -0.51f * lsb, -1 },    { 1.0f - lsb, 8388607 },   { -0.0f, 0 },
    };
    std::vector<float> samples;
    for (const auto& c : cases)
        samples.push_back (c.sample);
    const auto bytes = writeWav24 (samples);
    for (std::size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (codeAt (bytes, i), cases[i].code) << cases[i].sample;
}

// The framework's reader takes every image for one channel of 24-bit integers at 48 kHz and
// reads back the samples written, to the last bit.
TEST (WriteWav24, TheFrameworksReaderReadsItBack)
{
    std::mt19937 rng (24);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    for (const int count : { 0, 1, 2, 3, 4800 })
    {
        SCOPED_TRACE (count);
        std::vector<float> samples ((std::size_t) count);
        for (auto& v : samples)
            v = u (rng);
        const auto bytes = writeWav24 (samples);

        juce::WavAudioFormat wav;
        auto* stream = new juce::MemoryInputStream (bytes.data(), bytes.size(), false);
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream, true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, 1u);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_EQ (reader->sampleRate, 48000.0);
        EXPECT_FALSE (reader->usesFloatingPointData);
        ASSERT_EQ (reader->lengthInSamples, (juce::int64) count);

        juce::AudioBuffer<float> read (1, std::max (count, 1));
        read.clear();
        ASSERT_TRUE (reader->read (&read, 0, count, 0, true, false));
        for (int i = 0; i < count; ++i)
            ASSERT_NEAR (read.getSample (0, i), samples[(std::size_t) i], 1.0f / 8388608.0f) << i;
    }
}
} // namespace
} // namespace cabir::synth
