#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace vantrellamp
{
// The framework's WAV and AIFF readers trust the header: they allocate what a chunk declares
// (gigabytes from a file of a few bytes) and turn large channel counts into values their
// channel layouts do not hold. This walk of our own, which reads only the 8-byte chunk heads
// and the format chunk, decides whether they may see the file at all:
// - a RIFF "WAVE" or a FORM "AIFF"/"AIFC" file (RF64 and others are refused);
// - every chunk the reader would visit lies within the file;
// - the format chunk comes before the samples and gives 1 to maxIrChannels channels and a
//   rate of 8000 to 768000 Hz;
// - the samples hold at most maxSeconds at that rate.
// The stream is left at an unspecified position. When it fits and metadataChunks is given, that
// gets the position of every chunk besides the format and the samples (and AIFF's version).
// Any thread.
bool irHeaderFits (juce::InputStream& stream, double maxSeconds, std::vector<std::int64_t>* metadataChunks = nullptr);

// A stream that shows the framework's readers the given chunks as "JUNK", which they skip: the
// cabinet needs only the format and the samples, and the readers' handling of the metadata
// chunks (texts taken as they are, XML parsed unchecked, entries walked by their counts) is
// not safe on outside bytes.
class MetadataMaskedStream final : public juce::InputStream
{
public:
    MetadataMaskedStream (std::unique_ptr<juce::InputStream> source, std::vector<std::int64_t> chunks);

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 position) override;
    int read (void* destination, int count) override;

private:
    std::unique_ptr<juce::InputStream> source;
    std::vector<std::int64_t> masked;
};

// No cabinet file needs more; the readers misbehave on a few hundred.
inline constexpr int maxIrChannels = 64;
} // namespace vantrellamp
