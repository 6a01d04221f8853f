/*
 * GoogleTest finds these overloads by argument-dependent lookup, so they must stay in the
 * namespace of the types they print.
 */
#pragma once

// Readable failure messages for drawn-cabinet States: every field, at full precision.

#include "cabir/CabState.h"

#include <iomanip>
#include <ostream>

namespace cabir
{
inline void PrintTo (const Mic& m, std::ostream* os)
{
    *os << "{on " << m.on << ", \"" << m.model << "\", x " << m.x << ", y " << m.y << ", d " << m.distance << ", angle "
        << m.angle << "}";
}

// The precision set here stays on the stream, so it also covers both Mic calls below; a Mic
// printed by itself uses the precision its stream already has. Seventeen significant digits tell
// any two different doubles apart.
inline void PrintTo (const State& s, std::ostream* os)
{
    *os << std::setprecision (17) << "{box \"" << s.box << "\", back " << s.back << ", speaker \"" << s.speaker << "\", wall "
        << s.wall << ", cone \"" << s.cone << "\", room \"" << s.room << "\", horn " << s.horn << ", horn_db " << s.horn_db
        << ", a ";
    PrintTo (s.mic_a, os);
    *os << ", b ";
    PrintTo (s.mic_b, os);
    *os << ", blend " << s.blend << ", align " << s.align << ", invert " << s.invert << ", shift " << s.shift << ", eq {on "
        << s.eq.on << ", hp " << s.eq.high_pass << "/" << s.eq.high_pass_slope << ", lp " << s.eq.low_pass << "/"
        << s.eq.low_pass_slope;
    for (const auto& b : s.eq.bells)
        *os << ", " << b.hz << "/" << b.db << "/" << b.q;
    *os << "}}";
}
} // namespace cabir
