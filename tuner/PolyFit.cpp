// The polyphonic tuner's model fit: each partial a damped complex exponential whose windowed
// spectrum is known in closed form, fitted to the segment's spectrum group by group with
// Levenberg-Marquardt, steered by priors from each string's stiff-string series.
#include "tuner/PolyMath.h"
#include "tuner/PolyTuner.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vantrellamp
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double twoCentsLog = 0.6931471805599453 / 600.0;   // ln 2 / 600
constexpr double threeCentsLog = 0.6931471805599453 / 400.0; // ln 2 / 400

double square (double x) noexcept
{
    return x * x;
}

// The predicted omega of harmonic k of a fitted series, and its standard deviation with a
// floor (in log units).
struct Prediction
{
    double omega = 0.0;
    double sd = 0.0;
};

// Works in log frequency, where the series is ln k + c + 0.5 ln(1 + B k^2), so that the standard
// deviation comes out as a relative error and is scaled by omega at the end.
Prediction predict (const LogCurveFit& fit, int k, double floorLog) noexcept
{
    const double k2 = (double) k * k;
    // The derivative of the log frequency with respect to B, which carries the variance of B and
    // its covariance with c over to harmonic k. With B = 1e-4 and k = 2 it is 4 / 2 / 1.0004,
    // about 1.999. It grows with k, so high harmonics are predicted less surely.
    const double u = k2 / 2.0 / (fit.B * k2 + 1.0);
    Prediction p;
    p.omega = std::exp (std::log ((double) k) + fit.c + 0.5 * std::log1p (fit.B * k2));
    // The usual variance of a linear combination, varC + 2 u covCB + u^2 varB, with the squared
    // floor added rather than taken as a maximum, so the deviation stays above zero even for a
    // perfect fit.
    p.sd = p.omega * std::sqrt (square (floorLog) + 2.0 * u * fit.covCB + fit.varC + u * u * fit.varB);
    return p;
}

} // namespace

// The real partial is a complex exponential plus its mirror image, hence the factor 2 on the
// magnitude. The decay is taken over half the segment, so partials with different dampings are
// compared at the segment's middle and not at its start.
double PolyTuner::partialLevel (const Partial& p) const noexcept
{
    return 2.0 * std::hypot (p.amplitude[0], p.amplitude[1]) * std::exp (-p.damping * segmentLength / 2.0);
}

//==================================================================================================
namespace
{
// Keys compare bit patterns, so a cached spectrum is reused just for the identical value. A
// tolerance here would let a tiny trial step reuse the spectrum of the point it stepped from.
std::uint64_t bitsOf (double x) noexcept
{
    return std::bit_cast<std::uint64_t> (x);
}

// The bin range is part of the key because a spectrum is stored from the group's first bin on. The
// same partial seen from another group therefore does not match.
PolyTuner::SpectrumKey keyOf (std::uint64_t segment, const PartialGroup& g, double omega, double alpha) noexcept
{
    return { segment, g.firstBin, g.lastBin - g.firstBin + 1, bitsOf (omega), bitsOf (alpha) };
}

bool operator== (const PolyTuner::SpectrumKey& a, const PolyTuner::SpectrumKey& b) noexcept
{
    return a.segment == b.segment && a.first == b.first && a.count == b.count && a.omega == b.omega && a.alpha == b.alpha;
}
} // namespace

// Returns four consecutive blocks of maxGroupBins values: S, Q, mS and mQ. The pointer leads
// either into a member slot, which the next memberSpectra may overwrite, or into the one neighbour
// buffer, which the next miss here overwrites. Use the result before asking for another.
const PolyTuner::Complex* PolyTuner::spectrumOf (const PartialGroup& g, double omega, double alpha) noexcept
{
    const int bins = g.lastBin - g.firstBin + 1;
    // Counted before the lookup, so the total does not depend on whether the spectrum was cached.
    work += 16.0 * bins;
    const auto key = keyOf (segmentId, g, omega, alpha);
    for (int i = 0; i < maxMembers; ++i)
        if (memberKeys[(std::size_t) i] == key)
            return partialSpectra.data() + (std::size_t) (4 * i) * maxGroupBins;
    Complex* S = neighbourSpectra.data();
    partialSpectrum (plan, omega, alpha, g.firstBin, bins, S, S + maxGroupBins, S + 2 * maxGroupBins, S + 3 * maxGroupBins);
    return S;
}

