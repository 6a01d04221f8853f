#pragma once

#include <complex>

namespace vantrellamp
{
// What the partial spectra of one segment (length n, FFT size N) share.
struct SegmentPlan
{
    int n = 1, N = 2;
    double binOmega = 0.0;                         // 2 pi / N
    double sinHalfTheta = 0.0, cosHalfTheta = 1.0; // of pi / n
    double binStepSin = 0.0, binStepCos = 1.0;     // of -pi / N
    double powerStepSin = 0.0, powerStepCos = 1.0; // of -n pi / N

    static SegmentPlan make (int n, int N) noexcept;
};

// The N-point DFT, at bins first .. first + count - 1, of a Hann-windowed (periodic, length n)
// damped complex exponential e^((i omega - alpha) t), t = 0 .. n - 1, in closed form.
// S receives the spectrum and Q the sum that gives its derivatives: dS/domega = i Q and
// dS/dalpha = -Q. Below 40 resolution bins (omega n / pi < 80) mirrorS and mirrorQ receive the
// same for the mirror exponential (omega replaced by -omega; its derivatives with respect to
// omega are -i mirrorQ and -mirrorQ for alpha), else zeros. A real partial with complex
// amplitude a is then a S + conj(a) mirrorS.
void partialSpectrum (const SegmentPlan& plan, double omega, double alpha, int first, int count, std::complex<double>* S,
                      std::complex<double>* Q, std::complex<double>* mirrorS, std::complex<double>* mirrorQ) noexcept;

// In-place Cholesky factorisation of the symmetric p x p matrix a (row-major, lower triangle
// used and overwritten); false when a pivot is not above 0.
bool choleskyFactor (double* a, int p) noexcept;

// The same from column `from` on, the columns before it already factored (as choleskyFactor
// leaves them): the number of columns factored when a pivot is not above 0, else p.
int choleskyColumns (double* a, int p, int from) noexcept;

// Solves L L^T x = b in place with the factor of choleskyFactor.
void choleskySolve (const double* factor, int p, double* b) noexcept;

// The fit's inner loops (all columns rows long, rows = 2 x bins, real and imaginary part of
// each bin in turn):
// J^T J / scale2 over the p columns of J into the p x p matrix A (both triangles), each entry
// summed in four partial sums by row mod 4 (the rows past the last multiple of 4 into the
// first), added pairwise.
void gramMatrix (const double* J, int rows, int p, double scale2, double* A) noexcept;

// out[c] = the sum over the bins, in order, of J_c (re) e_b.re + J_c (im) e_b.im.
void projectColumns (const double* J, int rows, int p, const std::complex<double>* e, double* out) noexcept;

// Subtracts a S + conj (a) mS from error (unless null) over the bins and, when columns is not
// null, writes the model's four derivative columns there: real amplitude S + mS, imaginary
// i (S - mS), omega i (a Q - conj (a) mQ) and alpha -(a Q + conj (a) mQ). False when an output
// is not finite, where the library's complex product may differ from the plain one: the caller
// then works the model out with the library's.
bool memberModel (const std::complex<double>* S, const std::complex<double>* Q, const std::complex<double>* mS,
                  const std::complex<double>* mQ, std::complex<double> a, int bins, std::complex<double>* error, double* columns) noexcept;

// One damped Gauss-Newton solve of Levenberg-Marquardt: (A + raise) step = gradient, where
// every diagonal element is raised by lambda max (A_ii, 1e-12 max_j A_jj) + 1e-300. When the
// factorisation meets a pivot not above 0, lambda is multiplied by 10 and false is returned.
struct DampedSolver
{
    double lambda = 1.0e-3;

    bool solve (const double* normal, const double* gradient, int p, double* scratch, double* step) noexcept;
};
} // namespace vantrellamp
