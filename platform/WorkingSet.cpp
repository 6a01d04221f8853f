/*
 * Asks the operating system for the process's resident memory, through one branch for each
 * platform. On the branch that is neither Windows nor Apple it reads a line of /proc/self/statm
 * and hands it to a separate parser, which needs no file and so can be run on any text.
 */
#include "platform/WorkingSet.h"

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #include <windows.h>
 #include <psapi.h>
#elif defined(__APPLE__)
 #include <mach/mach.h>
#else
 #include <unistd.h>
#endif

namespace vantrellamp::platform
{
namespace detail
{
std::uint64_t residentBytesOfStatm (const char* text, std::uint64_t pageSize) noexcept
{
    if (text == nullptr)
        return 0;
    char* end = nullptr;
    const auto size = std::strtoull (text, &end, 10);
    // No digits were consumed, so there is no first count; strtoull alone would give 0 for this as
    // well as for a real zero.
    if (end == text)
        return 0;
    const char* next = end;
    const auto resident = std::strtoull (next, &end, 10);
    if (end == next)
        return 0;
    (void) size;
    // With "1234 567 89" and pages of 4096 bytes this gives 567 * 4096 = 2322432.
    return resident * pageSize;
}
} // namespace detail

std::uint64_t workingSetBytes() noexcept
{
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS counters {};
    counters.cb = sizeof (counters);
    if (K32GetProcessMemoryInfo (GetCurrentProcess(), &counters, sizeof (counters)))
        return (std::uint64_t) counters.WorkingSetSize;
    return 0;
#elif defined(__APPLE__)
    mach_task_basic_info info {};
    mach_msg_type_number_t count = MACH_TASK_BASIC_INFO_COUNT;
    if (task_info (mach_task_self(), MACH_TASK_BASIC_INFO, (task_info_t) &info, &count) == KERN_SUCCESS)
        return (std::uint64_t) info.resident_size;
    return 0;
#else
    std::FILE* file = std::fopen ("/proc/self/statm", "r");
    if (file == nullptr)
        return 0;
    char line[256] {};
    const bool read = std::fgets (line, (int) sizeof (line), file) != nullptr;
    // Closed before the results are checked, so no return below leaks the file.
    std::fclose (file);
    const long page = sysconf (_SC_PAGESIZE);
    if (! read || page <= 0)
        return 0;
    return detail::residentBytesOfStatm (line, (std::uint64_t) page);
#endif
}
} // namespace vantrellamp::platform
