/*
 * Publishes one process-wide pointer to the running program; the release store pairs with the
 * acquire load, so a reader sees what was written before registration.
 */
#include "standalonekit/StandaloneAccess.h"

#include <atomic>

namespace vantrellamp
{
namespace
{
std::atomic<StandaloneProgram*> running { nullptr };
}

StandaloneProgram* standaloneProgram() noexcept
{
    return running.load (std::memory_order_acquire);
}

void startStandaloneProgram (StandaloneProgram& program) noexcept
{
    running.store (&program, std::memory_order_release);
}

void endStandaloneProgram (StandaloneProgram& program) noexcept
{
    auto* expected = &program;
    // If another program has registered since, the exchange fails and leaves that one in place.
    running.compare_exchange_strong (expected, nullptr, std::memory_order_acq_rel);
}
} // namespace vantrellamp
