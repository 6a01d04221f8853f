/*
 * Reads an activation function from a model's JSON and applies it in place to a block of floats
 * stored column by column. fromJson turns bad input into a ModelError, checkChannels compares the
 * PReLU slopes with the channel count, and bound settles which tanh is used; apply then runs
 * without checks of its own. The tanh, sigmoid and SiLU kinds go through the kernel table, the
 * others through the loops here. The fast tanh switch is shared by the whole process and read in
 * bound, so a change reaches only activations bound afterwards.
 */
#include "nam/Activations.h"

#include "nam/JsonRead.h"
#include "nam/Kernels.h"
#include "nam/ModelError.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace nam
{
namespace
{
// Atomic so that one thread may set it while another reads it; relaxed order is enough because no
// other data is published through it.
std::atomic<bool> fastTanhSwitch { false };

// A missing or null key gives the fallback, while a value of the wrong type throws, so a malformed
// model is not quietly played with defaults.
float numberParam (const nlohmann::json& object, const char* key, float fallback)
{
    const auto it = object.find (key);
    if (it == object.end() || it->is_null())
        return fallback;
    if (! it->is_number())
        throw ModelError (std::string ("activation parameter \"") + key + "\" must be a number");
    return static_cast<float> (it->get<double>());
}

Activation::Kind kindFromName (const std::string& name)
{
    using K = Activation::Kind;
    // Names match by exact case, and LeakyHardtanh and LeakyHardTanh mean the same kind. No name
    // here yields identity.
    static const std::pair<const char*, K> names[] = {
        { "Tanh", K::tanh }, { "Fasttanh", K::fastTanh }, { "Hardtanh", K::hardTanh }, { "ReLU", K::relu },
        { "LeakyReLU", K::leakyRelu }, { "PReLU", K::prelu }, { "Sigmoid", K::sigmoid }, { "SiLU", K::silu },
        { "Hardswish", K::hardSwish }, { "LeakyHardtanh", K::leakyHardTanh }, { "LeakyHardTanh", K::leakyHardTanh },
        { "Softsign", K::softsign },
    };
    for (const auto& [n, k] : names)
        if (name == n)
            return k;
    throw ModelError ("unknown activation \"" + name + "\"");
}

// Columns that follow each other without a gap are one run; otherwise column by column.
template <typename F>
void forEach (float* data, int rows, int cols, int ld, F&& f) noexcept
{
    // ld is the distance from one column's start to the next. With rows 3 and ld 4, the fourth
    // float of each column is padding and must stay untouched, so the flat loop is only for rows
    // equal to ld.
    if (rows == ld)
    {
        const std::ptrdiff_t n = static_cast<std::ptrdiff_t> (rows) * cols;
        for (std::ptrdiff_t i = 0; i < n; ++i)
            data[i] = f (data[i]);
        return;
    }
    for (int c = 0; c < cols; ++c)
    {
        float* col = data + static_cast<std::ptrdiff_t> (c) * ld;
        for (int r = 0; r < rows; ++r)
            col[r] = f (col[r]);
    }
}

// For a function of the row as well (per-channel slopes).
template <typename F>
void forEachRow (float* data, int rows, int cols, int ld, F&& f) noexcept
{
    // The row is the channel and picks the slope, so this always goes column by column, even
    // without gaps.
    for (int c = 0; c < cols; ++c)
    {
        float* col = data + static_cast<std::ptrdiff_t> (c) * ld;
        for (int r = 0; r < rows; ++r)
            col[r] = f (col[r], r);
    }
}
} // namespace

void setFastTanh (bool on) noexcept { fastTanhSwitch.store (on, std::memory_order_relaxed); }
bool fastTanhEnabled() noexcept { return fastTanhSwitch.load (std::memory_order_relaxed); }

// A ratio of polynomials, odd like tanh: 0 gives 0, and 1 gives about 0.7619 against 0.7616 for
// the true tanh. It is not clamped: for large inputs the ratio nears 0.8212 / 0.8146, about 1.008,
// so callers must not rely on a limit of exactly 1.
float fastTanh (float x) noexcept
{
    const float ax = std::fabs (x);
    const float x2 = x * x;
    return (x * (2.45550750702956f + 2.45550750702956f * ax + (0.893229853513558f + 0.821226666969744f * ax) * x2))
           / (2.44506634652299f + (2.44506634652299f + x2) * std::fabs (x + 0.814642734961073f * x * ax));
}

// Uses sigmoid(x) = (tanh(x / 2) + 1) / 2, so 0 gives 0.5 and 2 gives about 0.881.
float fastSigmoid (float x) noexcept { return 0.5f * (fastTanh (0.5f * x) + 1.0f); }

Activation Activation::fromJson (const nlohmann::json& value)
{
    Activation a;
    // A bare name carries no parameters, so the fields keep the defaults of the type.
    if (value.is_string())
    {
        a.kind = kindFromName (value.get<std::string>());
        return a;
    }
    if (! value.is_object())
        throw ModelError ("an activation must be a name or an object with a \"type\"");
    const auto type = value.find ("type");
    if (type == value.end() || ! type->is_string())
        throw ModelError ("an activation object needs a string \"type\"");
    a.kind = kindFromName (type->get<std::string>());
    switch (a.kind)
    {
        case Kind::leakyRelu:
            a.slope = numberParam (value, "negative_slope", 0.01f);
            break;
        case Kind::prelu:
            // An array gives one slope per channel and takes precedence over the single slope. Its
            // length can't be judged here, where the channel count is unknown; checkChannels does
            // that.
            if (const auto* it = detail::optionalMember (value, "negative_slopes"))
            {
                if (! it->is_array() || it->empty())
                    throw ModelError ("PReLU \"negative_slopes\" must be a non-empty array of numbers");
                for (const auto& s : *it)
                {
                    if (! s.is_number())
                        throw ModelError ("PReLU \"negative_slopes\" must be a non-empty array of numbers");
                    a.slopes.push_back (static_cast<float> (s.get<double>()));
                }
            }
            else
                a.slope = numberParam (value, "negative_slope", 0.01f);
            break;
        case Kind::leakyHardTanh:
            a.minValue = numberParam (value, "min_val", -1.0f);
            a.maxValue = numberParam (value, "max_val", 1.0f);
            a.minSlope = numberParam (value, "min_slope", 0.01f);
            a.maxSlope = numberParam (value, "max_slope", 0.01f);
            break;
        // The remaining kinds take no parameters, and other keys in their object are ignored.
        default:
            break;
    }
    return a;
}

Activation Activation::bound() const
{
    Activation a = *this;
    // Works on a copy, leaving the parsed activation as the model gave it. Only plain tanh follows
    // the switch; a model that names Fasttanh keeps it either way.
    if (a.kind == Kind::tanh && fastTanhEnabled())
        a.kind = Kind::fastTanh;
    return a;
}

void Activation::checkChannels (int channels) const
{
    // Empty slopes mean one slope for all channels, which fits any count.
    if (kind == Kind::prelu && ! slopes.empty() && static_cast<int> (slopes.size()) != channels)
        throw ModelError ("PReLU has " + std::to_string (slopes.size()) + " slopes for " + std::to_string (channels)
                          + " channels");
}

// For PReLU with per-channel slopes, rows must equal the count checkChannels accepted, as the row
// indexes the slopes unchecked.
void Activation::apply (float* data, int rows, int cols, int ld) const noexcept
{
    const auto& k = detail::kernels();
    switch (kind)
    {
        case Kind::identity:
            return;
        case Kind::tanh:
            return k.tanhRows (data, rows, cols, ld);
        case Kind::fastTanh:
            return k.fastTanhRows (data, rows, cols, ld);
        case Kind::sigmoid:
            return k.sigmoidRows (data, rows, cols, ld);
        case Kind::silu:
            return k.siluRows (data, rows, cols, ld);
        case Kind::hardTanh:
            return forEach (data, rows, cols, ld, [] (float x) { return std::min (std::max (x, -1.0f), 1.0f); });
        case Kind::relu:
            return forEach (data, rows, cols, ld, [] (float x) { return x > 0.0f ? x : 0.0f; });
        case Kind::leakyRelu:
        {
            // A local copy, because data is also float and writing through it could, for all the
            // compiler knows, change the member.
            const float s = slope;
            return forEach (data, rows, cols, ld, [s] (float x) { return x > 0.0f ? x : s * x; });
        }
        case Kind::prelu:
        {
            if (slopes.empty())
            {
                const float s = slope;
                return forEach (data, rows, cols, ld, [s] (float x) { return x > 0.0f ? x : s * x; });
            }
            const float* s = slopes.data();
            return forEachRow (data, rows, cols, ld, [s] (float x, int r) { return x > 0.0f ? x : s[r] * x; });
        }
        case Kind::hardSwish:
            // Zero up to -3 and x itself from 3 on; between them 1 gives 1 * 4 / 6, about 0.667.
            return forEach (data, rows, cols, ld,
                            [] (float x) { return x * std::min (std::max (x + 3.0f, 0.0f), 6.0f) / 6.0f; });
        case Kind::leakyHardTanh:
        {
            const float lo = minValue, hi = maxValue, sl = minSlope, sh = maxSlope;
            return forEach (data, rows, cols, ld, [=] (float x) {
                // Beyond a limit the line goes on from that limit with its own slope, so the curve
                // has no step. With the defaults read from JSON, -3 gives (-3 + 1) * 0.01 - 1 =
                // -1.02, and 3 gives 1.02.
                if (x < lo)
                    return (x - lo) * sl + lo;
                if (x > hi)
                    return (x - hi) * sh + hi;
                return x;
            });
        }
        case Kind::softsign:
            // The divisor is at least 1, so zero needs no special case; 3 gives 0.75.
            return forEach (data, rows, cols, ld, [] (float x) { return x / (1.0f + std::fabs (x)); });
    }
}
} // namespace nam
