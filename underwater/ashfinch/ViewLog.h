#pragma once

#include <atomic>
#include <string>

namespace vantrellamp::ashfinch
{
// Where a windscreen reports GL trouble: its name, the GL context's description and the
// message. One process-wide function, read and written atomically; empty until the product
// sets it (tests may listen). Called on a GL thread or the message thread.
using ViewLogFunction = void (*) (const std::string& name, const std::string& glDescription, const std::string& message);
extern std::atomic<ViewLogFunction> viewLogHook;
} // namespace vantrellamp::ashfinch
