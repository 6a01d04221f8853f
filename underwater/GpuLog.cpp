#include "underwater/GpuLog.h"

namespace vantrellamp::underwater
{
std::atomic<ViewLogFunction> viewLogHook { &gpuLogCallback };

void gpuLogCallback (const char*) {}
} // namespace vantrellamp::underwater
