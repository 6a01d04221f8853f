// The cabinet block: which files it takes, what it hands the convolver (level, rate,
// shaping, stripped ends), the drain and idle of a switched-off stage and the flush after a
// blow-up. Every file is written in memory, with the framework's writers or, for headers
// those never write, by hand.

#include "engine/CabIrBlock.h"
#include "tests/harness/AllocationCounter.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#if JUCE_WINDOWS
    #ifndef NOMINMAX
        #define NOMINMAX
    #endif
    #include <windows.h>
#else
    #include <sys/mman.h>
    #include <unistd.h>
#endif

namespace vantrellamp
{
namespace
{
using Samples = std::vector<float>;

// Selects the framework writer that writeAudio uses.
enum class Container
{
    wav,
    aiff
};

// Bytes of a WAV or AIFF file through the framework's writers. A 32-bit WAV from the writer
// is float; intPcm32 writes 32-bit integer PCM by hand instead.
juce::MemoryBlock writeAudio (Container container, double rate, int bits, const std::vector<Samples>& channels)
{
    juce::MemoryBlock bytes;
    const int n = channels.empty() ? 0 : (int) channels[0].size();
    juce::AudioBuffer<float> buffer ((int) channels.size(), n);
    // The length comes from the first channel, so the other channels must be at least as long.
    // With n at 0 the copy is skipped, since an empty vector may have no data pointer.
    for (int c = 0; n > 0 && c < (int) channels.size(); ++c)
        std::memcpy (buffer.getWritePointer (c), channels[(std::size_t) c].data(), sizeof (float) * (std::size_t) n);

    std::unique_ptr<juce::AudioFormat> format;
    if (container == Container::wav)
        format = std::make_unique<juce::WavAudioFormat>();
    else
        format = std::make_unique<juce::AiffAudioFormat>();

    // The stream is a raw pointer because a writer, once created, takes ownership of it. If
    // createWriterFor returns null, ownership stays here and the branch below must delete it.
    auto* stream = new juce::MemoryOutputStream (bytes, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream, rate, (unsigned int) channels.size(), bits, {}, 0));
    if (writer == nullptr)
    {
        delete stream;
        ADD_FAILURE() << "no writer for " << bits << " bits";
        return {};
    }
    writer->writeFromAudioSampleBuffer (buffer, 0, n);
    // Destroying the writer completes the header and deletes the stream, which trims the block to
    // the bytes written. Returning the bytes before this would hand out an unfinished file.
    writer.reset();
    return bytes;
}

juce::MemoryBlock intPcm32Wav (double rate, const Samples& mono)
{
    juce::MemoryOutputStream out;
    const auto dataBytes = (juce::uint32) (mono.size() * 4);
    out.write ("RIFF", 4);
    // The RIFF size leaves out its own eight bytes: 44 bytes of header less 8 is 36, plus the
    // samples.
    out.writeInt ((int) (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1); // integer PCM
    out.writeShort (1);
    out.writeInt ((int) rate);
    out.writeInt ((int) rate * 4);
    out.writeShort (4);
    out.writeShort (32);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    // Scaling is done in double because 2147483647 is not a float; as a float it would round up to
    // 2147483648, and a sample of 1.0 would overflow the integer.
    for (float s : mono)
        out.writeInt ((int) std::lround (std::clamp ((double) s, -1.0, 1.0) * 2147483647.0));
    return out.getMemoryBlock();
}

// A 16-bit WAV written by hand, with what the framework's writer never writes: a padding
// chunk of `padding` bytes after the samples, another sample size in the header (the samples
// stay 16-bit), or thousands of channels (each a copy of the samples).
juce::MemoryBlock handWav16 (double rate, const Samples& mono, std::uint32_t padding = 0, int headerBits = 16, int channels = 1)
{
    juce::MemoryOutputStream out;
    // The frame size follows the 16-bit samples really written, not headerBits, so a case with
    // another headerBits differs from a good file in that one field.
    const auto frameBytes = 2 * channels;
    const auto dataBytes = (juce::uint32) (mono.size() * (std::size_t) frameBytes);
    out.write ("RIFF", 4);
    // A padding chunk adds its own 8-byte id and size to the RIFF size as well as its body.
    out.writeInt ((int) (36 + dataBytes + (padding > 0 ? 8 + padding : 0)));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt ((int) rate);
    out.writeInt ((int) rate * frameBytes);
    out.writeShort ((short) frameBytes);
    out.writeShort ((short) headerBits);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    for (float s : mono)
        for (int c = 0; c < channels; ++c)
            out.writeShort ((short) std::lround (std::clamp ((double) s, -1.0, 1.0) * 32767.0));
    if (padding > 0)
    {
        out.write ("junk", 4);
        out.writeInt ((int) padding);
        out.writeRepeatedByte (0, padding);
    }
    return out.getMemoryBlock();
}

// The bytes up to `keep`: a file whose header promises more samples than it holds.
juce::MemoryBlock cutAt (const juce::MemoryBlock& bytes, std::size_t keep)
{
    // A keep beyond the end copies the whole block instead of reading past it.
    return juce::MemoryBlock (bytes.getData(), std::min (keep, bytes.getSize()));
}

// Where a chunk's four-letter id first appears in the bytes.
std::size_t chunkOffset (const juce::MemoryBlock& bytes, const char* id)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    // This is a plain byte search, not a walk from chunk to chunk, so the first match counts
    // wherever it stands. When nothing matches, the test is marked as failed and the caller
    // carries on with offset 0.
    for (std::size_t i = 0; i + 4 <= bytes.getSize(); ++i)
        if (std::memcmp (data + i, id, 4) == 0)
            return i;
    ADD_FAILURE() << "no " << id << " chunk";
    return 0;
}

// The fixed seed gives the same samples on each run. The envelope falls from 1 to about e^-4, or
// 0.018, whatever the length, so the last samples are still well above silence and the end of the
// response is not stripped as a silent tail.
Samples decayingNoise (int length, unsigned seed, float amplitude = 0.5f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-amplitude, amplitude);
    Samples h ((std::size_t) length);
    for (int i = 0; i < length; ++i)
        h[(std::size_t) i] = d (rng) * (float) std::exp (-4.0 * i / std::max (1, length));
    return h;
}