// The spectrum over the group's bins less every active partial outside the group that lies
// near enough to reach into it. Kept from the last call when that subtracted the same partials
// over the same bins of the same segment (a group is refitted several times in a row).
void PolyTuner::outsideResidual (const PartialGroup& g) noexcept
{
    const int bins = g.lastBin - g.firstBin + 1;
    const double binOmega = 2.0 * pi / fftSize;
    // A margin of 16 resolutions on both sides of the group's bins. Partials beyond it are left in
    // the residual, and the limits themselves are excluded.
    const double lo = g.firstBin * binOmega - 16.0 * resolution, hi = g.lastBin * binOmega + 16.0 * resolution;

    // Omega and alpha stay 0 because this key names just the segment and the bin range. The
    // subtracted partials are compared one by one below.
    const SpectrumKey key { segmentId, g.firstBin, bins, 0, 0 };
    bool same = residualKey == key;
    int terms = 0;
    for (int j = 0; j < partialCount; ++j)
    {
        // A group's partials are contiguous, so an index range tells members from outsiders.
        // Inactive members are passed over here too and are not subtracted.
        if (j >= g.first && j < g.first + g.count)
            continue;
        const auto& p = partials[(std::size_t) j];
        if (! p.active || (p.amplitude[0] == 0.0 && p.amplitude[1] == 0.0) || ! (p.omega > lo && p.omega < hi))
            continue;
        const std::array<std::uint64_t, 4> term { bitsOf (p.omega), bitsOf (p.damping), bitsOf (p.amplitude[0]), bitsOf (p.amplitude[1]) };
        // The old entry must be compared before the next line overwrites it. Once one term
        // differs, same stays false, but the loop runs on so that the list is complete for the
        // next call.
        same = same && terms < residualTermCount && residualTerms[(std::size_t) terms] == term;
        residualTerms[(std::size_t) terms++] = term;
    }
    // Catches the case where the new list is a shorter beginning of the old one: three matching
    // terms against a kept list of four must still rebuild the residual.
    same = same && terms == residualTermCount;
    residualTermCount = terms;
    residualKey = key;
    if (same)
    {
        // Adds what the subtraction below would have added through spectrumOf, one charge per
        // term, so the work count is the same whether or not the residual was kept.
        for (int t = 0; t < terms; ++t)
            work += 16.0 * bins;
        return;
    }

    for (int b = 0; b < bins; ++b)
        residual[(std::size_t) b] = spectrum[(std::size_t) (g.firstBin + b)];
    for (int j = 0; j < partialCount; ++j)
    {
        // The conditions must stay identical to those of the first loop. Otherwise the residual
        // would hold other partials than the list it is later recognised by.
        if (j >= g.first && j < g.first + g.count)
            continue;
        const auto& p = partials[(std::size_t) j];
        if (! p.active || (p.amplitude[0] == 0.0 && p.amplitude[1] == 0.0) || ! (p.omega > lo && p.omega < hi))
            continue;
        const Complex* S = spectrumOf (g, p.omega, p.damping);
        const Complex* mS = S + 2 * maxGroupBins;
        const Complex a (p.amplitude[0], p.amplitude[1]);
        for (int b = 0; b < bins; ++b)
            residual[(std::size_t) b] -= a * S[b] + std::conj (a) * mS[b];
    }
}

// Fills slot i with the spectra of the i-th active member, at the given omega and alpha.
// solveAmplitudes and assemble read these slots without checking them, so this has to run first
// with the same values. Trial steps overwrite the slots too: after a rejected step they hold the
// rejected point.
void PolyTuner::memberSpectra (const PartialGroup& g, int count, const double* omega, const double* alpha) noexcept
{
    const int bins = g.lastBin - g.firstBin + 1;
    for (int i = 0; i < count; ++i)
    {
        work += 16.0 * bins;
        const auto key = keyOf (segmentId, g, omega[i], alpha[i]);
        // A member whose omega and alpha did not move, for instance because both were clamped to
        // the same limits again, keeps its spectra.
        if (memberKeys[(std::size_t) i] == key)
            continue;
        Complex* S = partialSpectra.data() + (std::size_t) (4 * i) * maxGroupBins;
        partialSpectrum (plan, omega[i], alpha[i], g.firstBin, bins, S, S + maxGroupBins,
                         S + 2 * maxGroupBins, S + 3 * maxGroupBins);
        memberKeys[(std::size_t) i] = key;
    }
}

// The fit's error (residual less the members' models) and, when asked, the Jacobian of the
// members' models: per member the real and imaginary amplitude, omega and alpha, over the real
// and imaginary part of every bin. Returns the error's energy.
double PolyTuner::assemble (const PartialGroup& g, int count, const double* amps, Complex* error, double* jacobian, bool errorKept) noexcept
{
    // The layout is one column after another, each with 2 * bins rows of interleaved real and
    // imaginary parts, member i starting at column 4 i. With errorKept the error passed in must
    // already belong to these amplitudes and spectra, and the ordinary path then writes just the
    // Jacobian.
    const int bins = g.lastBin - g.firstBin + 1;
    const int rows = 2 * bins;
    if (! errorKept)
        for (int b = 0; b < bins; ++b)
            error[b] = residual[(std::size_t) b];

    bool finite = true;
    for (int i = 0; i < count; ++i)
    {
        const Complex* S = partialSpectra.data() + (std::size_t) (4 * i) * maxGroupBins;
        double* columns = jacobian != nullptr ? jacobian + (std::size_t) (4 * i) * rows : nullptr;
        // The call stands left of the && so that it runs for each member even after one has
        // reported a value that is not finite.
        finite = memberModel (S, S + maxGroupBins, S + 2 * maxGroupBins, S + 3 * maxGroupBins, Complex (amps[2 * i], amps[2 * i + 1]), bins,
                              errorKept ? nullptr : error, columns)
                 && finite;
    }

    if (! finite)
    {
        // Something overflowed: the same again with the library's complex products, which
        // recover infinities where the plain products give NaN.
        for (int b = 0; b < bins; ++b)
            error[b] = residual[(std::size_t) b];
        for (int i = 0; i < count; ++i)
        {
            const Complex* S = partialSpectra.data() + (std::size_t) (4 * i) * maxGroupBins;
            const Complex* Q = S + maxGroupBins;
            const Complex* mS = S + 2 * maxGroupBins;
            const Complex* mQ = S + 3 * maxGroupBins;
            const Complex a (amps[2 * i], amps[2 * i + 1]);
            const Complex ca = std::conj (a);
            const Complex j (0.0, 1.0);
            double* cr = jacobian != nullptr ? jacobian + (std::size_t) (4 * i) * rows : nullptr;
            for (int b = 0; b < bins; ++b)
            {
                error[b] -= a * S[b] + ca * mS[b];
                if (cr == nullptr)
                    continue;
                // With a = x + iy the model a S + conj(a) mS equals x (S + mS) + y i (S - mS),
                // which gives the two amplitude columns directly.
                const Complex dRe = S[b] + mS[b];
                const Complex dIm = j * (S[b] - mS[b]);
                // The derivative of S is iQ by omega and -Q by alpha. The mirror term runs at the
                // negative frequency, so its omega derivative changes sign while its alpha
                // derivative does not.
                const Complex dOmega = j * (a * Q[b] - ca * mQ[b]);
                const Complex dAlpha = -(a * Q[b] + ca * mQ[b]);
                cr[2 * b] = dRe.real();
                cr[2 * b + 1] = dRe.imag();
                cr[rows + 2 * b] = dIm.real();
                cr[rows + 2 * b + 1] = dIm.imag();
                cr[2 * rows + 2 * b] = dOmega.real();
                cr[2 * rows + 2 * b + 1] = dOmega.imag();
                cr[3 * rows + 2 * b] = dAlpha.real();
                cr[3 * rows + 2 * b + 1] = dAlpha.imag();
            }
        }
    }

    double energy = 0.0;
    for (int b = 0; b < bins; ++b)
        energy += std::norm (error[b]);
    return energy;
}

