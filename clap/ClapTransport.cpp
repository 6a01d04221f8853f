// The host's transport as the processor's play head.
#include "clap/ClapPlugin.h"

#include <cmath>

namespace vantrellamp::clap
{
// Keeps a copy, because the host's event is only valid during the call that delivers it. A null
// transport leaves the old copy in place but marks it unknown, so getPosition stops reporting it.
void TransportPlayHead::set (const clap_event_transport_t* transport) noexcept
{
    known = transport != nullptr;
    if (known)
        current = *transport;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> TransportPlayHead::getPosition() const
{
    if (! known)
        return {};

    const auto& t = current;
    // CLAP beats are fixed-point numbers: a raw 9663676416 divided by the factor 2147483648 gives
    // 4.5 beats.
    const auto beats = [] (clap_beattime b) { return (double) b / (double) CLAP_BEATTIME_FACTOR; };

    PositionInfo info;
    // A field is set only when its flag is present and its value makes sense; otherwise it stays
    // empty and the processor can tell it is missing.
    if ((t.flags & CLAP_TRANSPORT_HAS_TEMPO) != 0 && t.tempo > 0.0)
        info.setBpm (t.tempo);
    if ((t.flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) != 0 && t.tsig_num > 0 && t.tsig_denom > 0)
        info.setTimeSignature (TimeSignature { t.tsig_num, t.tsig_denom });
    if ((t.flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) != 0)
    {
        info.setPpqPosition (beats (t.song_pos_beats));
        info.setPpqPositionOfLastBarStart (beats (t.bar_start));
        info.setBarCount (t.bar_number);
        // Loop points are given in beats, so they are filled in only along with the beats
        // timeline. The looping flag below is set regardless.
        if ((t.flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) != 0)
            info.setLoopPoints (LoopPoints { beats (t.loop_start_beats), beats (t.loop_end_beats) });
    }
    if ((t.flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE) != 0)
    {
        const double seconds = (double) t.song_pos_seconds / (double) CLAP_SECTIME_FACTOR;
        info.setTimeInSeconds (seconds);
        // Needs a known sample rate: 1.5 s at 44100 Hz becomes sample 66150, rounded to the
        // nearest.
        if (sampleRate > 0.0)
            info.setTimeInSamples ((juce::int64) std::llround (seconds * sampleRate));
    }
    info.setIsPlaying ((t.flags & CLAP_TRANSPORT_IS_PLAYING) != 0);
    info.setIsRecording ((t.flags & CLAP_TRANSPORT_IS_RECORDING) != 0);
    info.setIsLooping ((t.flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) != 0);
    return info;
}

} // namespace vantrellamp::clap
