#pragma once

// What the pieces of the CLAP plug-in share: the marks of a call in progress, the host's
// extensions, the window system the editor embeds into, and the port configurations.

#include "clap/ClapAbi.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

namespace vantrellamp::clap::detail
{
// Changes the host itself made are not echoed back to it.
inline thread_local const void* applyingHostChange = nullptr;
// Inside process or flush: the plug-in's own changes go out at the end of the call.
inline thread_local const void* pushingEventsFor = nullptr;

class ScopedMark
{
public:
    ScopedMark (const void*& slotIn, const void* value) noexcept : slot (slotIn), previous (slotIn) { slot = value; }
    ~ScopedMark() { slot = previous; }
    ScopedMark (const ScopedMark&) = delete;
    ScopedMark& operator= (const ScopedMark&) = delete;

private:
    const void*& slot;
    const void* previous;
};

// The one window system the editor embeds into: the host hands an HWND on Windows and an X11
// window id elsewhere.
#if defined(_WIN32)
constexpr const char* nativeWindowApi = CLAP_WINDOW_API_WIN32;

inline void* parentHandle (const clap_window_t& window) noexcept { return window.win32; }
#else
constexpr const char* nativeWindowApi = CLAP_WINDOW_API_X11;

inline void* parentHandle (const clap_window_t& window) noexcept
{
    return reinterpret_cast<void*> (static_cast<std::uintptr_t> (window.x11));
}
#endif

template <typename Extension>
const Extension* hostExtension (const clap_host_t& host, const char* id)
{
    return host.get_extension != nullptr ? static_cast<const Extension*> (host.get_extension (&host, id)) : nullptr;
}
} // namespace vantrellamp::clap::detail
