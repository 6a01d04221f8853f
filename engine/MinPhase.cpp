#include "engine/MinPhase.h"

#include <algorithm>
#include <cmath>

namespace vantrellamp
{
namespace
{
// -100 dB: keeps the logarithm finite where a magnitude is 0.
float logMagnitude (float m) noexcept
{
    return std::log (std::max (1.0e-5f, m));
}
} // namespace

bool MinPhase::prepare (int n)
{
    fft.setSize (n);
    ready = fft.size() == n && n >= 2;
    length = ready ? n : 0;
    cepstrum.assign ((std::size_t) length, 0.0f);
    spectrumData.assign ((std::size_t) length, 0.0f);
    return ready;
}

void MinPhase::fromMagnitude (const float* magnitudes, float weight) noexcept
{
    if (! ready || magnitudes == nullptr)
        return;

    const float w = std::clamp (std::isfinite (weight) ? weight : 0.0f, 0.0f, 1.0f);
    const int h = length / 2;
    float* const s = spectrumData.data();
    float* const cep = cepstrum.data();

    s[0] = logMagnitude (magnitudes[0]);
    s[1] = logMagnitude (magnitudes[h]);
    for (int k = 1; k < h; ++k)
    {
        s[2 * k] = logMagnitude (magnitudes[k]);
        s[2 * k + 1] = 0.0f;
    }

    fft.inverse (s, cep);

    // Folding the anti-causal half of the cepstrum onto the causal half turns the
    // log-magnitude into the log of the minimum-phase response.
    for (int j = 1; j < h; ++j)
    {
        const float v = cep[j];
        cep[j] = (1.0f + w) * v;
        cep[length - j] = (1.0f - w) * v;
    }

    fft.forward (cep, s);

    s[0] = magnitudes[0];
    s[1] = magnitudes[h];
    for (int k = 1; k < h; ++k)
    {
        const float phi = s[2 * k + 1];
        s[2 * k] = std::cos (phi) * magnitudes[k];
        s[2 * k + 1] = std::sin (phi) * magnitudes[k];
    }
}
} // namespace vantrellamp
