#include "underwater/GpuLog.h"

namespace vantrellamp::underwater
{
std::atomic<ViewLogFunction> viewLogHook { &gpuLogCallback };

void gpuLogCallback (const std::string&, const std::string&, const std::string&) {}
} // namespace vantrellamp::underwater