// Linear least squares for the amplitudes with omega and alpha fixed (the members' spectra
// already computed). False, leaving the amplitudes, when the system is singular.
bool PolyTuner::solveAmplitudes (const PartialGroup& g, int count, double* amps) noexcept
{
    // The model is linear in the amplitudes, so one solve of the 2 count by 2 count normal
    // equations gives them exactly. The ridge and the priors take no part. The shared matrix
    // normal is overwritten, so fitPartials has to build its own afterwards.
    const int bins = g.lastBin - g.firstBin + 1;
    const int p = 2 * count;
    const Complex j (0.0, 1.0);

    std::array<double, 2 * maxMembers> rhs {};
    double* A = normal.data();
    std::fill (A, A + p * p, 0.0);
    for (int b = 0; b < bins; ++b)
    {
        // The columns S + mS and i (S - mS) at this bin, the second as the library's product
        // written out (which it is unless both parts come out NaN).
        std::array<double, 2 * maxMembers> xr, xi;
        for (int i = 0; i < count; ++i)
        {
            const Complex* S = partialSpectra.data() + (std::size_t) (4 * i) * maxGroupBins;
            const Complex s = S[b], m = S[2 * maxGroupBins + b];
            const Complex sum = s + m, difference = s - m;
            double ur = j.real() * difference.real() - j.imag() * difference.imag();
            double ui = j.real() * difference.imag() + j.imag() * difference.real();
            if (std::isnan (ur) && std::isnan (ui))
            {
                const Complex exact = j * difference;
                ur = exact.real();
                ui = exact.imag();
            }
            xr[(std::size_t) (2 * i)] = sum.real();
            xi[(std::size_t) (2 * i)] = sum.imag();
            xr[(std::size_t) (2 * i + 1)] = ur;
            xi[(std::size_t) (2 * i + 1)] = ui;
        }
        const Complex r = residual[(std::size_t) b];
        // Real and imaginary parts count as separate rows of a real least-squares problem. Just
        // the lower triangle is summed, then mirrored below.
        for (int c = 0; c < p; ++c)
        {
            const double cr = xr[(std::size_t) c], ci = xi[(std::size_t) c];
            rhs[(std::size_t) c] += cr * r.real() + ci * r.imag();
            double* row = A + c * p;
            for (int d = 0; d <= c; ++d)
                row[d] += cr * xr[(std::size_t) d] + ci * xi[(std::size_t) d];
        }
    }
    // There are p (p + 1) / 2 entries, each summed over 2 * bins rows with a multiplication and an
    // addition, which makes 2 * bins * p * (p + 1).
    work += 2.0 * bins * p * (p + 1);
    for (int c = 0; c < p; ++c)
    {
        for (int d = 0; d < c; ++d)
            A[d * p + c] = A[c * p + d];
        // A relative lift of 1e-9 on the diagonal helps the factorisation through when two members
        // nearly coincide and their columns are almost the same, at a negligible bias of the
        // amplitudes.
        A[c * p + c] *= 1.000000001;
    }
    if (! choleskyFactor (A, p))
        return false;
    choleskySolve (A, p, rhs.data());
    std::copy (rhs.begin(), rhs.begin() + p, amps);
    return true;
}

double PolyTuner::priorCost (const int* members, int count, const double* omega, const double* alpha) const noexcept
{
    // The squared distance from each prior mean in standard deviations. A deviation of 0 marks a
    // missing prior and adds nothing, which also keeps the division defined.
    double cost = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const auto& p = partials[(std::size_t) members[i]];
        if (p.frequencyPrior[1] > 0.0)
            cost += square ((omega[i] - p.frequencyPrior[0]) / p.frequencyPrior[1]);
        if (p.dampingPrior[1] > 0.0)
            cost += square ((alpha[i] - p.dampingPrior[0]) / p.dampingPrior[1]);
    }
    return cost;
}

