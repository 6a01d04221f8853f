/*
 * Measures single frequencies in a rendered signal and uses that to find the strongest alias
 * product of a circuit. aliasProducts renders a sine, drops the start-up and reads whole-kHz lines
 * with lineDb, which needs a window of whole periods to keep neighbouring lines apart.
 */
#include "tools/factory/Measure.h"

#include "tools/factory/Capture.h"

#include <cmath>
#include <numbers>

namespace vantrellamp::factory
{
double lineDb (const std::vector<double>& x, double hz, double rate)
{
    double re = 0.0, im = 0.0;
    const double w = 2.0 * std::numbers::pi * hz / rate;
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        re += x[n] * std::cos (w * (double) n);
        im -= x[n] * std::sin (w * (double) n);
    }
    // The factor 2 / N turns the sum into a peak amplitude, so a sine of amplitude 1 reads 0 dB.
    const double amplitude = 2.0 * std::hypot (re, im) / (double) x.size();
    // The floor keeps log10 away from zero; silence reads about -300 dB.
    return 20.0 * std::log10 (std::max (amplitude, 1.0e-15));
}

AliasFigure aliasProducts (const DeviceSpec& device, double gainPosition)
{
    constexpr double rate = 48000.0;
    const std::size_t settle = 24000, window = 4800; // half a second, then 100 periods of 1 kHz
    std::vector<double> x (settle + window);
    for (std::size_t n = 0; n < x.size(); ++n)
        x[n] = std::sin (2.0 * std::numbers::pi * 5000.0 * (double) n / rate);

    const auto y = renderAt (device, gainPosition, x);
    const std::vector<double> tail (y.begin() + (std::ptrdiff_t) settle, y.end());

    AliasFigure figure;
    figure.fundamentalDb = lineDb (tail, 5000.0, rate);
    for (int k = 1; k < 20; ++k)
    {
        if (k % 5 == 0)
            continue;
        const double db = lineDb (tail, 1000.0 * k, rate);
        if (db > figure.worstDb)
        {
            figure.worstDb = db;
            figure.worstHz = 1000.0 * k;
        }
    }
    return figure;
}
} // namespace vantrellamp::factory
