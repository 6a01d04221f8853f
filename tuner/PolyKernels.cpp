// The inner loops of the polyphonic tuner's fit, written over plain doubles so that they
// vectorise, and built twice: for the baseline instruction set and for AVX2 where the processor
// has it. Neither build fuses a multiply with an add, and the loops keep every sum in the order
// of the plain loops they replace, so both builds give the same bits as those loops.
#include "tuner/PolyMath.h"

#include <cstring>

namespace vantrellamp
{
namespace
{
using Complex = std::complex<double>;

// Four doubles in one vector (two registers each in the baseline build).
typedef double Lanes __attribute__ ((vector_size (32)));

// x[0..3] into v. (Not a function returning the vector: that would pass it in registers the
// baseline build does not have.)
[[gnu::always_inline]] inline void load (Lanes& v, const double* x) noexcept
{
    std::memcpy (&v, x, sizeof v);
}

[[gnu::always_inline]] inline double total (const Lanes& s) noexcept
{
    return (s[0] + s[1]) + (s[2] + s[3]);
}

// The dot product of x and y as partial sums by r mod 4 (the rest of the rows into the first),
// four y columns at a time.
[[gnu::always_inline]] inline void gramOf (const double* J, int rows, int p, double scale2, double* A) noexcept
{
    const int whole = rows - rows % 4;
    for (int c = 0; c < p; ++c)
    {
        const double* x = J + (std::size_t) c * (std::size_t) rows;
        int d = 0;
        for (; d + 4 <= c + 1; d += 4)
        {
            const double* y0 = J + (std::size_t) d * (std::size_t) rows;
            const double* y1 = y0 + rows;
            const double* y2 = y1 + rows;
            const double* y3 = y2 + rows;
            Lanes s0 {}, s1 {}, s2 {}, s3 {};
            for (int r = 0; r < whole; r += 4)
            {
                Lanes v, w0, w1, w2, w3;
                load (v, x + r);
                load (w0, y0 + r);
                load (w1, y1 + r);
                load (w2, y2 + r);
                load (w3, y3 + r);
                s0 += v * w0;
                s1 += v * w1;
                s2 += v * w2;
                s3 += v * w3;
            }
            for (int r = whole; r < rows; ++r)
            {
                s0[0] += x[r] * y0[r];
                s1[0] += x[r] * y1[r];
                s2[0] += x[r] * y2[r];
                s3[0] += x[r] * y3[r];
            }
            const double t[] = { total (s0), total (s1), total (s2), total (s3) };
            for (int k = 0; k < 4; ++k)
                A[c * p + d + k] = A[(d + k) * p + c] = t[k] / scale2;
        }
        for (; d <= c; ++d)
        {
            const double* y = J + (std::size_t) d * (std::size_t) rows;
            Lanes s {};
            for (int r = 0; r < whole; r += 4)
            {
                Lanes v, w;
                load (v, x + r);
                load (w, y + r);
                s += v * w;
            }
            for (int r = whole; r < rows; ++r)
                s[0] += x[r] * y[r];
            A[c * p + d] = A[d * p + c] = total (s) / scale2;
        }
    }
}

[[gnu::always_inline]] inline void projectOf (const double* J, int rows, int p, const Complex* e, double* out) noexcept
{
    const int bins = rows / 2;
    const double* ed = reinterpret_cast<const double*> (e);
    int c = 0;
    for (; c + 4 <= p; c += 4)
    {
        const double* x0 = J + (std::size_t) c * (std::size_t) rows;
        const double* x1 = x0 + rows;
        const double* x2 = x1 + rows;
        const double* x3 = x2 + rows;
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (int b = 0; b < bins; ++b)
        {
            const double er = ed[2 * b], ei = ed[2 * b + 1];
            s0 += x0[2 * b] * er + x0[2 * b + 1] * ei;
            s1 += x1[2 * b] * er + x1[2 * b + 1] * ei;
            s2 += x2[2 * b] * er + x2[2 * b + 1] * ei;
            s3 += x3[2 * b] * er + x3[2 * b + 1] * ei;
        }
        out[c] = s0;
        out[c + 1] = s1;
        out[c + 2] = s2;
        out[c + 3] = s3;
    }
    for (; c < p; ++c)
    {
        const double* x = J + (std::size_t) c * (std::size_t) rows;
        double s = 0.0;
        for (int b = 0; b < bins; ++b)
            s += x[2 * b] * ed[2 * b] + x[2 * b + 1] * ed[2 * b + 1];
        out[c] = s;
    }
}

// One bin's model and columns: the library's complex products written out (a b = (ar br - ai bi)
// + (ar bi + ai br) i, with j = 0 + 1i and conj (a) = ar - ai i as operands), which is what the
// library computes unless a product comes out NaN in both parts. False when an output is not
// finite (v - v is 0 only for finite v).
[[gnu::always_inline]] inline bool memberBin (const double* s, const double* q, const double* ms, const double* mq, double ar, double ai, double* e,
                                              double* dRe, double* dIm, double* dOmega, double* dAlpha) noexcept
{
    const double cr = ar, ci = -ai;
    const double jr = 0.0, ji = 1.0;
    bool finite = true;
    if (e != nullptr)
    {
        const double mr = (ar * s[0] - ai * s[1]) + (cr * ms[0] - ci * ms[1]);
        const double mi = (ar * s[1] + ai * s[0]) + (cr * ms[1] + ci * ms[0]);
        e[0] -= mr;
        e[1] -= mi;
        finite = e[0] - e[0] == 0.0 && e[1] - e[1] == 0.0;
    }
    if (dRe == nullptr)
        return finite;
    const double xr = s[0] - ms[0], xi = s[1] - ms[1];
    const double aqr = ar * q[0] - ai * q[1], aqi = ar * q[1] + ai * q[0];
    const double cqr = cr * mq[0] - ci * mq[1], cqi = cr * mq[1] + ci * mq[0];
    const double yr = aqr - cqr, yi = aqi - cqi;
    dRe[0] = s[0] + ms[0];
    dRe[1] = s[1] + ms[1];
    dIm[0] = jr * xr - ji * xi;
    dIm[1] = jr * xi + ji * xr;
    dOmega[0] = jr * yr - ji * yi;
    dOmega[1] = jr * yi + ji * yr;
    dAlpha[0] = -(aqr + cqr);
    dAlpha[1] = -(aqi + cqi);
    for (const double v : { dIm[0], dIm[1], dOmega[0], dOmega[1], dAlpha[0], dAlpha[1] })
        finite = finite && v - v == 0.0;
    return finite;
}

typedef long long LaneMask __attribute__ ((vector_size (32)));

[[gnu::always_inline]] inline void store (double* x, const Lanes& v) noexcept
{
    std::memcpy (x, &v, sizeof v);
}

// [re, im] pairs swapped within each complex.
[[gnu::always_inline]] inline void swapped (Lanes& out, const Lanes& v) noexcept
{
    out = __builtin_shufflevector (v, v, 1, 0, 3, 2);
}

// The same as memberBin, two bins per vector, the complex values kept interleaved: a product
// a b is a (re, re) b + (-im, im) b~ with b~ the swapped pair, which rounds as the written-out
// product does (x + (-y) is x - y, and (-u) v is -(u v)).
[[gnu::always_inline]] inline bool memberOf (const Complex* S, const Complex* Q, const Complex* mS, const Complex* mQ, double ar, double ai,
                                             int bins, Complex* error, double* columns) noexcept
{
    const double* s = reinterpret_cast<const double*> (S);
    const double* q = reinterpret_cast<const double*> (Q);
    const double* ms = reinterpret_cast<const double*> (mS);
    const double* mq = reinterpret_cast<const double*> (mQ);
    double* e = reinterpret_cast<double*> (error); // null: the error is not wanted
    const int rows = 2 * bins;
    double* dRe = columns;
    double* dIm = columns != nullptr ? columns + rows : nullptr;
    double* dOmega = columns != nullptr ? columns + 2 * rows : nullptr;
    double* dAlpha = columns != nullptr ? columns + 3 * rows : nullptr;

    const Lanes aRe { ar, ar, ar, ar }, aIm { -ai, ai, -ai, ai };   // a
    const Lanes cRe { ar, ar, ar, ar }, cIm { ai, -ai, ai, -ai };   // conj (a): -(-ai), -ai
    const Lanes jRe { 0.0, 0.0, 0.0, 0.0 }, jIm { -1.0, 1.0, -1.0, 1.0 }; // j
    LaneMask bad {};
    const int pairs = bins / 2;
    for (int k = 0; k < pairs; ++k)
    {
        const int r = 4 * k;
        Lanes vs, vms, ve, t1, t2;
        load (vs, s + r);
        load (vms, ms + r);
        if (e != nullptr)
        {
            load (ve, e + r);
            swapped (t1, vs);
            swapped (t2, vms);
            ve -= (aRe * vs + aIm * t1) + (cRe * vms + cIm * t2);
            store (e + r, ve);
            bad |= ve - ve != 0.0;
        }
        if (columns == nullptr)
            continue;

        Lanes vq, vmq, t3, t4, x, y, t5, t6;
        load (vq, q + r);
        load (vmq, mq + r);
        swapped (t3, vq);
        swapped (t4, vmq);
        const Lanes aq = aRe * vq + aIm * t3;
        const Lanes cq = cRe * vmq + cIm * t4;
        x = vs - vms;
        y = aq - cq;
        swapped (t5, x);
        swapped (t6, y);
        const Lanes vIm = jRe * x + jIm * t5;
        const Lanes vOmega = jRe * y + jIm * t6;
        const Lanes vAlpha = -(aq + cq);
        store (dRe + r, vs + vms);
        store (dIm + r, vIm);
        store (dOmega + r, vOmega);
        store (dAlpha + r, vAlpha);
        bad |= (vIm - vIm != 0.0) | (vOmega - vOmega != 0.0) | (vAlpha - vAlpha != 0.0);
    }
    bool finite = (bad[0] | bad[1] | bad[2] | bad[3]) == 0;
    if (2 * pairs < bins)
    {
        const int r = 4 * pairs;
        const bool last = memberBin (s + r, q + r, ms + r, mq + r, ar, ai, e != nullptr ? e + r : nullptr, columns != nullptr ? dRe + r : nullptr,
                                     columns != nullptr ? dIm + r : nullptr, columns != nullptr ? dOmega + r : nullptr,
                                     columns != nullptr ? dAlpha + r : nullptr);
        finite = finite && last;
    }
    return finite;
}

void gramBaseline (const double* J, int rows, int p, double scale2, double* A) noexcept
{
    gramOf (J, rows, p, scale2, A);
}

void projectBaseline (const double* J, int rows, int p, const Complex* e, double* out) noexcept
{
    projectOf (J, rows, p, e, out);
}

bool memberBaseline (const Complex* S, const Complex* Q, const Complex* mS, const Complex* mQ, double ar, double ai, int bins, Complex* error,
                     double* columns) noexcept
{
    return memberOf (S, Q, mS, mQ, ar, ai, bins, error, columns);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
bool wide() noexcept
{
    static const bool have = __builtin_cpu_supports ("avx2");
    return have;
}

__attribute__ ((target ("avx2"))) void gramAvx2 (const double* J, int rows, int p, double scale2, double* A) noexcept
{
    gramOf (J, rows, p, scale2, A);
}

__attribute__ ((target ("avx2"))) void projectAvx2 (const double* J, int rows, int p, const Complex* e, double* out) noexcept
{
    projectOf (J, rows, p, e, out);
}

__attribute__ ((target ("avx2"))) bool memberAvx2 (const Complex* S, const Complex* Q, const Complex* mS, const Complex* mQ, double ar, double ai,
                                                     int bins, Complex* error, double* columns) noexcept
{
    return memberOf (S, Q, mS, mQ, ar, ai, bins, error, columns);
}
#else
constexpr bool wide() noexcept
{
    return false;
}
#define gramAvx2 gramBaseline
#define projectAvx2 projectBaseline
#define memberAvx2 memberBaseline
#endif
} // namespace

void gramMatrix (const double* J, int rows, int p, double scale2, double* A) noexcept
{
    if (wide())
        gramAvx2 (J, rows, p, scale2, A);
    else
        gramBaseline (J, rows, p, scale2, A);
}

void projectColumns (const double* J, int rows, int p, const Complex* e, double* out) noexcept
{
    if (wide())
        projectAvx2 (J, rows, p, e, out);
    else
        projectBaseline (J, rows, p, e, out);
}

bool memberModel (const Complex* S, const Complex* Q, const Complex* mS, const Complex* mQ, Complex a, int bins, Complex* error,
                  double* columns) noexcept
{
    return wide() ? memberAvx2 (S, Q, mS, mQ, a.real(), a.imag(), bins, error, columns)
                  : memberBaseline (S, Q, mS, mQ, a.real(), a.imag(), bins, error, columns);
}
} // namespace vantrellamp