int secondsToSamples (double seconds, double rate)
{
    // Rounding keeps a product such as 0.2 * 44100 at 8820 even if floating point puts it a hair
    // below; a plain cast would then lose a sample.
    return (int) std::lround (seconds * rate);
}

CabIrBlock& preparedBlock (CabIrBlock& block, double rate = 48000.0, int maxBlock = 256, int channels = 2)
{
    // The tests hold the block's lock around prepare, around changes to the settings of a prepared
    // block and around applyPendingIr. They call loadIrFile and process without it.
    const std::lock_guard<std::mutex> held (block.lock);
    block.prepare (rate, maxBlock, channels);
    return block;
}

//==============================================================================
struct FileCase
{
    const char* name;
    // A function rather than the bytes themselves, so a large file is built only when its case
    // runs and not while the tests are registered.
    std::function<juce::MemoryBlock()> bytes;
    // When false, the fields below keep their defaults; the test returns before it reads them.
    bool accepted;
    double rate = 0.0;          // of an accepted file
    Samples left {};            // its first channel as written
    float tolerance = 0.0f;     // quantisation of that channel
};

const Samples& shortIr()
{
    // A static built on first use. The lambdas in fileCases run long after that function has
    // returned and may capture this by reference only because it lives until the program ends.
    static const Samples ir = decayingNoise (4800, 11);
    return ir;
}

const Samples& otherChannel()
{
    // The other seed makes the right channel differ from the left, so a block that stored the
    // wrong channel or a mix of both would miss the expected samples.
    static const Samples ir = decayingNoise (4800, 12);
    return ir;
}

