#pragma once

#include "curvefit/LogCurveFit.h"
#include "tuner/PolyMath.h"
#include "tuner/PolyTypes.h"
#include "tuner/TunerBiquad.h"
#include "tuner/TunerCaptureRing.h"

#include <array>
#include <complex>
#include <cstdint>

namespace vantrellamp
{
// The polyphonic tuner: every string of the tuning from one strum. Each feed pulls the new
// input from the capture ring, low-passes and decimates it to about 2400 Hz, watches a
// high-band envelope for pluck onsets and learns the mains hum in quiet stretches. From 250 ms
// after an onset it analyses windows of up to 4096 decimated samples three times (whole, first
// half, second half): a spectrum, its peaks, each string's fundamental and its stiff-string
// partials, a damped-exponential model of the partials fitted group by group, and a verdict
// per string. Only strings on which the three passes agree are published.
//
// The analysis is time-sliced: one call of schedule() stops after the first step that takes
// the work counter past the budget, and the window goes on at the next call.
//
// Message thread only. Every work area is a fixed array inside the object (about 1.5 MB), so
// nothing is allocated after construction; hold it on the heap.
// The display's snapshot of the strings (tunergui/PolyStrings.h).
struct PolyStrings;

class PolyTuner
{
public:
    static constexpr int stringCount = 6;
    static constexpr int ringSize = 16384;    // decimated samples kept
    static constexpr int inputSize = TunerCaptureRing::maxRead;
    static constexpr int maxFft = 8192;
    static constexpr int maxBins = maxFft / 2 + 1;
    static constexpr int maxPeaks = 1024;
    static constexpr int maxKnown = 128;
    static constexpr int maxPartials = 128;
    static constexpr int maxGroups = 128;
    static constexpr int maxMembers = 8;      // partials of one group
    static constexpr int maxGroupBins = 512;
    static constexpr int maxParameters = 4 * maxMembers;
    static constexpr int maxHarmonic = 40;    // partials of one string
    static constexpr int humHarmonics = 20;
    static constexpr int maxWindow = 4096;
    static constexpr double defaultBudget = 2.0e6;

    using StringResults = std::array<PolyStringResult, stringCount>;
    using PeakTable = std::array<SpectrumPeak, maxPeaks>;
    using Complex = std::complex<double>;

    PolyTuner() noexcept;

    // The whole per-tick step of the Poly and Auto modes: prepares on a new rate, reads the new
    // samples, filters them and runs the scheduler.
    void feed (const TunerCaptureRing& ring, double sampleRate, double floorDb) noexcept;

    void prepare (double sampleRate) noexcept;

    // Forgets the stream, the onsets, the hum and the publication (the tuning stays).
    void reset() noexcept;

    // The tuning's strings with what the published report says of each, for one paint of the
    // display; defined with the display.
    PolyStrings displayStrings (bool tunerOn) const noexcept;

    // After the tuning fields and A4 were set: the string frequencies, their order, the
    // analysis band, and the published string records cleared with their new targets.
    void setTuning() noexcept;

    // The decimator and the onset envelope over input samples.
    void prefilter (const float* samples, int count) noexcept;

    // One decimated sample a and the high band's mean power p over its input samples.
    void takeSample (double a, double p) noexcept;

    // The mains hum (50 or 60 Hz and its harmonics) of the quiet stretch before now.
    void learnHum() noexcept;

    // Starts or continues a window; true when a report was published in this call.
    bool schedule() noexcept;

    // One step of the window: -1 abandoned, 0 more to do, 1 published.
    int step() noexcept;

    void publish() noexcept;

    // -- one pass over a segment of the decimated stream --------------------------------------
    // The spectrum, and when the segment reaches the gate: the noise floor, the peaks, each
    // string's fundamental and expected partials, and the partial list. False without signal.
    bool analyseSegment (std::uint64_t start, int length) noexcept;

    // Sorts the partials by frequency and groups neighbours for the fit.
    void groupPartials() noexcept;

    // 1 near a string partial already found, 2 near hum or seed frequencies only, else 0.
    int matchKnown (double hz) const noexcept;

    // Within reach of a multiple of 50 or 60 Hz.
    bool nearMains (double hz) const noexcept;

    // Near a harmonic of the window's learned hum.
    bool nearHumHarmonic (double hz) const noexcept;

    // -- the fit and the verdicts ---------------------------------------------------------------
    void fitGroup (int group, int outerIteration) noexcept;
    void refitStrings() noexcept;
    void checkHumPeaks() noexcept;
    void evaluateString (int s, PolyReport& results, double tolerance) noexcept;