//==================================================================================================
void PolyTuner::fitPartials (int groupIndexToFit, int iterations, bool amplitudesOnly) noexcept
{
    // Fits the group's active members in stages: subtract the outside partials, solve the
    // amplitudes linearly, take up to the given number of Levenberg-Marquardt steps on all four
    // parameters, exchange labels where the priors prefer it, then derive frequency variances.
    // With amplitudesOnly it stops after the linear solve, so iterations is ignored and the
    // variances keep their old values.
    auto& g = groups[(std::size_t) groupIndexToFit];
    const int bins = g.lastBin - g.firstBin + 1;
    const int rows = 2 * bins;
    const int n = segmentLength;

    std::array<int, maxMembers> members {};
    int count = 0;
    for (int i = g.first; i < g.first + g.count; ++i)
        if (partials[(std::size_t) i].active)
            members[(std::size_t) count++] = i;

    outsideResidual (g);
    double before = 0.0, largestNorm = 0.0;
    bool ordinary = true; // every norm finite and not overflowing
    for (int b = 0; b < bins; ++b)
    {
        const double e = std::norm (residual[(std::size_t) b]);
        before += e;
        largestNorm = std::max (largestNorm, e);
        // Written as <= so that a NaN norm also fails the test and sends the search below through
        // every bin.
        ordinary = ordinary && e <= 1e300;
    }
    // The largest magnitude (the library's hypot) needs working out only where the norm is within
    // rounding of the largest norm, which holds while the norms neither underflow nor overflow.
    const double near = ordinary && largestNorm >= 1e-290 ? largestNorm * (1.0 - 1e-12) : 0.0;
    double largest = 0.0;
    for (int b = 0; b < bins; ++b)
        if (near == 0.0 || std::norm (residual[(std::size_t) b]) >= near)
            largest = std::max (largest, std::abs (residual[(std::size_t) b]));
    g.residualBefore = before;
    // A zero-mean prior on each amplitude part with deviation 4 * largest / n. With a largest bin
    // of 256 and n = 2048 the deviation is 0.5 and the ridge 4. The 1e-30 keeps the ridge finite
    // when the residual is silent.
    const double ridge = 1.0 / square (std::max (1e-30, 4.0 * largest / n));

    if (count == 0)
    {
        g.residualAfter = before;
        g.cost = before / sigma2;
        return;
    }

    // Parameters are ordered per member as real amplitude, imaginary amplitude, omega, alpha. The
    // Jacobian columns, precision, mean, gradient and delta below all rely on that order.
    const int p = 4 * count;
    std::array<double, maxMembers> omega {}, alpha {}, trialOmega {}, trialAlpha {};
    std::array<double, 2 * maxMembers> amps {}, trialAmps {};
    for (int i = 0; i < count; ++i)
    {
        const auto& q = partials[(std::size_t) members[(std::size_t) i]];
        omega[(std::size_t) i] = q.omega;
        alpha[(std::size_t) i] = q.damping;
        amps[(std::size_t) (2 * i)] = q.amplitude[0];
        amps[(std::size_t) (2 * i + 1)] = q.amplitude[1];
    }

    const auto ridgeCost = [ridge, count] (const double* a) {
        double s = 0.0;
        for (int i = 0; i < 2 * count; ++i)
            s += a[i] * a[i];
        return ridge * s;
    };

    // Two buffers each for error and Jacobian, so a trial can be computed beside the current point
    // and taken over by swapping pointers.
    Complex* error = modelSpectra.data();
    Complex* trialError = modelSpectra.data() + maxGroupBins;
    double* jacobian = jacobians.data();
    double* trialJacobian = jacobians.data() + (std::size_t) maxParameters * 2 * maxGroupBins;

    // The order matters: the linear solve and assemble both read the spectra computed here. If the
    // solve fails, the amplitudes loaded from the partials stay and the fit starts from them.
    memberSpectra (g, count, omega.data(), alpha.data());
    solveAmplitudes (g, count, amps.data());
    double energy = assemble (g, count, amps.data(), error, amplitudesOnly ? nullptr : jacobian);
    // The quantity being minimised: error energy in units of sigma2, plus the ridge, plus the
    // priors. Trial steps are compared on the same sum.
    double cost = energy / sigma2 + ridgeCost (amps.data()) + priorCost (members.data(), count, omega.data(), alpha.data());

    const auto store = [&] {
        for (int i = 0; i < count; ++i)
        {
            auto& q = partials[(std::size_t) members[(std::size_t) i]];
            q.omega = omega[(std::size_t) i];
            q.damping = alpha[(std::size_t) i];
            q.amplitude = { amps[(std::size_t) (2 * i)], amps[(std::size_t) (2 * i + 1)] };
        }
    };

    if (amplitudesOnly)
    {
        store();
        g.residualAfter = energy;
        g.cost = cost;
        return;
    }

    // The prior terms per parameter: precision and mean.
    std::array<double, maxParameters> precision {}, mean {};
    for (int i = 0; i < count; ++i)
    {
        const auto& q = partials[(std::size_t) members[(std::size_t) i]];
        // Omega and alpha without a prior keep precision 0 and mean 0, so their prior terms drop
        // out of both the matrix and the gradient.
        precision[(std::size_t) (4 * i)] = precision[(std::size_t) (4 * i + 1)] = ridge;
        if (q.frequencyPrior[1] > 0.0)
        {
            precision[(std::size_t) (4 * i + 2)] = 1.0 / square (q.frequencyPrior[1]);
            mean[(std::size_t) (4 * i + 2)] = q.frequencyPrior[0];
        }
        if (q.dampingPrior[1] > 0.0)
        {
            precision[(std::size_t) (4 * i + 3)] = 1.0 / square (q.dampingPrior[1]);
            mean[(std::size_t) (4 * i + 3)] = q.dampingPrior[0];
        }
    }
    // Reads the arrays by reference, so after an accepted step it yields the new values.
    const auto parameter = [&] (int index) {
        const int i = index / 4;
        switch (index % 4)
        {
            case 0: return amps[(std::size_t) (2 * i)];
            case 1: return amps[(std::size_t) (2 * i + 1)];
            case 2: return omega[(std::size_t) i];
            default: return alpha[(std::size_t) i];
        }
    };

    // J^T J / scale^2 (lower and upper triangle) into normal.
    const auto buildNormal = [&] (const double* J, double scale2) {
        gramMatrix (J, rows, p, scale2, normal.data());
        work += 2.0 * bins * p * (p + 1);
    };

    DampedSolver solver;
    std::array<double, maxParameters> gradient {}, delta {};
    for (int iteration = 0; iteration < iterations; ++iteration)
    {
        // Built once per iteration at the accepted point. The tries below reuse matrix and
        // gradient and differ in the damping alone.
        buildNormal (jacobian, sigma2);
        std::array<double, maxParameters> projection {};
        projectColumns (jacobian, rows, p, error, projection.data());
        for (int c = 0; c < p; ++c)
        {
            const double s = projection[(std::size_t) c];
            normal[(std::size_t) (c * p + c)] += precision[(std::size_t) c];
            // Half the downhill gradient of the cost. The error is residual less model, so the
            // projection enters with a plus sign, and the prior pulls towards its mean. The matrix
            // leaves out the same factor 2, so the step is unaffected.
            gradient[(std::size_t) c] = s / sigma2 - precision[(std::size_t) c] * (parameter (c) - mean[(std::size_t) c]);
        }

        bool accepted = false, converged = false;
        for (int tries = 0; tries < 10; ++tries)
        {
            if (! solver.solve (normal.data(), gradient.data(), p, factor.data(), delta.data()))
                continue;

            for (int i = 0; i < count; ++i)
            {
                const auto& q = partials[(std::size_t) members[(std::size_t) i]];
                trialAmps[(std::size_t) (2 * i)] = amps[(std::size_t) (2 * i)] + delta[(std::size_t) (4 * i)];
                trialAmps[(std::size_t) (2 * i + 1)] = amps[(std::size_t) (2 * i + 1)] + delta[(std::size_t) (4 * i + 1)];
                // The clamp comes after the solve and before the trial cost, so the cost that
                // decides is that of the clamped point.
                trialOmega[(std::size_t) i] = std::clamp (omega[(std::size_t) i] + delta[(std::size_t) (4 * i + 2)], q.bounds[0], q.bounds[1]);
                // Over a segment of n samples this lets a partial grow by at most a factor e or
                // decay by at most e^-40.
                trialAlpha[(std::size_t) i] = std::clamp (alpha[(std::size_t) i] + delta[(std::size_t) (4 * i + 3)], -1.0 / n, 40.0 / n);
            }
            memberSpectra (g, count, trialOmega.data(), trialAlpha.data());
            const double trialEnergy = assemble (g, count, trialAmps.data(), trialError, nullptr);
            const double trialCost = trialEnergy / sigma2 + ridgeCost (trialAmps.data())
                                     + priorCost (members.data(), count, trialOmega.data(), trialAlpha.data());

            // A cost that came out NaN fails this comparison too, so such a step is rejected like
            // one that makes the fit worse.
            if (trialCost < cost)
            {
                // The Jacobian only of a step that is taken (the trial's spectra and error are
                // still there).
                assemble (g, count, trialAmps.data(), trialError, trialJacobian, true);
                const double decrease = cost - trialCost;
                omega = trialOmega;
                alpha = trialAlpha;
                amps = trialAmps;
                // After the swap, error and jacobian belong to the accepted point, as the next
                // iteration and the variances at the end expect.
                std::swap (error, trialError);
                std::swap (jacobian, trialJacobian);
                energy = trialEnergy;
                cost = trialCost;
                accepted = true;
                // A gain below one part in 1e10 of the cost ends the fit, for example less than
                // about 1e-8 at a cost of 100. The 1e-12 covers costs near zero.
                converged = decrease < 1e-10 * trialCost + 1e-12;
                // Success loosens the damping towards a Gauss-Newton step, while a rejected step
                // multiplies it by 8. One rejection followed by one success leaves it 1.6 times as
                // large. The floor keeps it above zero, from where multiplying could not raise it
                // again.
                solver.lambda = std::max (0.2 * solver.lambda, 1e-12);
                break;
            }
            solver.lambda *= 8.0;
        }
        // Without an accepted step the next iteration would start from the same point and
        // Jacobian, so there is nothing to gain from going on.
        if (! accepted || converged)
            break;
    }

    // swapLabels works on the partials and not on the local arrays, so the result has to be
    // written back before the call.
    store();
    if (swapLabels (groupIndexToFit))
    {
        // After an exchange the members' columns change places, so the locals, error, Jacobian and
        // cost are rebuilt. The precision array stays right, because priors belong to the label
        // and do not move with the values.
        for (int i = 0; i < count; ++i)
        {
            const auto& q = partials[(std::size_t) members[(std::size_t) i]];
            omega[(std::size_t) i] = q.omega;
            alpha[(std::size_t) i] = q.damping;
            amps[(std::size_t) (2 * i)] = q.amplitude[0];
            amps[(std::size_t) (2 * i + 1)] = q.amplitude[1];
        }
        memberSpectra (g, count, omega.data(), alpha.data());
        energy = assemble (g, count, amps.data(), error, jacobian);
        cost = energy / sigma2 + ridgeCost (amps.data()) + priorCost (members.data(), count, omega.data(), alpha.data());
    }
    g.residualAfter = energy;
    g.cost = cost;

    // Frequency variances from the normal matrix at the solution, scaled to the residual
    // that is left, each without the member's own frequency prior.
    const double dof = std::max (1.0, bins - 2.0 * count * fftSize / n);
    // Uses the larger of the remaining misfit and the noise power, so a lucky close fit does not
    // claim too small a variance. The half gives the power per real component, and fftSize / n
    // makes up for padded neighbouring bins not being independent.
    const double scale2 = std::max (energy / dof, noisePower) * 0.5 * fftSize / n;
    buildNormal (jacobian, scale2);
    // Each member's matrix differs from the one with every prior only on its own frequency
    // diagonal, so its factor has the columns before that one in common with that matrix's
    // factor: that is worked out once, and each member's factorisation goes on from its column.
    int sharedColumns = -1; // the shared factor's complete columns; -1 before it is made
    for (int i = 0; i < count; ++i)
    {
        auto& q = partials[(std::size_t) members[(std::size_t) i]];
        if (q.string < 0)
            continue;
        // Made when the first string member needs it and then kept, so a group without string
        // members skips the work.
        double* shared = sharedFactor.data();
        if (sharedColumns < 0)
        {
            std::copy (normal.begin(), normal.begin() + p * p, shared);
            for (int c = 0; c < p; ++c)
            {
                shared[c * p + c] += precision[(std::size_t) c];
                shared[c * p + c] *= 1.000000000001;
            }
            sharedColumns = choleskyColumns (shared, p, 0);
        }
        const int own = 4 * i + 2;
        // Set before the first way out of this step, so a failed factorisation or an unusable
        // result leaves the variance infinite instead of stale.
        q.variance = infinity;
        if (sharedColumns < own)
            continue; // the member's factorisation stops at the same pivot
        double* M = factor.data();
        std::copy (normal.begin(), normal.begin() + p * p, M);
        for (int c = 0; c < p; ++c)
        {
            // Leaving out the member's own frequency prior makes the variance tell what the
            // spectrum says about the frequency, not what the string's series had already assumed.
            if (c != own)
                M[c * p + c] += precision[(std::size_t) c];
            M[c * p + c] *= 1.000000000001;
        }
        // Takes over the finished columns left of own, lower triangle only. For the second member
        // own is 6, so row 3 copies four entries and row 9 copies six, and the factorisation goes
        // on at column 6.
        for (int r = 0; r < p; ++r)
            std::copy (shared + r * p, shared + r * p + std::min (r + 1, own), M + r * p);
        if (choleskyColumns (M, p, own) < p)
            continue;
        std::array<double, maxParameters> unit {};
        // Solving against a unit vector yields one column of the inverse matrix, and its own entry
        // is the variance of omega with the other parameters left free.
        unit[(std::size_t) (4 * i + 2)] = 1.0;
        choleskySolve (M, p, unit.data());
        const double v = unit[(std::size_t) (4 * i + 2)];
        if (v > 0.0 && std::isfinite (v))
            q.variance = v;
    }
}

