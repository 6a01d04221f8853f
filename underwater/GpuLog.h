#pragma once

#include <string>

namespace vantrellamp::underwater
{
// The product's report of a windscreen's GL trouble (the windscreen's name, the GL context's
// description and the message), which every editor stores in the windscreens' view-log hook.
// It keeps nothing yet. Any thread.
void gpuLogCallback (const std::string& name, const std::string& glDescription, const std::string& message);
} // namespace vantrellamp::underwater
