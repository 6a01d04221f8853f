#pragma once

// The underwater world's own elementary functions. Every platform's libm rounds sine, cosine,
// exponential and arctangent a little differently, and the world must evolve to the same bits
// on every machine, so these are computed here from fixed algorithms in plain double
// arithmetic: argument reduction by multiples of pi/2 (with the long 2/pi table for huge
// arguments), then the classic minimax kernel polynomials. Each result is within one ulp of the
// exact value. Square root, floor and fmod are exact in IEEE arithmetic and stay with <cmath>.

namespace vantrellamp::underwater::worldmath
{
inline constexpr double pi = 3.141592653589793;
inline constexpr double twoPi = 6.283185307179586;
inline constexpr double radiansPerDegree = pi / 180.0;

double sin (double x);
double cos (double x);
double exp (double x);
double log (double x);
double atan (double x);
double atan2 (double y, double x);

// x to the power y for x >= 0, as exp (y log x); 0 for x = 0, 1 for x = 1.
double pow (double x, double y);

// The length of a vector: scaled by its largest magnitude, the squares summed with a
// compensated sum, so no square overflows or underflows.
double hypot (double a, double b);
double hypot (double a, double b, double c);
} // namespace vantrellamp::underwater::worldmath