bool PolyTuner::swapLabels (int groupToCheck) noexcept
{
    // Two members can settle on each other's frequencies, since the spectrum does not say which is
    // which. This exchanges amplitude, omega and damping between them where that lowers the prior
    // terms. String, harmonic, bounds, priors and variance stay in place, so the summed model is
    // unchanged, and the caller must reload its copies when true is returned.
    const auto& g = groups[(std::size_t) groupToCheck];
    std::array<int, maxMembers> members {};
    int count = 0;
    for (int i = g.first; i < g.first + g.count; ++i)
        if (partials[(std::size_t) i].active)
            members[(std::size_t) count++] = i;

    // The prior terms of partial p if it held the values of partial v.
    const auto terms = [this] (const Partial& p, const Partial& v) {
        double t = 0.0;
        if (p.frequencyPrior[1] > 0.0)
            t += square ((v.omega - p.frequencyPrior[0]) / p.frequencyPrior[1]);
        if (p.dampingPrior[1] > 0.0)
            t += square ((v.damping - p.dampingPrior[0]) / p.dampingPrior[1]);
        return t;
    };
    const auto within = [] (double omega, const Partial& p) { return omega >= p.bounds[0] && omega <= p.bounds[1]; };

    bool any = false;
    for (int round = 0; round < count; ++round)
    {
        bool swapped = false;
        for (int i = 0; i < count; ++i)
            for (int j = i + 1; j < count; ++j)
            {
                auto& a = partials[(std::size_t) members[(std::size_t) i]];
                auto& b = partials[(std::size_t) members[(std::size_t) j]];
                const double present = terms (a, a) + terms (b, b);
                const double exchanged = terms (a, b) + terms (b, a);
                // Priors at 1.00 and 1.02 with deviation 0.01, and values the wrong way round,
                // give 4 + 4 = 8 now and 0 exchanged, so they swap. The factor just under 1 stops
                // rounding from swapping equal cases back and forth, and both values must suit
                // their new bounds.
                if (present * 0.999999999 > exchanged && within (a.omega, b) && within (b.omega, a))
                {
                    std::swap (a.amplitude, b.amplitude);
                    std::swap (a.omega, b.omega);
                    std::swap (a.damping, b.damping);
                    swapped = true;
                }
            }
        // A round without an exchange is final. The limit of count rounds bounds the work when one
        // exchange makes another worthwhile.
        if (! swapped)
            break;
        any = true;
    }
    return any;
}

