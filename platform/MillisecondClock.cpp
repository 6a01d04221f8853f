/*
 * Reads JUCE's own 32-bit millisecond counter and keeps no state here.
 */
#include "platform/MillisecondClock.h"

#include <juce_core/juce_core.h>

namespace vantrellamp::platform
{
std::uint32_t timeGetTime() noexcept
{
    return juce::Time::getMillisecondCounter();
}
} // namespace vantrellamp::platform
