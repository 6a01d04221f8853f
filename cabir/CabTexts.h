#pragma once

// The two cabinet table texts as built into the program, by resource identifier. The bytes are
// generated at build time from resources/cabinets/ (a terminating zero follows them and is not
// counted in the size). Generated without the framework, so the cabinet library links none.

namespace cabir::embedded
{
extern const char cabinets_txt[];
extern const int cabinets_txtSize;
extern const char guitarcabinets_txt[];
extern const int guitarcabinets_txtSize;
} // namespace cabir::embedded