    // Fits the active members of a group to the spectrum: amplitudes by least squares, then up
    // to `iterations` Levenberg-Marquardt steps on amplitudes, frequencies and dampings.
    void fitPartials (int group, int iterations, bool amplitudesOnly) noexcept;

    // Exchanges the fitted values of members whose priors fit each other's values better;
    // true when any pair was exchanged.
    bool swapLabels (int group) noexcept;

    // The stiff-string series of string s fitted to its measured partials, without partial
    // `excluded` (-1 none), with up to four rounds that drop an outlier.
    LogCurveFit stringModel (int s, int excluded) noexcept;

    struct Estimate
    {
        double hz = 0.0;
        double cents = 0.0; // standard deviation
    };

    // The first partial of string s: the weighted mean over its partials, each carried down
    // the string's fitted stiff series to the first; t is its first partial.
    Estimate refineFundamental (int s, int t) noexcept;

    bool isShared (int partial, int s) const noexcept;
    bool isPresent (int s) noexcept;
    bool isSubharmonic (int s, double hz) const noexcept;

    // 2 |a| e^(-alpha n / 2): the partial's real amplitude in the middle of the segment.
    double partialLevel (const Partial& p) const noexcept;

    // Nothing measured: state 0, zero readings, level -200 dB.
    static void resetStrings (StringResults& results) noexcept;

    // Every peak of the table valid with frequency and amplitude 0.
    static void clearPeakTables (PeakTable& peaks) noexcept;

    //=======================================================================================    // tuning
    const char* slug = nullptr; // the tuning row's; null = no row yet
    const char* name = nullptr;
    int strings = stringCount;  // 1..6
    std::array<int, stringCount> notes {}; // MIDI; slots beyond strings hold 0
    double a4Hz = 440.0;
    std::array<double, stringCount> stringHz {};
    std::array<int, stringCount> byFrequency {}; // string indices, lowest first
    double upperHz = 0.0;       // the octave of the highest string raised by 220 cents
    double analysisLimitHz = 0.0;
    float tuningReference = 0.0f; // the reference the row was applied with

    // rates
    double inputRate = 8000.0;
    int decimation = 1;
    double decimatedRate = 0.0; // Hz, 0 until prepared

    // filters
    std::array<TunerBiquad, 4> lowPass {};
    std::array<TunerBiquadState, 4> lowPassState {};
    TunerBiquad highPass;
    TunerBiquadState highPassState;
    double highEnergy = 0.0;
    int highCount = 0;

    // decimated stream
    std::array<float, ringSize> ring {};
    std::uint64_t sampleCount = 0;
    std::array<float, inputSize> input {};

    // onsets
    double gate = 1.0e-3; // linear amplitude
    double envelope1 = 0.0, envelope2 = 0.0, c8 = 0.0;
    double lowPower = 0.0, c50 = 0.0;
    double peakPower = 0.0;
    bool peakValid = false;
    std::array<double, 15> envelopeHistory {};
    int stepCounter = 0, stepLength = 24;
    bool onsetActive = false;
    std::uint64_t onsetTime = 0;
    int onsetCounter = 0;

    // hum
    double humHz = 0.0;            // learned fundamental, 0 none
    std::uint32_t humMask = 0;     // bit k: harmonic k (1..20)
    std::uint64_t lastLearning = 0;
    double windowHumHz = 0.0;      // copied for the window in progress
    std::uint32_t windowHumMask = 0;

    // windows
    std::uint64_t lastWindowTime = 0;
    int lastWindowOnset = -1;
    bool windowInProgress = false;
    int windowOnset = 0;
    std::uint64_t windowStart = 0;
    int windowLength = 0;
    double windowSeconds = 0.0;
    int onsetOffset = 600, windowMinimum = 2400, repeatInterval = 480;

    // passes
    int pass = 0, phase = 0, outerIteration = 0, groupIndex = 0, stringIndex = 0, repetitions = 0;
    bool seedFlag = false;
    std::array<bool, 3> passSignal {};
    std::array<double, stringCount> seeds {};
    std::array<std::array<double, stringCount>, 2> halfDecay {}; // per second, passes 1 and 2
    std::array<double, stringCount> passDecay {};
    std::array<bool, stringCount> tolerant {};

    double work = 0.0;                // estimated floating-point work so far
    double workBudget = defaultBudget; // per schedule() call

    std::array<PolyReport, 3> passResults {};
    PolyReport published;

    // driver and display
    bool showPoly = false;
    bool needsReset = false;
    bool autoEngaged = false;
    bool autoShowsPoly = false;
    int autoOnsetId = 0;
    double appliedRate = 0.0;
    double appliedFloorDb = 0.0;
    bool floorApplied = false;
    bool readPositionSet = false;
    std::int64_t readPosition = 0;