//==================================================================================================
void PolyTuner::fitGroup (int gi, int iteration) noexcept
{
    // Sets the priors, then chooses the starting points. A group of one string with no expected
    // members is fitted once from where it stands. Otherwise up to two fits run from different
    // starts and the cheaper one is kept, since the iteration finds just the nearest minimum.
    auto& g = groups[(std::size_t) gi];
    const int fullIterations = iteration >= 1 ? 20 : 40;

    // Priors from each string's series fitted without the member.
    bool hasExpected = false;
    int firstString = -1;
    bool twoStrings = false;
    for (int i = g.first; i < g.first + g.count; ++i)
    {
        auto& q = partials[(std::size_t) i];
        if (q.string < 0)
            continue;
        hasExpected = hasExpected || q.expected;
        if (firstString < 0)
            firstString = q.string;
        else if (q.string != firstString)
            twoStrings = true;

        // Passing i leaves this partial out of its own series, so the prior is a prediction from
        // the others and does not confirm the partial's present value.
        const auto fit = stringModel (q.string, i);
        if (fit.ok)
        {
            const auto prediction = predict (fit, q.harmonic, twoCentsLog);
            q.frequencyPrior = { prediction.omega, prediction.sd };
        }
        else
        {
            // Clears the prior left by an earlier round; the deviation of 0 means none.
            q.frequencyPrior = { 0.0, 0.0 };
        }
    }

    if (! hasExpected && ! twoStrings)
    {
        fitPartials (gi, fullIterations, false);
        return;
    }

    // A fit from where the members are now competes with one that starts from the priors,
    // with the expected members placed on what the others leave unexplained.
    std::array<Partial, maxMembers> copy {}, remembered {};
    // The starting state, needed again because the first fit changes the partials in place. The
    // arrays hold maxMembers, so a group must not be larger than that.
    std::copy_n (partials.begin() + g.first, g.count, copy.begin());
    // In the first round no competing fit is made, and an infinite cost cannot win the comparison
    // at the end.
    double firstCost = infinity;
    PartialGroup rememberedGroup = g;
    if (iteration >= 1)
    {
        fitPartials (gi, 20, false);
        firstCost = g.cost;
        rememberedGroup = g;
        std::copy_n (partials.begin() + g.first, g.count, remembered.begin());
        // Puts the start back, so the second attempt does not inherit the result of the first.
        std::copy_n (copy.begin(), g.count, partials.begin() + g.first);
    }

    for (int i = g.first; i < g.first + g.count; ++i)
    {
        auto& q = partials[(std::size_t) i];
        // Expected members sit out the next solve, so that what they should explain remains
        // visible in the residual.
        if (q.expected)
            q.active = false;
        else if (q.frequencyPrior[1] > 0.0)
            q.omega = std::clamp (q.frequencyPrior[0], q.bounds[0], q.bounds[1]);
        q.amplitude = { 0.0, 0.0 };
    }
    // Besides the amplitudes, this leaves the group's outside residual and member spectra ready
    // for the subtraction below.
    fitPartials (gi, 0, true);

    if (hasExpected)
    {
        // The residual power per bin, with the group's active members subtracted.
        const int bins = g.lastBin - g.firstBin + 1;
        // Borrows the fit's error buffer, which is free between two calls of fitPartials. The next
        // call overwrites it.
        Complex* left = modelSpectra.data();
        for (int b = 0; b < bins; ++b)
            left[b] = residual[(std::size_t) b];
        for (int i = g.first; i < g.first + g.count; ++i)
        {
            const auto& q = partials[(std::size_t) i];
            if (! q.active || (q.amplitude[0] == 0.0 && q.amplitude[1] == 0.0))
                continue;
            const Complex* S = spectrumOf (g, q.omega, q.damping);
            const Complex a (q.amplitude[0], q.amplitude[1]);
            for (int b = 0; b < bins; ++b)
                left[b] -= a * S[b] + std::conj (a) * S[2 * maxGroupBins + b];
        }

        const double binOmega = 2.0 * pi / fftSize;
        for (int i = g.first; i < g.first + g.count; ++i)
        {
            auto& q = partials[(std::size_t) i];
            if (! q.expected)
                continue;
            int best = -1;
            for (int b = 0; b < bins; ++b)
            {
                const double w = (g.firstBin + b) * binOmega;
                // Bins outside the member's bounds are passed over. If no bin centre falls within
                // them, best stays -1 and the member keeps the omega it had.
                if (w < q.bounds[0] || w > q.bounds[1])
                    continue;
                if (best < 0 || std::norm (left[b]) > std::norm (left[best]))
                    best = b;
            }
            // The amplitude can stay zero, because the next fit begins with a linear solve that
            // finds it at the new omega.
            q.active = true;
            q.amplitude = { 0.0, 0.0 };
            if (best >= 0)
                q.omega = (g.firstBin + best) * binOmega;
        }
    }

    fitPartials (gi, fullIterations, false);

    // Both costs share the same priors and outside partials, so they compare directly. On a tie
    // the second fit stays. When the first wins, partials and group record go back together, and
    // the final solve recomputes amplitudes and cost at the restored frequencies.
    if (firstCost < g.cost)
    {
        std::copy_n (remembered.begin(), g.count, partials.begin() + g.first);
        g = rememberedGroup;
        fitPartials (gi, 0, true);
    }
}

