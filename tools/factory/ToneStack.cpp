/*
 * Turns a passive tone network and three knob positions into a digital filter of two cascaded
 * sections. Knobs become pot resistances in an element list, which is stamped into a nodal matrix
 * of polynomials; determinants of that matrix give a cubic-over-cubic transfer function. That
 * function is factored into linear and quadratic parts, and each part goes through the bilinear
 * transform. A second route solves the same element list numerically at one frequency, so
 * comparing the two checks the polynomial algebra but not the list itself. Nothing is kept between
 * calls.
 */
#include "tools/factory/ToneStack.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace vantrellamp::factory
{
namespace
{
using Poly = std::vector<double>; // coefficients of s'^0, s'^1, ...

// Scaling s by this puts both coefficients of an admittance in units of conductance, so later
// coefficients can be compared with one relative threshold.
constexpr double unitOmega = 2.0 * std::numbers::pi * AnalogueTransfer::unitHz;
// End resistance added to every pot leg, as a share of the pot. It keeps 1 / ohms finite at the
// knob ends: with treble at 10 the upper leg is 0.001 of the pot and the lower one 1.001.
constexpr double endShare = 1.0e-3;

// Both operands need at least one coefficient, because the result's size is computed unsigned.
// Example: {1, 2} times {3, 4} gives {3, 10, 8}.
Poly multiply (const Poly& x, const Poly& y)
{
    Poly r (x.size() + y.size() - 1, 0.0);
    for (std::size_t i = 0; i < x.size(); ++i)
        for (std::size_t j = 0; j < y.size(); ++j)
            r[i + j] += x[i] * y[j];
    return r;
}

// Grows x when y is longer but never trims it, so terms that cancel stay as zeros or rounding
// residue.
void addTo (Poly& x, const Poly& y, double sign)
{
    if (x.size() < y.size())
        x.resize (y.size(), 0.0);
    for (std::size_t i = 0; i < y.size(); ++i)
        x[i] += sign * y[i];
}

using PolyMatrix = std::vector<std::vector<Poly>>;

// Laplace expansion along the first row; the matrices here are at most 5 x 5.
Poly determinant (const PolyMatrix& m)
{
    const std::size_t n = m.size();
    if (n == 1)
        return m[0][0];
    Poly sum { 0.0 };
    for (std::size_t col = 0; col < n; ++col)
    {
        PolyMatrix minor;
        for (std::size_t r = 1; r < n; ++r)
        {
            std::vector<Poly> row;
            for (std::size_t c = 0; c < n; ++c)
                if (c != col)
                    row.push_back (m[r][c]);
            minor.push_back (std::move (row));
        }
        addTo (sum, multiply (m[0][col], determinant (minor)), col % 2 == 0 ? 1.0 : -1.0);
    }
    return sum;
}

// The network as admittances g + s C between nodes; -1 is ground, -2 the input.
struct Element
{
    int from, to;
    double g, c;
};

// nodeCount must stay last, since it sizes the matrices. Ground and input are negative because
// their voltages are known and they get no row.
enum Node { nodeA, nodeB, nodeC, nodeJ, nodeOut, nodeCount };
constexpr int ground = -1, input = -2;

std::vector<Element> elements (const ToneStackParts& p, const ToneKnobs& k)
{
    const double t = trebleShare (k.treble), l = bassShare (k.bass), m = middleShare (k.middle);
    const auto resistor = [] (double ohms) { return 1.0 / ohms; };
    return {
        { input, nodeA, 0.0, p.trebleCap },
        { nodeA, nodeOut, resistor ((1.0 - t) * p.treblePot + endShare * p.treblePot), 0.0 },
        { nodeOut, nodeB, resistor (t * p.treblePot + endShare * p.treblePot), 0.0 },
        { input, nodeJ, resistor (p.slope), 0.0 },
        { nodeJ, nodeB, 0.0, p.bassCap },
        { nodeB, nodeC, resistor (l * p.bassPot + endShare * p.bassPot), 0.0 },
        { nodeJ, nodeC, 0.0, p.middleCap },
        { nodeC, ground, resistor (m * p.middlePot + endShare * p.middlePot), 0.0 },
        { nodeOut, ground, resistor (p.load), 0.0 },
    };
}

// Y V = I with entries g + s' (C unitOmega); the input is 1.
void assemble (const std::vector<Element>& network, PolyMatrix& y, std::vector<Poly>& current)
{
    y.assign (nodeCount, std::vector<Poly> (nodeCount, Poly { 0.0, 0.0 }));
    current.assign (nodeCount, Poly { 0.0, 0.0 });
    for (const auto& e : network)
    {
        // Each element is stamped from both of its ends, which keeps the matrix symmetric. An
        // element to the input adds to the diagonal and, its voltage being 1, to the right-hand
        // side instead of a column; one to ground adds to the diagonal alone.
        const Poly admittance { e.g, e.c * unitOmega };
        for (const auto& [here, there] : { std::pair { e.from, e.to }, std::pair { e.to, e.from } })
        {
            if (here < 0)
                continue;
            addTo (y[(std::size_t) here][(std::size_t) here], admittance, 1.0);
            if (there >= 0)
                addTo (y[(std::size_t) here][(std::size_t) there], admittance, -1.0);
            else if (there == input)
                addTo (current[(std::size_t) here], admittance, 1.0);
        }
    }
}

std::complex<double> evaluatePoly (const std::array<double, 4>& c, std::complex<double> s)
{
    return c[0] + s * (c[1] + s * (c[2] + s * c[3]));
}

// A real root of the cubic c0 + c1 x + c2 x^2 + c3 x^3 (c3 != 0), by bisection on a bracket
// from the Cauchy bound, polished by Newton.
double realRoot (const std::array<double, 4>& c)
{
    const auto p = [&] (double x) { return c[0] + x * (c[1] + x * (c[2] + x * c[3])); };
    // Every root lies strictly inside this bound, so the cubic has opposite signs at the two ends.
    // For -8 + x^3 the bound is 9 and the root found is 2.
    const double bound = 1.0 + std::max ({ std::abs (c[0] / c[3]), std::abs (c[1] / c[3]), std::abs (c[2] / c[3]) });
    double lo = -bound, hi = bound;
    // From here on p(lo) is negative and p(hi) is not, so lo may be the larger number when c3 is
    // negative.
    if (p (lo) > 0.0)
        std::swap (lo, hi);
    for (int i = 0; i < 200; ++i)
    {
        const double mid = 0.5 * (lo + hi);
        (p (mid) < 0.0 ? lo : hi) = mid;
    }
    double x = 0.5 * (lo + hi);
    for (int i = 0; i < 3; ++i)
    {
        const double d = c[1] + x * (2.0 * c[2] + x * 3.0 * c[3]);
        // The slope vanishes at a multiple root; the bisection result then stands.
        if (d != 0.0)
            x -= p (x) / d;
    }
    return x;
}

// c(x) = (x - r) (q0 + q1 x + q2 x^2).
std::array<double, 3> deflate (const std::array<double, 4>& c, double r)
{
    // Synthetic division from the top; the remainder p(r) is dropped as rounding. For -8 + x^3 and
    // r = 2 this gives {4, 2, 1}.
    const double q2 = c[3];
    const double q1 = c[2] + r * q2;
    const double q0 = c[1] + r * q1;
    return { q0, q1, q2 };
}

// Splits a polynomial of degree at most 3 into a linear and a quadratic factor (both possibly
// of lower degree), whose product is the polynomial.
void split (const std::array<double, 4>& c, std::array<double, 2>& linear, std::array<double, 3>& quadratic)
{
    const double scale = std::max ({ std::abs (c[0]), std::abs (c[1]), std::abs (c[2]), std::abs (c[3]) });
    // A leading term at rounding level would blow up the root bound, so it is dropped. The strict
    // comparison also sends an all-zero polynomial to the branch without division.
    if (std::abs (c[3]) > 1.0e-12 * scale)
    {
        const double r = realRoot (c);
        linear = { -r, 1.0 };
        quadratic = deflate (c, r);
    }
    else
    {
        linear = { 1.0, 0.0 };
        quadratic = { c[0], c[1], c[2] };
    }
}
} // namespace

double trebleShare (double knob) noexcept { return std::clamp (knob / 10.0, 0.0, 1.0); }
double middleShare (double knob) noexcept { return std::clamp (knob / 10.0, 0.0, 1.0); }
// Exponential taper: knob 0 gives 0, 5 gives (10 - 1) / 99 = 0.091, and 10 gives 1.
double bassShare (double knob) noexcept { return (std::pow (100.0, std::clamp (knob / 10.0, 0.0, 1.0)) - 1.0) / 99.0; }

AnalogueTransfer toneStackTransfer (const ToneStackParts& parts, const ToneKnobs& knobs)
{
    PolyMatrix y;
    std::vector<Poly> current;
    assemble (elements (parts, knobs), y, current);

    const Poly den = determinant (y);
    // Cramer's rule: the output voltage is the determinant with the output's column replaced by
    // the currents, over the plain determinant.
    auto replaced = y;
    for (std::size_t r = 0; r < replaced.size(); ++r)
        replaced[r][nodeOut] = current[r];
    const Poly num = determinant (replaced);

    // Three capacitors: terms above s'^3 cancel (to rounding).
    AnalogueTransfer h;
    // The determinant at DC, where the capacitors are open. Dividing by it makes a[0] 1 and b[0]
    // the DC gain.
    const double a0 = den[0];
    if (a0 == 0.0)
        throw std::runtime_error ("tone stack without a path to ground");
    for (std::size_t i = 0; i < 4; ++i)
    {
        h.b[i] = i < num.size() ? num[i] / a0 : 0.0;
        h.a[i] = i < den.size() ? den[i] / a0 : 0.0;
    }
    return h;
}

std::complex<double> evaluate (const AnalogueTransfer& h, double hz)
{
    const std::complex<double> s (0.0, hz / AnalogueTransfer::unitHz);
    return evaluatePoly (h.b, s) / evaluatePoly (h.a, s);
}

// Uses the unscaled s in rad/s with capacitances in farads. The stamping repeats the rules of
// assemble, so a change to one belongs in both.
std::complex<double> nodalResponse (const ToneStackParts& parts, const ToneKnobs& knobs, double hz)
{
    const std::complex<double> s (0.0, 2.0 * std::numbers::pi * hz);
    Eigen::Matrix<std::complex<double>, nodeCount, nodeCount> y = Eigen::Matrix<std::complex<double>, nodeCount, nodeCount>::Zero();
    Eigen::Matrix<std::complex<double>, nodeCount, 1> current = Eigen::Matrix<std::complex<double>, nodeCount, 1>::Zero();
    for (const auto& e : elements (parts, knobs))
    {
        const std::complex<double> admittance = e.g + s * e.c;
        for (const auto& [here, there] : { std::pair { e.from, e.to }, std::pair { e.to, e.from } })
        {
            if (here < 0)
                continue;
            y (here, here) += admittance;
            if (there >= 0)
                y (here, there) -= admittance;
            else if (there == input)
                current (here) += admittance;
        }
    }
    const Eigen::Matrix<std::complex<double>, nodeCount, 1> v = y.fullPivLu().solve (current);
    return v (nodeOut);
}

// prewarpHz must lie above 0 and below rate / 2, where the tangent is positive and finite.
DigitalToneStack discretise (const AnalogueTransfer& h, double rate, double prewarpHz)
{
    // s' = kappa (1 - z^-1) / (1 + z^-1) with kappa chosen so that prewarpHz maps exactly.
    const double kappa = prewarpHz / AnalogueTransfer::unitHz / std::tan (std::numbers::pi * prewarpHz / rate);

    std::array<double, 2> numLinear {}, denLinear {};
    std::array<double, 3> numQuadratic {}, denQuadratic {};
    split (h.b, numLinear, numQuadratic);
    split (h.a, denLinear, denQuadratic);

    // The factor is multiplied through by 1 + z^-1, and the quadratic below by its square. These
    // extra factors cancel because numerator and denominator take the same lambda, even when split
    // returned the constant {1, 0}, which becomes {1, 1, 0}.
    const auto linear = [kappa] (const std::array<double, 2>& p) {
        return std::array<double, 3> { p[0] + p[1] * kappa, p[0] - p[1] * kappa, 0.0 };
    };
    const auto quadratic = [kappa] (const std::array<double, 3>& q) {
        const double k2 = kappa * kappa;
        return std::array<double, 3> { q[0] + q[1] * kappa + q[2] * k2, 2.0 * q[0] - 2.0 * q[2] * k2, q[0] - q[1] * kappa + q[2] * k2 };
    };

    DigitalToneStack d;
    const auto section = [] (std::array<double, 3> b, std::array<double, 3> a) {
        Section s;
        for (std::size_t i = 0; i < 3; ++i)
        {
            s.b[i] = b[i] / a[0];
            s.a[i] = a[i] / a[0];
        }
        return s;
    };
    // The pairing leaves the product of the sections equal to the whole response; one section's
    // gain means little alone.
    d.first = section (linear (numLinear), linear (denLinear));
    d.second = section (quadratic (numQuadratic), quadratic (denQuadratic));
    return d;
}

// The sections run in series, so their gains multiply and their decibels add.
double digitalDb (const DigitalToneStack& d, double hz, double rate) { return sectionDb (d.first, hz, rate) + sectionDb (d.second, hz, rate); }
} // namespace vantrellamp::factory