// Builds the table for IrFiles: first the files that must load, with the samples expected back,
// then those that must be refused. The two groups meet at the limits, so a check that is off by
// one sample, one hertz or two bytes fails on one side or the other.
std::vector<FileCase> fileCases()
{
    const auto& ir = shortIr();
    const auto& right = otherChannel();
    std::vector<FileCase> cases;

    auto add = [&] (const char* name, Container container, double rate, int bits, bool stereo, float tolerance) {
        std::vector<Samples> data { ir };
        if (stereo)
            data.push_back (right);
        // The inner lambda copies what it needs because data is gone once add returns. The
        // expected samples are ir for stereo files too, since the block stores the first channel
        // only.
        cases.push_back ({ name, [=] { return writeAudio (container, rate, bits, data); }, true, rate, ir, tolerance });
    };

    // Tolerances follow the sample size. A 16-bit step is 1/32768, about 3.05e-5, just under the
    // 3.13e-5 allowed; a 24-bit step is about 1.2e-7 against 1e-6; float files must come back
    // exactly.
    add ("wav16_mono_48k", Container::wav, 48000.0, 16, false, 1.0f / 32000.0f);
    add ("wav24_stereo_44k1", Container::wav, 44100.0, 24, true, 1.0e-6f);
    add ("wav_float_mono_96k", Container::wav, 96000.0, 32, false, 0.0f);
    add ("wav_float_stereo_48k", Container::wav, 48000.0, 32, true, 0.0f);
    add ("aiff16_stereo_44k1", Container::aiff, 44100.0, 16, true, 1.0f / 32000.0f);
    add ("aiff24_mono_96k", Container::aiff, 96000.0, 24, false, 1.0e-6f);
    cases.push_back ({ "wav32_int_mono_48k", [&ir] { return intPcm32Wav (48000.0, ir); }, true, 48000.0, ir, 1.0e-8f });

    // A 24-bit stereo file of 2 s at 44.1 kHz; one of exactly 5 s is still taken.
    const auto twoSeconds = decayingNoise (88200, 13);
    cases.push_back ({ "wav24_stereo_2s",
                       [twoSeconds] { return writeAudio (Container::wav, 44100.0, 24, { twoSeconds, twoSeconds }); },
                       true, 44100.0, twoSeconds, 1.0e-6f });
    // 40000 samples, exactly the limit. The refused case wav_just_over_5s has 40001.
    const auto fiveSeconds = decayingNoise (secondsToSamples (5.0, 8000.0), 14);
    cases.push_back ({ "wav16_5s_at_8k",
                       [fiveSeconds] { return writeAudio (Container::wav, 8000.0, 16, { fiveSeconds }); },
                       true, 8000.0, fiveSeconds, 1.0f / 32000.0f });
    const auto aiffSecond = decayingNoise (96000, 15);
    cases.push_back ({ "aiff24_1s_96k", [aiffSecond] { return writeAudio (Container::aiff, 96000.0, 24, { aiffSecond }); },
                       true, 96000.0, aiffSecond, 1.0e-6f });

    // 5 s at the highest rates: 11.5 MB of 24-bit stereo at 384 kHz, 30.7 MB of float stereo
    // at 768 kHz. Their size follows from their format, so no flat limit may refuse them.
    const auto at384k = decayingNoise (secondsToSamples (5.0, 384000.0), 16);
    cases.push_back ({ "wav24_stereo_5s_384k",
                       [at384k] { return writeAudio (Container::wav, 384000.0, 24, { at384k, at384k }); },
                       true, 384000.0, at384k, 1.0e-6f });
    const auto at768k = decayingNoise (secondsToSamples (5.0, 768000.0), 17);
    cases.push_back ({ "wav_float_stereo_5s_768k",
                       [at768k] { return writeAudio (Container::wav, 768000.0, 32, { at768k, at768k }); },
                       true, 768000.0, at768k, 0.0f });

    // Beside the samples a file has room for headers and metadata: at 8 kHz mono 16-bit, 5 s
    // of samples and the allowance. A file of exactly that size is taken.
    const auto sizeBound = (std::size_t) (5 * 8000 * 2 + CabIrBlock::irMetadataAllowance);
    // The file is 44 bytes of header, 9600 bytes of samples, the padding chunk's 8-byte header and
    // the padding. Taking 52 and 9600 from the bound leaves the padding that makes the total equal
    // to it; two bytes more are refused further down.
    const auto paddingToBound = (std::uint32_t) (sizeBound - 52 - 2 * ir.size());
    cases.push_back ({ "wav16_at_its_size_bound",
                       [&ir, paddingToBound] { return handWav16 (8000.0, ir, paddingToBound); },
                       true, 8000.0, ir, 1.0f / 32000.0f });

    // Non-finite samples of a float file become silence instead of poisoning the level.
    Samples poisoned = ir;
    poisoned[10] = std::numeric_limits<float>::quiet_NaN();
    poisoned[20] = std::numeric_limits<float>::infinity();
    // The expected channel differs from the written one only at the two bad positions, which must
    // become exactly 0 while their neighbours stay untouched.
    Samples cleaned = poisoned;
    cleaned[10] = cleaned[20] = 0.0f;
    cases.push_back ({ "wav_float_with_nan", [poisoned] { return writeAudio (Container::wav, 48000.0, 32, { poisoned }); },
                       true, 48000.0, cleaned, 0.0f });

    auto refuse = [&] (const char* name, std::function<juce::MemoryBlock()> bytes) {
        cases.push_back ({ name, std::move (bytes), false });
    };

    refuse ("no_bytes", [] { return juce::MemoryBlock(); });
    refuse ("wav_without_samples", [] { return writeAudio (Container::wav, 48000.0, 16, { Samples {} }); });
    refuse ("wav_6s", [] { return writeAudio (Container::wav, 8000.0, 16, { Samples (48000, 0.1f) }); });
    refuse ("wav_just_over_5s", [] { return writeAudio (Container::wav, 8000.0, 16, { Samples (40001, 0.1f) }); });
    // One hertz under the limit; the cases above are accepted at exactly 8000 Hz.
    refuse ("rate_below_8k", [&ir] { return writeAudio (Container::wav, 7999.0, 16, { ir }); });
    refuse ("wav16_past_its_size_bound", [&ir, paddingToBound] { return handWav16 (8000.0, ir, paddingToBound + 2); });
    // A sample size the readers do not decode would read as silence.
    refuse ("wav_12_bit", [&ir] { return handWav16 (48000.0, ir, 0, 12); });
    // The readers move samples through a buffer of 5760 bytes and never get on with a wider
    // frame: 3000 channels of 16 bits would keep them reading for ever.
    refuse ("wav_frames_wider_than_the_readers_buffer", [] { return handWav16 (48000.0, Samples (10, 0.1f), 0, 16, 3000); });
    // The text begins with the letters RIFF, so looking at the first four bytes alone would not be
    // enough to refuse it.
    refuse ("text_named_wav", [] {
        const juce::String text ("RIFF is not enough: this is a note someone saved as cabinet.wav\n");
        return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
    });
    // A complete WAV header takes at least 44 bytes, so 30 bytes stop short of the first sample.
    refuse ("truncated_header", [&ir] {
        auto full = writeAudio (Container::wav, 48000.0, 16, { ir });
        return juce::MemoryBlock (full.getData(), 30);
    });
    // After the 12-byte FORM header and the 8-byte chunk header, the 18-byte COMM body ends at
    // byte 38 at the earliest, so 24 bytes cut it short.
    refuse ("truncated_aiff_header", [&ir] {
        auto full = writeAudio (Container::aiff, 48000.0, 16, { ir });
        return juce::MemoryBlock (full.getData(), 24);
    });
    // The readers would pad the missing samples with silence.
    refuse ("wav_cut_inside_its_samples", [&ir] {
        const auto full = writeAudio (Container::wav, 48000.0, 16, { ir });
        return cutAt (full, full.getSize() - 2);
    });
    refuse ("aiff_cut_inside_its_samples", [&ir] {
        const auto full = writeAudio (Container::aiff, 48000.0, 24, { ir, ir });
        // The SSND id, size, offset and block size take 16 bytes. The 3000 bytes kept after them
        // are 500 frames of 6 bytes, out of the 4800 that the header promises.
        return cutAt (full, chunkOffset (full, "SSND") + 16 + 3000);
    });
    // Headers made to break the framework's readers, refused before those see them: a chunk
    // declaring gigabytes the reader would allocate, channel counts beyond its layouts.
    refuse ("aiff_of_81_bytes_declaring_3_gb", [] {
        juce::MemoryOutputStream out;
        out.write ("FORM", 4);
        // The FORM size is the 81 bytes of the file less the 8 of this id and size, so the outer
        // length is right and only the INST size below lies.
        out.writeIntBigEndian (73);
        out.write ("AIFFCOMM", 8);
        out.writeIntBigEndian (18);
        out.writeShortBigEndian (1);
        out.writeIntBigEndian (1);
        out.writeShortBigEndian (16);
        const unsigned char rate48k[10] = { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 };
        out.write (rate48k, 10);
        out.write ("INST", 4);
        // About 3.17 GB as an unsigned size; the cast keeps the bits, since the stream writes
        // signed integers.
        out.writeIntBigEndian ((int) 0xbcfffff0u);
        out.write ("SSND", 4);
        out.writeIntBigEndian (10);
        out.writeRepeatedByte (0, 10);
        // Fills the file up to the 81 bytes that the FORM size stands for: 64 are written by now,
        // so 17 zeros follow.
        out.writeRepeatedByte (0, 81 - (int) out.getDataSize());
        return out.getMemoryBlock();
    });
    refuse ("wav_chunk_declaring_4_gb", [&ir] {
        // The 16 bytes of padding are there only to get a junk chunk. It is renamed to bext and
        // its size field, four bytes after the id, is overwritten, while the format and the
        // samples stay as they were.
        auto bytes = handWav16 (48000.0, ir, 16);
        std::memcpy (static_cast<char*> (bytes.getData()) + chunkOffset (bytes, "junk"), "bext", 4);
        const juce::uint32 huge = 0xfffffff0u;
        std::memcpy (static_cast<char*> (bytes.getData()) + chunkOffset (bytes, "bext") + 4, &huge, 4);
        return bytes;
    });
    // A frame is 400 bytes here and would fit the readers' buffer, so unlike the 3000-channel case
    // the channel count itself has to be the reason to refuse.
    refuse ("wav_200_channels", [] { return handWav16 (48000.0, Samples (10, 0.1f), 0, 16, 200); });
    refuse ("wav_rf64", [&ir] {
        auto bytes = handWav16 (48000.0, ir);
        std::memcpy (bytes.getData(), "RF64", 4);
        return bytes;
    });
    refuse ("wav_samples_before_format", [&ir] {
        const auto good = handWav16 (48000.0, ir);
        juce::MemoryOutputStream out;
        // Keeps the 12 bytes of RIFF id, size and WAVE, then writes the data chunk and after it
        // the format chunk. Total length and chunk sizes stay right; only the order is wrong.
        out.write (good.getData(), 12);
        const auto data = chunkOffset (good, "data");
        out.write (static_cast<const char*> (good.getData()) + data, good.getSize() - data);
        out.write (static_cast<const char*> (good.getData()) + 12, data - 12);
        return out.getMemoryBlock();
    });
    // Without its sound chunk the AIFF reader has nowhere to read the samples from.
    refuse ("aiff_without_sound_chunk", [&ir] {
        auto bytes = writeAudio (Container::aiff, 48000.0, 16, { ir });
        // Only the id changes. The chunk's size still fits, so a walk over the chunks reaches the
        // end of the file without meeting a sound chunk.
        std::memcpy (static_cast<char*> (bytes.getData()) + chunkOffset (bytes, "SSND"), "XXXX", 4);
        return bytes;
    });
    return cases;
}