void PolyTuner::refitStrings() noexcept
{
    // Two repairs between rounds of fitting: first a whole string may move onto a partial credited
    // to another string, then single partials that strayed go back to their series. Moved partials
    // get zero amplitude and infinite variance, since their old values describe another place in
    // the spectrum.
    const int used = std::clamp (strings, 1, stringCount);

    // A string found where another string's partial sits: when that partial was pulled far
    // from its prior while this string's own fundamental stayed weak, the partial is likely
    // this string's fundamental, and the string's series moves onto it.
    for (int s = 0; s < used; ++s)
    {
        if (searches[(std::size_t) s].state != 2)
            continue;
        const double H = stringHz[(std::size_t) s];
        int best = -1;
        // In squared standard deviations, so a candidate must lie more than 5 deviations from its
        // prior. One at 6 scores 36 and qualifies; the highest score wins.
        double bestScore = 25.0;
        for (int j = 0; j < partialCount; ++j)
        {
            const auto& q = partials[(std::size_t) j];
            // Zero amplitudes are skipped, which also keeps partials just moved for an earlier
            // string from being taken as evidence for a later one.
            if (q.string < 0 || q.string == s || ! (q.frequencyPrior[1] > 0.0) || (q.amplitude[0] == 0.0 && q.amplitude[1] == 0.0))
                continue;
            // Within a semitone of this string's frequency.
            if (std::abs (1200.0 * std::log2 (frequencyOf (q) / H)) > 100.0)
                continue;
            const double score = square ((q.omega - q.frequencyPrior[0]) / q.frequencyPrior[1]);
            if (score > bestScore)
            {
                bestScore = score;
                best = j;
            }
        }
        if (best < 0)
            continue;

        int fundamental = -1;
        for (int j = 0; j < partialCount && fundamental < 0; ++j)
            if (partials[(std::size_t) j].string == s && partials[(std::size_t) j].harmonic == 1)
                fundamental = j;
        // The fundamental must be at least 20 dB below the candidate. At 0.05 against 1.0 the
        // string moves; at 0.2 its own fundamental is credible and it stays.
        if (fundamental < 0 || partialLevel (partials[(std::size_t) fundamental]) > 0.1 * partialLevel (partials[(std::size_t) best]))
            continue;

        const double c = partials[(std::size_t) best].omega;
        for (int j = 0; j < partialCount; ++j)
        {
            auto& q = partials[(std::size_t) j];
            if (q.string != s)
                continue;
            const double k = q.harmonic;
            // Lays the series out with an assumed stiffness of 1e-4, scaled so that k = 1 lands
            // exactly on c. Harmonic 10 comes to about 10.049 c, slightly sharp of a pure
            // multiple.
            q.omega = k * c * std::sqrt ((1.0 + 1e-4 * k * k) / 1.0001);
            q.amplitude = { 0.0, 0.0 };
            q.variance = infinity;
        }
    }

    // Partials far from their string's series start again where the series puts them.
    for (int j = 0; j < partialCount; ++j)
    {
        auto& q = partials[(std::size_t) j];
        if (q.string < 0)
            continue;
        const auto fit = stringModel (q.string, j);
        if (! fit.ok)
            continue;
        const auto prediction = predict (fit, q.harmonic, threeCentsLog);
        // The series is again fitted without the partial itself. With its 3-cent floor, five
        // deviations are at least about 15 cents, and half a resolution takes over at low
        // frequencies, where 15 cents are finer than the segment resolves.
        if (std::abs (q.omega - prediction.omega) > std::max (resolution / 2.0, 5.0 * prediction.sd))
        {
            q.omega = prediction.omega;
            q.amplitude = { 0.0, 0.0 };
            q.variance = infinity;
        }
    }
}