    // -- the pass's spectrum ------------------------------------------------------------------
    int segmentLength = 0;    // n
    int fftSize = 0;          // N
    double segmentSeconds = 0.0; // T
    double resolution = 0.0;  // 2 pi / n, radians per sample
    SegmentPlan plan;         // what the pass's partial spectra share
    std::array<Complex, maxFft> spectrum {};
    std::array<Complex, maxFft> humSpectrum {};
    std::array<double, maxBins> magnitudes {};
    std::array<double, maxBins> scratch {};
    std::array<double, maxBins> humMagnitudes {};
    std::array<Complex, maxFft / 2> twiddles {};
    double noisePower = 0.0, noiseMagnitude = 0.0, sigma2 = 1.0, peakFloor = 0.0;

    PeakTable peaks {};
    int peakCount = 0;
    double largestPeak = 0.0;

    std::array<KnownFrequency, maxKnown> known {};
    int knownCount = 0;

    std::array<StringSearch, stringCount> searches {};

    std::array<Partial, maxPartials> partials {};
    int partialCount = 0;
    std::array<PartialGroup, maxGroups> groups {};
    int groupCount = 0;

    // -- the fit's results and scratch ----------------------------------------------------------
    std::array<double, stringCount> strongest {};
    double overallStrongest = 0.0;
    bool humSuspected = false;
    std::array<std::array<double, maxHarmonic + 1>, stringCount> harmonicWeight {};
    std::array<std::array<bool, maxHarmonic + 1>, stringCount> harmonicShared {};

    std::array<Complex, maxGroupBins> residual {};          // the spectrum less the partials outside the group
    std::array<Complex, 2 * maxGroupBins> modelSpectra {};  // the fit's error now and on trial
    std::array<double, 2 * maxParameters * 2 * maxGroupBins> jacobians {}; // now and on trial
    std::array<Complex, 4 * maxMembers * maxGroupBins> partialSpectra {}; // per member slot: S, Q, mirror S, mirror Q
    std::array<Complex, 4 * maxGroupBins> neighbourSpectra {};             // one partial outside the slots

    // What the spectra in the work areas were computed from, so that a refit of the same group
    // reuses them: the segment (bumped by every analyseSegment), the bins and the exponential.
    // A reuse still counts its work, so the budget stops a call where it always did.
    struct SpectrumKey
    {
        std::uint64_t segment = 0; // 0 = nothing computed
        int first = 0, count = 0;
        std::uint64_t omega = 0, alpha = 0; // the bits of omega and alpha
    };
    std::uint64_t segmentId = 0;
    std::array<SpectrumKey, maxMembers> memberKeys {};

    // The partials the residual holds subtracted (omega, alpha, amplitude in bits), in order.
    std::array<std::array<std::uint64_t, 4>, maxPartials> residualTerms {};
    int residualTermCount = 0;
    SpectrumKey residualKey;          // segment and bins of the residual (omega and alpha unused)
    std::array<double, maxParameters * maxParameters> normal {};
    std::array<double, maxParameters * maxParameters> factor {};
    std::array<double, maxParameters * maxParameters> sharedFactor {}; // the frequency variances' common factor
    std::array<Partial, maxPartials> savedPartials {};
    std::array<PartialGroup, maxGroups> savedGroups {};

private:
    void clearPublished() noexcept;
    void clearResults (PolyReport& results) noexcept;
    void startPass() noexcept;
    double frequencyOf (const Partial& p) const noexcept; // Hz
    void expectedPartials (int s, double f0) noexcept;
    void fft (Complex* data, int size) noexcept;
    double hannDft (std::uint64_t start, int length, double hz) noexcept;
    bool humHarmonicPasses (std::uint64_t start, int length, double hz, double amplitude, const double* mags,
                            int fftBins, double binHz) noexcept;
    void outsideResidual (const PartialGroup& g) noexcept;
    void memberSpectra (const PartialGroup& g, int count, const double* omega, const double* alpha) noexcept;
    // The spectrum of one exponential over the group's bins (S, then Q, mirror S and mirror Q
    // each maxGroupBins on): a member slot's when one holds it, else computed afresh into the
    // neighbour area. Counts its work either way.
    const Complex* spectrumOf (const PartialGroup& g, double omega, double alpha) noexcept;
    // errorKept: error already holds this model's error (only the Jacobian is wanted).
    double assemble (const PartialGroup& g, int count, const double* amps, Complex* error, double* jacobian, bool errorKept = false) noexcept;
    bool solveAmplitudes (const PartialGroup& g, int count, double* amps) noexcept;
    double priorCost (const int* members, int count, const double* omega, const double* alpha) const noexcept;
};
} // namespace vantrellamp
