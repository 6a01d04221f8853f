/*
 * Flattens a cabinet record into plain doubles, so that a test can go over a whole record in a
 * loop instead of naming members itself. The single-valued members come out as pairs of name and
 * value, the lists as one unnamed run of numbers. Both functions read the record through a const
 * reference, keep no state and return a fresh vector, so they can be called in any order. Neither
 * finds members by itself: a member added to the record stays out of the tests until it is entered
 * here by hand.
 */
#include "tests/cabir/CabFields.h"

namespace cabir::synth::test
{
// The names are literals written beside the members, so renaming a member does not rename its
// entry. EveryMemberHasItsDefault looks each name up in its own table and compares the two sizes,
// which means a new row here needs a row there as well. The casts bring flags and counts to the
// common type: a true flag becomes 1.0 and an echoPaths of 3 becomes 3.0.
std::vector<std::pair<std::string, double>> scalarsOf (const Cab& c)
{
    // In the order of the record.
    return {
        { "radius", (double) c.radius },
        { "coneDepth", (double) c.coneDepth },
        { "baffleWidth", (double) c.baffleWidth },
        { "baffleHeight", (double) c.baffleHeight },
        { "ported", (double) c.ported },
        { "openBack", (double) c.openBack },
        { "openLowpassHz", (double) c.openLowpassHz },
        { "openLoss", (double) c.openLoss },
        { "halfBack", (double) c.halfBack },
        { "halfClosedFraction", (double) c.halfClosedFraction },
        { "halfQ", (double) c.halfQ },
        { "openFullBelowStep", (double) c.openFullBelowStep },
        { "backWall", (double) c.backWall },
        { "backWallReflection", (double) c.backWallReflection },
        { "openCavityShare", (double) c.openCavityShare },
        { "boxQ", (double) c.boxQ },
        { "openQ", (double) c.openQ },
        { "echoGain", (double) c.echoGain },
        { "echoLowHz", (double) c.echoLowHz },
        { "echoHighHz", (double) c.echoHighHz },
        { "echoPaths", (double) c.echoPaths },
        { "fs", (double) c.fs },
        { "qts", (double) c.qts },
        { "vasLitres", (double) c.vasLitres },
        { "chamberLitres", (double) c.chamberLitres },
        { "chamberDrivers", (double) c.chamberDrivers },
        { "chambers", (double) c.chambers },
        { "fbHz", (double) c.fbHz },
        { "portLossQ", (double) c.portLossQ },
        { "rearPort", (double) c.rearPort },
        { "hornAtMic", (double) c.hornAtMic },
        { "coneFixedMass", (double) c.coneFixedMass },
        { "coilCornerHz", (double) c.coilCornerHz },
        { "proximityStrength", (double) c.proximityStrength },
        { "proximityCornerHz", (double) c.proximityCornerHz },
        { "micTopCornerHz", (double) c.micTopCornerHz },
        { "baffleDepth", (double) c.baffleDepth },
        { "figure8", (double) c.figure8 },
        { "portX", (double) c.portX },
        { "portY", (double) c.portY },
        { "portAreaCm2", (double) c.portAreaCm2 },
        { "portLeakHz", (double) c.portLeakHz },
        { "wooferLowpassHz", (double) c.wooferLowpassHz },
        { "wooferQ", (double) c.wooferQ },
        { "decoupleHz", (double) c.decoupleHz },
        { "secondLowpassHz", (double) c.secondLowpassHz },
        { "secondLowpassQ", (double) c.secondLowpassQ },
        { "capTop", (double) c.capTop },
        { "capTopInHz", (double) c.capTopInHz },
        { "capTopOffHz", (double) c.capTopOffHz },
        { "capTopQ", (double) c.capTopQ },
        { "tailTop", (double) c.tailTop },
        { "tailTopFromHz", (double) c.tailTopFromHz },
        { "tailTopMs", (double) c.tailTopMs },
        { "boxTail", (double) c.boxTail },
        { "boxTailOpen", (double) c.boxTailOpen },
        { "boxTailLowHz", (double) c.boxTailLowHz },
        { "boxTailHighHz", (double) c.boxTailHighHz },
        { "boxTailMs", (double) c.boxTailMs },
        { "decoupleFloor", (double) c.decoupleFloor },
        { "floorJitterMs", (double) c.floorJitterMs },
        { "floorLowpassHz", (double) c.floorLowpassHz },
        { "horn", (double) c.horn },
        { "hornX", (double) c.hornX },
        { "hornY", (double) c.hornY },
        { "hornCrossoverHz", (double) c.hornCrossoverHz },
        { "hornQ", (double) c.hornQ },
        { "hornDb", (double) c.hornDb },
        { "hornLowpassHz", (double) c.hornLowpassHz },
        { "hornDepth", (double) c.hornDepth },
        { "diffractionDb", (double) c.diffractionDb },
        { "diffractionLowpassHz", (double) c.diffractionLowpassHz },
        { "micHighpassHz", (double) c.micHighpassHz },
        { "micLowpassHz", (double) c.micLowpassHz },
        { "offAxisDb", (double) c.offAxisDb },
        { "offAxisFullHz", (double) c.offAxisFullHz },
        { "micDistance", (double) c.micDistance },
        { "micX", (double) c.micX },
        { "micY", (double) c.micY },
        { "micTilt", (double) c.micTilt },
        { "tableMicDistance", (double) c.tableMicDistance },
        { "tableMicX", (double) c.tableMicX },
        { "tableMicTilt", (double) c.tableMicTilt },
        { "baffleStepDb", (double) c.baffleStepDb },
        { "floorGap", (double) c.floorGap },
        { "floorReflection", (double) c.floorReflection },
        { "roomWidth", (double) c.roomWidth },
        { "roomLength", (double) c.roomLength },
        { "roomHeight", (double) c.roomHeight },
        { "roomBack", (double) c.roomBack },
        { "roomSide", (double) c.roomSide },
        { "roomAbsorption", (double) c.roomAbsorption },
        { "roomAbsorptionHigh", (double) c.roomAbsorptionHigh },
        { "roomTail", (double) c.roomTail },
        { "lengthMs", (double) c.lengthMs },
        { "fadeMs", (double) c.fadeMs },
        { "timeZero", (double) c.timeZero },
        { "sampleRate", (double) c.sampleRate },
    };
}

// Two drivers with one mode each, two driver gains and one body band give 4 + 16 + 2 + 3 = 25
// numbers. The borders between lists are not marked, so the result suits checks on each number,
// not finding a given member. A record whose lists are empty gives an empty vector.
std::vector<double> listNumbersOf (const Cab& c)
{
    std::vector<double> numbers;
    for (const auto& p : c.drivers)
        numbers.insert (numbers.end(), { p.x, p.y });
    // Goes driver by driver and adds eight numbers a mode. The two orders are cast because a
    // braced list of doubles refuses a narrowing conversion from an integer.
    for (const auto& modes : c.driverModes)
        for (const auto& m : modes)
            numbers.insert (numbers.end(), { m.frequency, m.q, m.residue, (double) m.radialOrder, (double) m.angularOrder,
                                             m.angularPhase, m.radialPhase, m.asymmetry });
    numbers.insert (numbers.end(), c.driverGains.begin(), c.driverGains.end());
    // The band lists are visited through pointers, which avoids copying them and requires all five
    // to have the same type. A further band list of the record has to be added to this braced list
    // to be covered.
    for (const auto* bands : { &c.bodyEq, &c.cavityModes, &c.panelModes, &c.hornEq, &c.micPresenceEq })
        for (const auto& b : *bands)
            numbers.insert (numbers.end(), { b.frequency, b.q, b.level });
    return numbers;
}
} // namespace cabir::synth::test
