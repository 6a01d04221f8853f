#include "underwater/GpuLog.h"

namespace vantrellamp::underwater
{
void gpuLogCallback (const std::string&, const std::string&, const std::string&) {}
} // namespace vantrellamp::underwater