void PolyTuner::checkHumPeaks() noexcept
{
    // The per-harmonic weights and flags carry over between passes, so they are cleared in the
    // first pass alone. The levels and the hum verdict below are worked out afresh in every call.
    if (pass == 0)
    {
        for (auto& w : harmonicWeight)
            w.fill (0.0);
        for (auto& f : harmonicShared)
            f.fill (false);
        tolerant.fill (false);
    }

    strongest.fill (0.0);
    overallStrongest = 0.0;
    for (int j = 0; j < partialCount; ++j)
    {
        const auto& q = partials[(std::size_t) j];
        // Judges a string by its first two harmonics, so a string with a weak fundamental still
        // counts through its second.
        if (q.string < 0 || q.harmonic > 2)
            continue;
        auto& s = strongest[(std::size_t) q.string];
        s = std::max (s, partialLevel (q));
        overallStrongest = std::max (overallStrongest, s);
    }

    // Peaks on the mains harmonics that neither the learned hum nor a string explains.
    const double T = segmentSeconds;
    humSuspected = false;
    for (const double base : { 50.0, 60.0 })
    {
        int unexplained = 0;
        for (int k = 1; k <= humHarmonics && k * base <= analysisLimitHz; ++k)
        {
            // The tolerance grows by 0.3 Hz per harmonic, as an error in the mains frequency does,
            // but is at least one resolution width 1 / T. For a half-second segment that is 2 Hz
            // up to the sixth harmonic and 2.1 Hz at the seventh.
            const double reach = std::max (0.3 * k, 1.0 / T);
            bool found = false;
            for (int i = 0; i < peakCount && ! found; ++i)
            {
                const auto& peak = peaks[(std::size_t) i];
                if (! peak.valid || peak.amplitude < peakFloor || std::abs (peak.frequency - k * base) >= reach)
                    continue;
                if (nearHumHarmonic (peak.frequency))
                    continue;
                bool explained = false;
                for (int j = 0; j < partialCount && ! explained; ++j)
                {
                    const auto& q = partials[(std::size_t) j];
                    // An active string partial within 1 / T of the peak accounts for it. The
                    // search then goes on, as another peak near the same harmonic may still be
                    // unexplained.
                    explained = q.string >= 0 && q.active && std::abs (frequencyOf (q) - peak.frequency) <= 1.0 / T;
                }
                found = ! explained;
            }
            // Each harmonic counts once, however many peaks lie near it.
            unexplained += found ? 1 : 0;
        }
        // Takes three harmonics of the same base, so one or two chance coincidences do not raise
        // the suspicion. The bases are counted apart: a peak at 300 Hz counts as the sixth
        // harmonic of 50 and the fifth of 60.
        if (unexplained > 2)
            humSuspected = true;
    }
}
} // namespace vantrellamp
