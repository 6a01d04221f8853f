#pragma once

// How the clean path lines up with each capture of a rig: the lags the rig states (or the
// input lags, counted from its first capture), its polarity flags and the clean-path fits.
// Plain values, built and read on the message thread (and by the fit job).

#include "captures/Rig.h"

#include <cstdint>
#include <map>
#include <string>

namespace vantrellamp
{
// The clean path's alignment to one capture.
struct CleanMatch
{
    std::int32_t lag = 0;    // samples at rate
    bool invert = false;
    double allpassHz1 = 0.0; // corner of the first first-order all-pass; 0 = none
    double allpassHz2 = 0.0;
    double rate = 0.0;       // 0: lag counts like the record's stated lags
};

struct AlignmentRecord
{
    std::map<std::string, int> lags; // per capture file, stated or relative
    double rate = 0.0;               // rate the lags count at; 0 = the caller's default
    std::string referenceFile;       // the rig's first named capture
    std::map<std::string, int> inputLags;
    std::map<std::string, bool> inverted;
    bool relative = false;           // lags are input lags counted from the reference
    std::map<std::string, CleanMatch> cleanMatches;

    // The clean lag of one capture in samples at rate. Input lags are taken as they are;
    // stated lags get base added. Lags scale by rate over the record's rate (defaultRate
    // when it has none), a clean match's by rate over its own rate; extra always scales
    // like a stated lag. Rounded, and held within the signed 32-bit range.
    int lagOf (const std::string& file, double rate, double defaultRate, int base, int extra) const;
};

// Never fails: a rig without lags gives a record of empty maps. Relative lags whose
// difference leaves the 32-bit range leave the lags empty.
AlignmentRecord buildAlignment (const ModelSet& set);
} // namespace vantrellamp
