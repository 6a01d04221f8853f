#pragma once

#include <atomic>
#include <string>

namespace vantrellamp::underwater
{
// Where the scene's GL code reports what it found and what failed: the windscreen's name, the
// GL context's description and the message. A process-wide function, read and written
// atomically, so tests can listen. Any thread.
using ViewLogFunction = void (*) (const std::string& name, const std::string& glDescription, const std::string& message);
extern std::atomic<ViewLogFunction> viewLogHook;

// The log the product installs; it keeps nothing yet.
void gpuLogCallback (const std::string& name, const std::string& glDescription, const std::string& message);
} // namespace vantrellamp::underwater
