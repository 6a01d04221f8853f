/*
 * Plays audio through one neural model per channel, for one or two channels, and converts the rate
 * around the model when the host does not run at the model's. buildNamEngine loads a capture,
 * constructs the engine and prepares it; process refuses to play until prepare has succeeded. Each
 * block passes through processChannel and then the gain, which glides when its flag changes. A
 * channel that stops being fed keeps receiving silence until its tail has run out, and flush runs
 * that remainder at once. The channels share one gain state and one scratch buffer.
 */
#include "player/NamEngine.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vantrellamp
{
namespace
{
constexpr double referenceRate = 48000.0;
constexpr double rateTolerance = 0.5;  // Hz a capture or host may be off 48 kHz and still run unconverted
constexpr double largestBlock = 1073741815.0; // so that twice a block plus 16 still fits an int
// Keeps the tail, computed in double, within a 32-bit integer.
constexpr double longestTail = 2147483646.0;
constexpr double gainGlideSeconds = 0.01; // a change of the stage's gain flag glides this long

bool isMono (const nam::DSP& model)
{
    return model.numInputChannels() == 1 && model.numOutputChannels() == 1;
}

// Multiplying by 0.05 divides by 20, so 20 dB gives 10 and 6 dB about 2.
float gainFromDb (double db)
{
    // Single precision, as the gain is applied.
    return std::pow (10.0f, static_cast<float> (db * 0.05));
}
} // namespace

NamEngine::NamEngine (ModelHolder builtModels, double gainDb, const CaptureInfo& info, CaptureBytes bytes,
                      const std::uint8_t* data, std::size_t size)
    : models (std::move (builtModels))
{
    if (models[0] == nullptr)
        throw std::invalid_argument ("a capture engine needs its first model");

    // The capture's bytes are held only while the second model is missing, so that prepare can
    // build it on demand. captureData is a bare pointer and relies on captureBytes to keep its
    // memory alive.
    if (models[1] == nullptr && data != nullptr)
    {
        captureBytes = std::move (bytes);
        captureData = data;
        captureSize = size;
    }

    rateOfModel = models[0]->expectedSampleRate();
    // The longer of the two figures counts, as it sets how much silence the tail must feed.
    settle = std::max (info.receptiveField, (std::int32_t) models[0]->prewarmSamples());
    if (models[0]->hasLoudness())
    {
        loudnessDb = models[0]->loudness();
        loudnessKnown = true;
        // A capture 6 dB louder than the normalised level, with gainDb 0, is scaled by about 0.5.
        // Without a known loudness only gainDb applies.
        outputGain = gainFromDb ((normalisedLoudnessDb - loudnessDb) + gainDb);
    }
    else
        outputGain = gainFromDb (gainDb);

    extraTail = info.extraTail;
    lstm = info.isLstm;
    captureIdentity = info.identity;
}

NamEngine::~NamEngine() = default;

bool NamEngine::isPreparedFor (double rate, int block, int channelCount) const noexcept
{
    // The rate must match exactly, while more models than channels are fine. prepare stores a
    // block of at least 1, so after it a request for block 0 does not match.
    return preparedRate == rate && preparedBlock == block && modelCount() >= channelCount;
}

void NamEngine::setModelFlag (bool on)
{
    for (auto& model : models)
        if (model != nullptr)
            model->setPrewarmOnReset (on);
}

bool NamEngine::prepare (double rate, int block, int channelCount)
{
    // Cleared first, so that whichever way preparation fails, process and flush refuse to run.
    ready = false;
    try
    {
        if (channelCount >= 2 && models[1] == nullptr)
        {
            if (captureData == nullptr)
                return false;
            ModelHolder second;
            CaptureInfo ignored;
            if (loadCapture (captureData, captureSize, 1, second, ignored) != 1 || second[0] == nullptr || ! isMono (*second[0]))
                return false;
            // The late model takes over the first one's prewarm setting so both are reset the same
            // way below. The bytes are released only after it is in place; a failed attempt leaves
            // them for another prepare.
            second[0]->setPrewarmOnReset (models[0]->prewarmOnReset());
            models[1] = std::move (second[0]);
            captureBytes.reset();
            captureData = nullptr;
            captureSize = 0;
        }

        preparedRate = rate;
        preparedBlock = std::max (block, 1);
        // Has to come before the resets, which need the model rate and block size it works out,
        // and before priming, which uses the buffers it allocates.
        if (! setupResampling (rateOfModel))
            return false;

        for (auto& model : models)
            if (model != nullptr)
                model->Reset (modelRunRate, modelBlock);

        // A model that did not prewarm during its reset is primed by one silent block.
        auto& prime = channels[0];
        // Both models can borrow channel 0's buffers, because the primed output is thrown away.
        for (auto& model : models)
            if (model != nullptr && (model->prewarmSamples() == 0 || ! model->prewarmOnReset()))
            {
                std::fill (prime.modelIn.begin(), prime.modelIn.end(), 0.0f);
                const float* in[] = { prime.modelIn.data() };
                float* out[] = { prime.modelOut.data() };
                model->process (in, out, modelBlock);
            }
    }
    catch (...)
    {
        return false;
    }

    // flush does nothing while ready is false, so the flag is set before the call.
    ready = true;
    flush();
    return true;
}

bool NamEngine::setupResampling (double m)
{
    if (! (m > 0.0))
        m = referenceRate;
    // Only captures near 48 kHz get this far; a host rate that is not a finite positive
    // number has no meaningful conversion (or latency) at all.
    if (! std::isfinite (m) || ! std::isfinite (preparedRate) || ! (preparedRate > 0.0))
        return false;

    resampling = std::abs (preparedRate - m) > rateTolerance;
    // In host samples: at 96 kHz with a 48 kHz model 64 + 32 = 96, at 44.1 kHz 29.4 + 32 rounds to
    // 61.
    latencySamples = resampling ? (std::int32_t) std::lround (preparedRate * 32.0 / m + 32.0) : 0;
    modelRunRate = m;

    // A host block of 512 at 44.1 kHz becomes 557.3 model samples, rounded up to 558, plus 16 of
    // headroom: 574. Without conversion it is 528.
    const double inner = resampling ? std::ceil ((double) preparedBlock * m / preparedRate) + 16.0 : (double) preparedBlock + 16.0;
    // The negated range test also rejects NaN, and it runs before the cast because an out-of-range
    // double must not be converted to an integer.
    if (! (inner >= 1.0 && inner <= largestBlock) || (double) preparedBlock > largestBlock)
        return false;
    modelBlock = (std::int32_t) inner;

    for (auto& channel : channels)
    {
        channel.up.design (preparedRate, m, 2 * preparedBlock + 16);
        channel.down.design (m, preparedRate, 2 * modelBlock + 16);
        channel.modelIn.assign ((std::size_t) modelBlock, 0.0f);
        channel.modelOut.assign ((std::size_t) modelBlock, 0.0f);
    }

    // Counted in model samples and converted to host samples at the end. A settle of 8000 with no
    // extra tail at a 96 kHz host gives 2 x (8000 + 64) + 64 = 16192. An LSTM gets at least half a
    // second.
    double t = settle;
    if (lstm)
        t = std::max (t, m * 0.5);
    t += extraTail;
    if (resampling)
        t = std::ceil (preparedRate / m * (t + 64.0)) + 64.0;
    tail = t >= 1.0 ? (std::int32_t) std::min (t, longestTail) : 0;

    // A channel that still rings owes the full tail under the new settings; a quiet one owes
    // nothing.
    for (std::size_t c = 0; c < 2; ++c)
        remaining[c] = ringing[c] ? tail : 0;
    scratch.assign ((std::size_t) preparedBlock, 0.0f);
    return true;
}

void NamEngine::aimGain (float target) noexcept
{
    // A negative level marks an engine that has not played yet.
    if (gainNow < 0.0f)
    {
        gainNow = gainGoal = target; // the first block an engine plays starts at its level
        return;
    }
    if (target == gainGoal)
        return;
    gainGoal = target;
    // 480 samples at 48 kHz; the minimum of 1 keeps the division below valid at very low rates.
    // The step starts from the present level, so a change of mind in mid-glide does not jump.
    glideLeft = std::max (1, (int) std::lround (gainGlideSeconds * preparedRate));
    glideStep = (gainGoal - gainNow) / (float) glideLeft;
}

// Leaves the glide state alone, so that both channels of a chunk get the same ramp; advanceGain
// moves it on once afterwards.
void NamEngine::applyGain (float* buffer, int k) const noexcept
{
    if (glideLeft == 0)
    {
        if (gainNow != 1.0f)
            for (int i = 0; i < k; ++i)
                buffer[i] *= gainNow;
        return;
    }
    // With 480 samples left and a block of 512, 480 are ramped and the last 32 get the goal. The i
    // + 1 makes the ramp's final sample land on the goal.
    const int gliding = std::min (k, glideLeft);
    for (int i = 0; i < gliding; ++i)
        buffer[i] *= gainNow + glideStep * (float) (i + 1);
    for (int i = gliding; i < k; ++i)
        buffer[i] *= gainGoal;
}

void NamEngine::advanceGain (int k) noexcept
{
    if (glideLeft == 0)
        return;
    if (k >= glideLeft)
    {
        // Set to the goal outright, so that rounding in the steps does not linger in the level.
        gainNow = gainGoal;
        glideLeft = 0;
        return;
    }
    gainNow += glideStep * (float) k;
    glideLeft -= k;
}

// Replaces buffer with the processed signal. k must not exceed preparedBlock, for which the model
// buffers are sized.
void NamEngine::processChannel (Channel& channel, nam::DSP& model, float* buffer, int k) noexcept
{
    const float* in[] = { channel.modelIn.data() };
    float* out[] = { channel.modelOut.data() };

    if (! resampling)
    {
        std::copy_n (buffer, k, channel.modelIn.data());
        model.process (in, out, k);
        std::copy_n (channel.modelOut.data(), k, buffer);
        return;
    }

    channel.up.push (buffer, k);
    // The converter may have nothing ready yet; the model is then skipped for this round.
    const int j = channel.up.pull (channel.modelIn.data(), modelBlock);
    if (j > 0)
    {
        model.process (in, out, j);
        channel.down.push (channel.modelOut.data(), j);
    }
    const int got = channel.down.pull (buffer, k);
    // Whatever the down converter cannot deliver yet becomes silence, so the caller still gets k
    // samples.
    std::fill (buffer + got, buffer + k, 0.0f);
}

// Plays silence into a channel that gets no input and discards the result, so its old sound does
// not return when it is fed again. Needs an existing model and k of at most preparedBlock.
void NamEngine::runTail (int c, int k) noexcept
{
    const auto ci = (std::size_t) c;
    const int q = std::min (remaining[ci], k);
    std::fill_n (scratch.data(), q, 0.0f);
    processChannel (channels[ci], *models[ci], scratch.data(), q);
    remaining[ci] -= q;
    if (tailCounter != nullptr)
        tailCounter->fetch_add (q, std::memory_order_relaxed);
    // An LSTM stays marked as ringing, which makes flush run its full tail later.
    if (remaining[ci] == 0 && ! lstm)
        ringing[ci] = false;
}

bool NamEngine::process (float* const* channelData, int channelCount, int n) noexcept
{
    if (channelCount < 0 || n < 0 || ! ready || channelCount > 2 || (channelCount == 2 && models[1] == nullptr))
        return false;
    // Answered before the gain is aimed, so an empty call does not use up the jump to the starting
    // level.
    if (n == 0)
        return true;
    if (channelCount > 0 && channelData == nullptr)
        return false;
    for (int c = 0; c < channelCount; ++c)
        if (channelData[c] == nullptr)
            return false;

    // Switching the level on or off glides, so that a playing capture does not click.
    aimGain (gainFlag != nullptr && gainFlag->load (std::memory_order_relaxed) ? outputGain : 1.0f);

    // Larger calls are cut to the prepared size: 1200 samples at a block of 512 run as 512, 512
    // and 176.
    for (int offset = 0; offset < n;)
    {
        const int k = std::min (preparedBlock, n - offset);
        if (channelCount >= 1)
        {
            processChannel (channels[0], *models[0], channelData[0] + offset, k);
            applyGain (channelData[0] + offset, k);
            // Feeding a channel renews its whole tail, however much had already run.
            remaining[0] = tail;
            ringing[0] = true;
        }
        if (channelCount == 2)
        {
            processChannel (channels[1], *models[1], channelData[1] + offset, k);
            applyGain (channelData[1] + offset, k);
            remaining[1] = tail;
            ringing[1] = true;
        }
        else
        {
            // With one channel playing only the second can be winding down; with none, both can.
            if (channelCount == 0 && remaining[0] > 0)
                runTail (0, k);
            if (remaining[1] > 0 && models[1] != nullptr)
                runTail (1, k);
        }
        advanceGain (k);
        offset += k;
    }
    return true;
}

// Works on the same models, resamplers and scratch as process and takes no lock, so the two must
// not overlap.
void NamEngine::flush()
{
    if (! ready)
        return;

    for (std::size_t c = 0; c < 2; ++c)
    {
        if (models[c] == nullptr)
            continue;

        // An LSTM never settles to a known state, so once fed it always runs its full tail.
        std::int64_t toRun = lstm ? (ringing[c] ? tail : 0) : remaining[c];
        while (toRun > 0)
        {
            const int q = (int) std::min<std::int64_t> (toRun, preparedBlock);
            std::fill_n (scratch.data(), q, 0.0f);
            processChannel (channels[c], *models[c], scratch.data(), q);
            toRun -= q;
            if (flushCounter != nullptr)
                flushCounter->fetch_add (q, std::memory_order_relaxed);
        }
        // Reset after the silence has run, as that passes through the resamplers too.
        channels[c].up.reset();
        channels[c].down.reset();
        remaining[c] = 0;
        if (! lstm)
            ringing[c] = false;
    }
}

std::unique_ptr<NamEngine> buildNamEngine (const std::uint8_t* bytes, std::size_t size, CaptureBytes shared, double hostRate,
                                           int hostBlock, double gainDb, int channelCount, bool quick)
{
    try
    {
        ModelHolder models;
        CaptureInfo info;
        const int n = loadCapture (bytes, size, channelCount == 1 ? 1 : 2, models, info);

        if (models[0] == nullptr || (n == 2 && models[1] == nullptr) || ! isMono (*models[0]))
            return nullptr;
        double rate = models[0]->expectedSampleRate();
        if (! (rate > 0.0))
            rate = referenceRate;
        // A capture at 44.1 kHz is turned down here; one that states no rate was taken as 48 kHz
        // above.
        if (! (std::abs (referenceRate - rate) <= rateTolerance))
            return nullptr;

        CaptureBytes kept;
        const std::uint8_t* keptData = nullptr;
        std::size_t keptSize = 0;
        if (n == 1)
        {
            // With shared given, bytes must point into it, since holding shared is then all that
            // keeps them valid. Otherwise a copy is made; moving its pointer leaves the vector's
            // data where it is, so keptData stays good.
            if (shared != nullptr)
            {
                kept = std::move (shared);
                keptData = bytes;
            }
            else
            {
                auto copy = std::make_shared<const std::vector<std::uint8_t>> (bytes, bytes + size);
                keptData = copy->data();
                kept = std::move (copy);
            }
            keptSize = size;
        }

        auto engine = std::make_unique<NamEngine> (std::move (models), gainDb, info, std::move (kept), keptData, keptSize);
        // Quick building skips the prewarm during this first prepare, which then primes each model
        // with one silent block. The flag goes back on afterwards so later resets prewarm again.
        // LSTM captures are excluded.
        const bool quickPrime = quick && ! info.isLstm;
        if (quickPrime)
            engine->setModelFlag (false);
        engine->prepare (hostRate, std::max (hostBlock, 1), n);
        if (quickPrime)
            engine->setModelFlag (true);
        if (! engine->isReady())
            return nullptr;
        return engine;
    }
    catch (...)
    {
        return nullptr;
    }
}

std::unique_ptr<NamEngine> buildNamEngineShared (CaptureBytes shared, double hostRate, int hostBlock, double gainDb,
                                                 int channelCount, bool quick)
{
    if (shared == nullptr || shared->empty())
        return nullptr;
    // Read out before the call, because shared is moved in the same argument list and the order of
    // evaluation there is not fixed.
    const auto* data = shared->data();
    const auto size = shared->size();
    return buildNamEngine (data, size, std::move (shared), hostRate, hostBlock, gainDb, channelCount, quick);
}
} // namespace vantrellamp