class IrFiles : public ::testing::TestWithParam<FileCase>
{
};

TEST_P (IrFiles, AcceptsOrRefusesAsTheReaderChecksSay)
{
    const auto& c = GetParam();
    const auto bytes = c.bytes();

    // The reader check is tested on its own first, then through the block, so the two cannot
    // disagree about a file unnoticed.
    EXPECT_EQ (openIrReader (bytes.getData(), bytes.getSize()) != nullptr, c.accepted);

    CabIrBlock block;
    preparedBlock (block);

    // Something to keep: a refused file must leave it in place.
    const Samples previous (300, 0.25f);
    // No other file in the table has a rate of 32 kHz, so finding that rate afterwards shows that
    // the earlier IR was kept. Float samples make the exact comparison possible.
    const auto previousFile = writeAudio (Container::wav, 32000.0, 32, { previous });
    block.loadIrFile (previousFile.getData(), previousFile.getSize());
    ASSERT_EQ (block.storedIr(), previous);
    // Has to be a copy: a reference would follow the convolver's pending IR and compare it with
    // itself after the second load.
    const auto handedBefore = block.getConvolver().getPendingIr();

    block.loadIrFile (bytes.getData(), bytes.getSize());

    if (! c.accepted)
    {
        EXPECT_EQ (block.storedIr(), previous);
        EXPECT_EQ (block.storedRate(), 32000.0);
        EXPECT_EQ (block.getConvolver().getPendingIr(), handedBefore);
        return;
    }

    EXPECT_EQ (block.storedRate(), c.rate);
    ASSERT_EQ (block.storedIr().size(), c.left.size());
    float worst = 0.0f;
    for (std::size_t i = 0; i < c.left.size(); ++i)
        worst = std::max (worst, std::abs (block.storedIr()[i] - c.left[i]));
    EXPECT_LE (worst, c.tolerance);

    // Handed on at the stream's rate, finite, and at most 5 s long.
    const auto& handed = block.getConvolver().getPendingIr();
    ASSERT_FALSE (handed.empty());
    // Five seconds at the stream's 48 kHz are 240000 samples; the extra one leaves room for
    // rounding in the resampler.
    EXPECT_LE (handed.size(), (std::size_t) (5.0 * 48000.0) + 1);
    for (float s : handed)
        ASSERT_TRUE (std::isfinite (s));
    // Measured from the file's full length and rate, not from the handed samples, which may have
    // lost their silent ends.
    EXPECT_NEAR (block.irSeconds.load(), (double) c.left.size() / c.rate, 1.0e-6);
}

INSTANTIATE_TEST_SUITE_P (Cabinet, IrFiles, ::testing::ValuesIn (fileCases()),
                          [] (const auto& p) { return std::string (p.param.name); });

