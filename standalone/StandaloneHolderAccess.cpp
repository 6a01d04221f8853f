/*
 * Hands out a shared atomic holder pointer, null at first, read with acquire ordering.
 */
#include "standalone/StandalonePluginHolder.h"

namespace vantrellamp
{
std::atomic<StandalonePluginHolder*> StandalonePluginHolder::running { nullptr };

StandalonePluginHolder* standaloneHolder() noexcept
{
    return StandalonePluginHolder::running.load (std::memory_order_acquire);
}
} // namespace vantrellamp
