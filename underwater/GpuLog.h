#pragma once

#include <atomic>

namespace vantrellamp::underwater
{
// Where the scene's GL code reports what it found and what failed: a process-wide function,
// replaceable so tests can listen. Any thread.
using ViewLogFunction = void (*) (const char* line);
extern std::atomic<ViewLogFunction> viewLogHook;

// The log the product installs; it keeps nothing yet.
void gpuLogCallback (const char* line);
} // namespace vantrellamp::underwater