//==============================================================================
// A copy of the bytes whose pages inside the given ranges cannot be read: touching them ends
// the test process, so a refusal that returns shows those bytes were never looked at.
class GuardedBytes
{
public:
    // Maps whole pages, copies the file in and then takes away access to the given ranges. The
    // initialisers rely on the members' declaration order, since mapped is computed from page and
    // size.
    GuardedBytes (const juce::MemoryBlock& bytes, const std::vector<std::pair<std::size_t, std::size_t>>& unreadable)
        : page (pageSize()), size (bytes.getSize()), mapped ((size + page - 1) / page * page)
    {
       #if JUCE_WINDOWS
        void* p = VirtualAlloc (nullptr, mapped, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (p == nullptr)
            return;
       #else
        void* p = mmap (nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return;
       #endif
        data = static_cast<char*> (p);
        // The copy must come before the protection below, after which writing to those pages would
        // fault as well.
        std::memcpy (data, bytes.getData(), size);

        for (const auto& [from, to] : unreadable)
        {
            // Rounds inward so that only pages lying wholly inside a range are closed and the
            // header bytes beside it stay readable. With 4096-byte pages, the range 44 to 96044
            // closes 4096 to 94208, which adds 90112 to guarded.
            const auto first = (from + page - 1) / page * page, last = to / page * page;
            // Only pages whose protection succeeded are counted, so the test can tell a real guard
            // from one the system declined.
            if (last > first && protect (data + first, last - first))
                guarded += last - first;
        }
    }

    ~GuardedBytes()
    {
        // Null when the mapping failed in the constructor; there is nothing to release then.
        if (data == nullptr)
            return;
       #if JUCE_WINDOWS
        // MEM_RELEASE demands a size of 0 and frees the whole reservation, whereas munmap needs
        // the full mapped length.
        VirtualFree (data, 0, MEM_RELEASE);
       #else
        munmap (data, mapped);
       #endif
    }

    // A copy would release the same pages a second time.
    GuardedBytes (const GuardedBytes&) = delete;
    GuardedBytes& operator= (const GuardedBytes&) = delete;

    char* data = nullptr;
    const std::size_t page, size, mapped;
    std::size_t guarded = 0;

private:
    static std::size_t pageSize()
    {
       #if JUCE_WINDOWS
        SYSTEM_INFO info;
        GetSystemInfo (&info);
        return (std::size_t) info.dwPageSize;
       #else
        return (std::size_t) sysconf (_SC_PAGESIZE);
       #endif
    }

    static bool protect (char* from, std::size_t bytes)
    {
       #if JUCE_WINDOWS
        DWORD previous = 0;
        return VirtualProtect (from, bytes, PAGE_NOACCESS, &previous) != 0;
       #else
        return mprotect (from, bytes, PROT_NONE) == 0;
       #endif
    }
};

struct HeaderRefusal
{
    const char* name;
    juce::MemoryBlock bytes;
    // Each pair is a start and an end, the end not included.
    std::vector<std::pair<std::size_t, std::size_t>> samples; // byte ranges holding no header
};

std::vector<HeaderRefusal> headerRefusals()
{
    // 6 s at 8 kHz: every sample byte is there, only the length is wrong.
    const Samples sixSeconds (48000, 0.1f);
    // Two seconds of samples behind a 20 MB padding chunk, far more than the format needs.
    const Samples twoSeconds (16000, 0.1f);
    const std::uint32_t padding = 20u * 1000u * 1000u;
    // The padding body starts after the 44-byte header, 32000 bytes of samples and the chunk's own
    // 8-byte header, at 32052. That small header lies outside both ranges because a walk over the
    // chunks may need to read it.
    const std::size_t paddingBody = 44 + 2 * twoSeconds.size() + 8;

    return {
        { "wav_6s", handWav16 (8000.0, sixSeconds), { { 44, 44 + 2 * sixSeconds.size() } } },
        { "wav_far_larger_than_its_format", handWav16 (8000.0, twoSeconds, padding),
          { { 44, 44 + 2 * twoSeconds.size() }, { paddingBody, paddingBody + padding } } },
    };
}

TEST (CabIrBlock, FilesRefusedByTheirHeaderAreNotReadFurther)
{
    for (const auto& c : headerRefusals())
    {
        SCOPED_TRACE (c.name);
        const GuardedBytes bytes (c.bytes, c.samples);
        ASSERT_NE (bytes.data, nullptr);
        // A refusal proves something only if most of the file was really closed, so at least half
        // of it must be unreadable.
        ASSERT_GE (bytes.guarded, c.bytes.getSize() / 2);

        EXPECT_EQ (openIrReader (bytes.data, bytes.size), nullptr);

        CabIrBlock block;
        preparedBlock (block);
        block.loadIrFile (bytes.data, bytes.size);
        // A block that has only been prepared holds no IR, so this shows that the refused file
        // left nothing behind.
        EXPECT_FALSE (block.holdsIr());
    }
}

//==============================================================================
class TemporaryFolder
{
public:
    // Picking a name that does not exist yet keeps test runs apart, and means the recursive delete
    // in the destructor removes only what this object created.
    TemporaryFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qd-cab-irs", ""))
    {
        folder.createDirectory();
    }
    ~TemporaryFolder() { folder.deleteRecursively(); }

    const juce::File folder;
};

TEST (IrFileByteBound, ComesFromTheHeaderOfAFileOnDisk)
{
    const TemporaryFolder temp;
    const auto& ir = shortIr();
    // Five seconds of 16-bit mono at 8 kHz are 80000 bytes, plus the metadata allowance. The bound
    // comes from the format, not from the 4800 samples that the file holds.
    const auto sizeBound = (std::uint64_t) (5 * 8000 * 2 + CabIrBlock::irMetadataAllowance);

    struct Case
    {
        const char* file;
        juce::MemoryBlock bytes;
        // Zero stands for a file with no recognised header, and for one that does not exist.
        std::uint64_t bound;
    };
    const std::vector<Case> cases {
        { "short.wav", handWav16 (8000.0, ir), sizeBound },
        // By content: an AIFF file under a WAV name, 24-bit stereo at 384 kHz.
        { "named-wrongly.wav", writeAudio (Container::aiff, 384000.0, 24, { ir, ir }),
          (std::uint64_t) 5 * 384000 * 2 * 3 + CabIrBlock::irMetadataAllowance },
        { "text.wav", juce::MemoryBlock ("not a sound file", 16), 0 },
        { "missing.wav", {}, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto file = temp.folder.getChildFile (c.file);
        // The missing file has no bytes and is never written, so irFileByteBound meets a path with
        // nothing behind it.
        if (c.bytes.getSize() > 0)
        {
            ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        }
        EXPECT_EQ (irFileByteBound (file), c.bound);
    }
}

//==============================================================================
// The weighted mean power of an IR's spectrum over the first second, measured with the
// framework's FFT, as a listener's weighting would see it.
double weightedLevelDb (const Samples& ir, double rate, bool bass)
{
    const auto length = std::min<std::size_t> (ir.size(), (std::size_t) rate);
    // The transform has at least twice as many points as there are samples; the rest stays zero.
    // 9600 samples need 19200 points, so the order rises to 15, or 32768 points.
    int order = 8;
    while (((std::size_t) 1 << order) < 2 * length)
        ++order;
    const int n = 1 << order;

    // The transform works in place and leaves pairs of real and imaginary parts, which is why the
    // buffer has two floats per point.
    std::vector<float> data ((std::size_t) (2 * n), 0.0f);
    std::copy (ir.begin(), ir.begin() + (std::ptrdiff_t) length, data.begin());
    juce::dsp::FFT fft (order);
    fft.performRealOnlyForwardTransform (data.data(), true);

    double weighted = 0.0, weights = 0.0;
    // Bin 0 is left out because the bass weight divides by the frequency. The bass sum also stops
    // one bin before half the sample rate, while the guitar sum includes that bin.
    for (int k = 1; k <= (bass ? n / 2 - 1 : n / 2); ++k)
    {
        const double f = k * rate / n;
        // The bass weight favours the band between 40 and 120 Hz, and at either edge it is about
        // 0.49. The guitar weight falls with rising frequency and is one half at 2 kHz.
        const double w = bass ? 1.0 / ((1.0 + std::pow (40.0 / f, 4.0)) * (1.0 + std::pow (f / 120.0, 4.0)))
                              : 1.0 / (1.0 + (f / 2000.0) * (f / 2000.0));
        const double re = data[(std::size_t) (2 * k)], im = data[(std::size_t) (2 * k + 1)];
        weighted += w * (re * re + im * im);
        weights += w;
    }
    // Dividing by the summed weights makes this a mean, so a flat spectrum of magnitude 1 reads 0
    // dB under either weighting, and a single sample of 0.2 reads about -14 dB.
    return 10.0 * std::log10 (weighted / weights);
}

struct LevelCase
{
    const char* name;
    double fileRate;
    bool bass;
};

constexpr LevelCase levelCases[] = {
    { "bass_44k1_at_48k", 44100.0, true },
    { "bass_48k_at_48k", 48000.0, true },
    { "bass_96k_at_48k", 96000.0, true },
    { "guitar_44k1_at_48k", 44100.0, false },
    { "guitar_96k_at_48k", 96000.0, false },
};

class WeightedLevel : public ::testing::TestWithParam<LevelCase>
{
};

TEST_P (WeightedLevel, IsZeroDbAtTheStreamRate)
{
    const auto& c = GetParam();
    CabIrBlock block;
    preparedBlock (block);
    {
        const std::lock_guard<std::mutex> held (block.lock);
        // Set before the file is loaded, because the level gain is part of what loadIrFile hands
        // to the convolver.
        block.settings.daviWeighting = c.bass;
    }

    // A cabinet-like response: 0.2 s of decaying noise, far from 0 dB to begin with.
    const auto ir = decayingNoise (secondsToSamples (0.2, c.fileRate), 21, 0.5f);
    // Shows that the raw response is more than 6 dB off, so the 0 dB found at the end is the
    // block's own doing.
    ASSERT_GT (std::abs (weightedLevelDb (ir, c.fileRate, c.bass)), 6.0);

    const auto file = writeAudio (Container::wav, c.fileRate, 32, { ir });
    block.loadIrFile (file.getData(), file.getSize());

    const auto& handed = block.getConvolver().getPendingIr();
    if (c.fileRate != 48000.0)
    {
        EXPECT_NEAR ((double) handed.size(), 0.2 * 48000.0, 48.0) << "resampled to the stream's rate";
    }
    // Measured on the handed samples at the stream's rate, so an error in level brought in by
    // resampling would show here too.
    EXPECT_NEAR (weightedLevelDb (handed, 48000.0, c.bass), 0.0, 0.2);
}

INSTANTIATE_TEST_SUITE_P (Cabinet, WeightedLevel, ::testing::ValuesIn (levelCases),
                          [] (const auto& p) { return std::string (p.param.name); });

TEST (CabIrBlock, FlatIrResampledFrom44k1PlaysABassSineAtUnity)
{
    CabIrBlock block;
    preparedBlock (block, 48000.0, 480, 1);
    {
        const std::lock_guard<std::mutex> held (block.lock);
        block.settings.daviWeighting = true;
    }
    Samples impulse (2205, 0.0f);
    // One sample has the same magnitude at all frequencies, so bringing it to 0 dB takes a gain of
    // 5 under either weighting.
    impulse[100] = 0.2f; // flat spectrum, 14 dB down
    const auto file = writeAudio (Container::wav, 44100.0, 32, { impulse });
    block.loadIrFile (file.getData(), file.getSize());

    // After the 50 ms fade-in, an 80 Hz sine comes out at its own level.
    Samples x (480);
    double peak = 0.0;
    for (int b = 0; b < 40; ++b)
    {
        // The phase counts samples across blocks, so the sine has no jump at a block boundary that
        // could raise the peak.
        for (int i = 0; i < 480; ++i)
            x[(std::size_t) i] = (float) std::sin (2.0 * std::numbers::pi * 80.0 * (b * 480 + i) / 48000.0);
        float* io[] = { x.data() };
        block.process (io, 1, 480, true);
        // Blocks are 10 ms long, so measuring starts at 200 ms, well past the fade-in. The 9600
        // samples that remain are 16 full periods of 600 samples.
        if (b >= 20)
            for (float s : x)
                peak = std::max (peak, (double) std::abs (s));
    }
    EXPECT_NEAR (20.0 * std::log10 (peak), 0.0, 0.1);
}

TEST (CabIrBlock, QuietIrIsRaisedByThirtyDbAtMost)
{
    CabIrBlock block;
    preparedBlock (block);
    Samples quiet (480, 0.0f);
    quiet[0] = 0.001f; // -60 dB, flat
    const auto file = writeAudio (Container::wav, 48000.0, 32, { quiet });
    block.loadIrFile (file.getData(), file.getSize());

    const auto& handed = block.getConvolver().getPendingIr();
    // The 479 zeros after the impulse are stripped as a silent tail.
    ASSERT_EQ (handed.size(), 1u);
    // Reaching 0 dB would take 60 dB. The cap of 30 dB is a factor of 10^1.5, about 31.6, so the
    // sample ends near 0.0316.
    EXPECT_NEAR (handed[0], 0.001f * std::pow (10.0f, 1.5f), 1.0e-6f);
}

//==============================================================================
TEST (CabIrBlock, StripsPreDelayAndSilentTail)
{
    CabIrBlock block;
    preparedBlock (block);
    Samples ir (400, 0.0f);
    ir[100] = 0.5f;
    ir[101] = -0.25f;
    ir[150] = 0.00002f; // below the floor once normalised (the gain is 4)
    const auto file = writeAudio (Container::wav, 48000.0, 32, { ir });
    block.loadIrFile (file.getData(), file.getSize());

    const auto& handed = block.getConvolver().getPendingIr();
    // Only the samples at 100 and 101 are left: the hundred zeros before them go, and so does
    // everything after them, the faint sample at 150 included.
    ASSERT_EQ (handed.size(), 2u);
    EXPECT_GT (handed[0], 0.0f);
    // The ratio is compared because the level gain scales both samples alike: -0.25 / 0.5 is -0.5
    // whatever the gain.
    EXPECT_FLOAT_EQ (handed[1] / handed[0], -0.5f);
}

TEST (CabIrBlock, AllSilentIrBecomesOneSilentSample)
{
    CabIrBlock block;
    preparedBlock (block);
    block.clearIr();
    // Clearing hands over a single zero sample rather than an empty IR, and the block counts that
    // as holding one.
    EXPECT_EQ (block.getConvolver().getPendingIr(), Samples (1, 0.0f));
    EXPECT_TRUE (block.holdsIr());
}

TEST (CabIrBlock, RateWithinOnePartPerMillionIsNotResampled)
{
    const auto ir = decayingNoise (1000, 31);
    const auto file = writeAudio (Container::wav, 48000.0, 32, { ir });

    // 48000.04 is about 0.83 parts per million above the file's rate and stays inside the
    // tolerance; 48100 is about 2083 above it and needs resampling.
    for (const double stream : { 48000.04, 48100.0 })
    {
        SCOPED_TRACE (stream);
        CabIrBlock block;
        preparedBlock (block, stream);
        block.loadIrFile (file.getData(), file.getSize());
        const auto& handed = block.getConvolver().getPendingIr();
        if (stream < 48001.0)
        {
            // Same samples, only scaled by the level gain.
            ASSERT_EQ (handed.size(), ir.size());
            // The gain is not known here, so it is taken from the first sample. That works because
            // no leading sample was stripped, which the equal sizes confirm.
            const float g = handed[0] / ir[0];
            for (std::size_t i = 0; i < ir.size(); ++i)
                ASSERT_NEAR (handed[i], g * ir[i], 1.0e-6f);
        }
        else
        {
            EXPECT_NEAR ((double) handed.size(), 1000.0 * 48100.0 / 48000.0, 3.0);
        }
    }
}

//==============================================================================
struct TrimCase
{
    const char* name;
    float trim;
    int length;
    int kept;
    // Number of samples expected below full level at the end of the kept part.
    int fade;
};

// The kept length is the fraction of the original, but at least 64 samples. The fade is a quarter
// of it, capped at 192: 2000 / 4 would be 500, so 192 applies. Where nothing is cut there is no
// fade, as in the 40-sample response that is already under the floor.
constexpr TrimCase trimCases[] = {
    { "half_of_1000", 0.5f, 1000, 500, 125 },   // min (192, 500 / 4)
    { "tenth_of_20000", 0.1f, 20000, 2000, 192 }, // 4 ms at 48 kHz
    { "floor_of_64", 0.001f, 1000, 64, 16 },
    { "short_ir_untouched", 0.001f, 40, 40, 0 },
    { "full_length", 1.0f, 1000, 1000, 0 },
};

class Trim : public ::testing::TestWithParam<TrimCase>
{
};

TEST_P (Trim, KeepsTheFractionAndFadesToZero)
{
    const auto& c = GetParam();
    CabIrBlock block;
    block.settings.trimOn = true;
    block.settings.trim = c.trim;

    // With all samples at 1, a value below 1 can only come from the fade, so counting those values
    // gives its length. The fade must therefore drop below 1 on its very first sample.
    Samples ir ((std::size_t) c.length, 1.0f);
    // shapeIr works on the passed samples with the block's settings and a rate, so the block needs
    // no prepare here.
    block.shapeIr (ir, 48000.0);
    ASSERT_EQ ((int) ir.size(), c.kept);

    int faded = 0;
    for (std::size_t i = 0; i < ir.size(); ++i)
    {
        if (ir[i] < 1.0f)
            ++faded;
        // The curve may never rise again, or the cut end would have a bump.
        if (i > 0)
        {
            ASSERT_LE (ir[i], ir[i - 1]);
        }
    }
    EXPECT_EQ (faded, c.fade);
    if (c.fade > 0)
    {
        EXPECT_EQ (ir.back(), 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (Cabinet, Trim, ::testing::ValuesIn (trimCases),
                          [] (const auto& p) { return std::string (p.param.name); });

TEST (CabIrBlock, FiltersAndPolarityShapeTheResponse)
{
    const double rate = 48000.0;
    Samples impulse (8192, 0.0f);
    impulse[0] = 1.0f;

    // Sums the transform at one chosen frequency, which need not fall on an FFT bin. For a
    // filtered unit impulse the result is the filters' gain there in dB.
    auto magnitudeAt = [rate] (const Samples& h, double hz) {
        std::complex<double> x {};
        for (std::size_t i = 0; i < h.size(); ++i)
            x += (double) h[i] * std::polar (1.0, -2.0 * std::numbers::pi * hz * (double) i / rate);
        return 20.0 * std::log10 (std::abs (x));
    };

    CabIrBlock block;
    block.settings.hpfOn = true;
    block.settings.hpfHz = 200.0f;
    block.settings.hpfSlope = 24;
    block.settings.lpfOn = true;
    block.settings.lpfHz = 4000.0f;
    block.settings.lpfSlope = 12;
    block.settings.invert = true;

    auto h = impulse;
    block.shapeIr (h, rate);
    // The magnitudes below cannot show polarity, so the sign of the first sample is checked
    // separately.
    EXPECT_LT (h[0], 0.0f) << "polarity inverted";
    EXPECT_LT (magnitudeAt (h, 50.0), -40.0);   // two octaves below at 24 dB/oct
    // 1 kHz lies more than two octaves above the high-pass and two below the low-pass, so both
    // should leave it almost unchanged.
    EXPECT_NEAR (magnitudeAt (h, 1000.0), 0.0, 0.5);
    EXPECT_LT (magnitudeAt (h, 16000.0), -20.0); // two octaves above at 12 dB/oct
}

//==============================================================================
void loadNoiseIr (CabIrBlock& block, int length, unsigned seed)
{
    const auto file = writeAudio (Container::wav, 48000.0, 32, { decayingNoise (length, seed) });
    block.loadIrFile (file.getData(), file.getSize());
}

TEST (CabIrBlock, SwitchedOffStageDrainsThenIdlesUntilANewIrArrives)
{
    constexpr int n = 256;
    CabIrBlock block;
    preparedBlock (block, 48000.0, n, 2);
    loadNoiseIr (block, 4800, 41);

    // The channels have opposite signs and stay far from overflow, so no flush gets in the way of
    // the drain.
    Samples left (n, 0.1f), right (n, -0.1f);
    float* io[] = { left.data(), right.data() };
    for (int b = 0; b < 20; ++b)
        block.process (io, 2, n, true);
    ASSERT_FALSE (block.isIdle());

    // 240000 samples for the longest IR plus 4097 make 244097. In blocks of 256 that takes 953.5
    // calls, rounded up to 954.
    const int drain = (int) std::ceil (48000.0 * 5.0) + 4097;
    int calls = 0;
    {
        const qdtest::AllocationScope scope;
        // The limit of 10000 calls turns a stage that never goes idle into a failure instead of an
        // endless loop.
        while (! block.isIdle() && calls < 10000)
        {
            block.idleTail (n);
            ++calls;
        }
        EXPECT_EQ (scope.count(), 0);
    }
    EXPECT_EQ (calls, (drain + n - 1) / n);

    // Idle: nothing runs, and a tick with nothing to stage does not wake it.
    block.idleTail (n);
    EXPECT_TRUE (block.isIdle());
    {
        // applyPendingIr runs under the lock; with no new IR waiting it must not start another
        // drain.
        const std::lock_guard<std::mutex> held (block.lock);
        block.applyPendingIr();
    }
    block.idleTail (n);
    EXPECT_TRUE (block.isIdle());

    // A new IR wakes it for as long as its swap takes.
    loadNoiseIr (block, 4800, 42);
    block.idleTail (n);
    EXPECT_FALSE (block.isIdle());
    // The call above has already used up one block of the new drain, so the remainder is the full
    // tail less n.
    EXPECT_EQ (block.samplesLeftToDrain(), block.tailLength() - n);
    // 2400 samples are 50 ms at 48 kHz; the tail must cover that swap time, one block and one
    // sample more.
    EXPECT_GE (block.tailLength(), n + 2400 + 1);

    // Starts at 1 because the call that woke the stage counts towards the same drain.
    calls = 1;
    while (! block.isIdle() && calls < 10000)
    {
        block.idleTail (n);
        ++calls;
    }
    EXPECT_EQ (calls, (block.tailLength() + n - 1) / n);
}

TEST (CabIrBlock, BlowUpSilencesAndFlushesTheWholeHistory)
{
    constexpr int n = 128;
    CabIrBlock block;
    preparedBlock (block, 48000.0, n, 1);

    // A thousand equal taps: the level gain stays well above what a 3e38 input survives.
    const auto file = writeAudio (Container::wav, 48000.0, 32, { Samples (1000, 0.5f) });
    block.loadIrFile (file.getData(), file.getSize());

    Samples x (n);
    float* io[] = { x.data() };
    // 40 blocks of 128 are 5120 samples, more than the 2400 of the fade-in and the 1000 taps, so
    // the history is full and the IR is at full level before the blow-up.
    for (int b = 0; b < 40; ++b)
    {
        std::fill (x.begin(), x.end(), 0.01f);
        block.process (io, 1, n, true);
    }

    // Finite, but close to the float maximum of about 3.4e38, so the sum over the taps overflows
    // inside the convolver.
    std::fill (x.begin(), x.end(), 3.0e38f);
    block.process (io, 1, n, true);
    // The block that blew up is replaced entirely by zeros, including samples computed before the
    // overflow.
    for (float s : x)
        ASSERT_EQ (s, 0.0f);

    // One block, the 1000 samples of the IR and one more make 1129, so that each sample which
    // could still touch the bad input is pushed out. In blocks of 128 that takes 9 silent blocks.
    const int expected = n + (int) std::nearbyint ((double) block.irSeconds.load() * 48000.0) + 1;
    EXPECT_EQ (block.samplesLeftToFlush(), expected);

    int silentBlocks = 0;
    while (block.samplesLeftToFlush() > 0 && silentBlocks < 100)
    {
        // Refilled on each pass because process overwrites the buffer in place. Zeros at the
        // output then come from the flush and not from a silent input.
        std::fill (x.begin(), x.end(), 0.25f);
        block.process (io, 1, n, true);
        for (float s : x)
            ASSERT_EQ (s, 0.0f);
        ++silentBlocks;
    }
    EXPECT_EQ (silentBlocks, (expected + n - 1) / n);

    // Playing again, with nothing of the blow-up left in the history.
    for (int b = 0; b < 20; ++b)
    {
        std::fill (x.begin(), x.end(), 0.01f);
        block.process (io, 1, n, true);
        for (float s : x)
            ASSERT_TRUE (std::isfinite (s));
    }
    // Finite samples alone would also pass if the stage had stayed silent, so the last block must
    // carry sound again.
    EXPECT_GT (std::abs (x[0]), 0.0f);
}

TEST (CabIrBlock, NonFiniteInputIsTreatedAsSilence)
{
    constexpr int n = 64;
    CabIrBlock block;
    preparedBlock (block, 48000.0, n, 2);
    loadNoiseIr (block, 480, 51);

    Samples left (n, std::numeric_limits<float>::quiet_NaN()), right (n, std::numeric_limits<float>::infinity());
    float* io[] = { left.data(), right.data() };
    // The bad values have to be replaced before they reach the convolver. Once inside its history
    // they would spoil the following blocks as well.
    block.process (io, 2, n, true);
    for (int i = 0; i < n; ++i)
    {
        EXPECT_EQ (left[(std::size_t) i], 0.0f);
        EXPECT_EQ (right[(std::size_t) i], 0.0f);
    }
    // Unlike the huge finite input of the previous test, this does not count as a blow-up, so no
    // flush starts and later blocks are not muted.
    EXPECT_EQ (block.samplesLeftToFlush(), 0);
}
} // namespace
} // namespace vantrellamp
