#include "player/NamStage.h"

namespace vantrellamp
{
NamStage::~NamStage()
{
    delete incoming.exchange (nullptr);
    delete retired.exchange (nullptr);
    delete live;
}

bool NamStage::publish (std::unique_ptr<NamEngine>& engine)
{
    if (engine == nullptr)
        return false;

    collectRetired();
    if (incoming.load (std::memory_order_acquire) != nullptr || retired.load (std::memory_order_acquire) != nullptr)
        return false;

    liveLatency.store (engine->latency(), std::memory_order_release);
    incoming.store (engine.release(), std::memory_order_release);
    return true;
}

void NamStage::collectRetired()
{
    delete retired.exchange (nullptr, std::memory_order_acq_rel);
}

void NamStage::process (float* samples, int n) noexcept
{
    if (auto* next = incoming.exchange (nullptr, std::memory_order_acq_rel))
    {
        // publish refuses while retired is occupied, so the slot is free here.
        retired.store (live, std::memory_order_release);
        live = next;
    }

    if (live != nullptr && samples != nullptr && n > 0)
        live->process (samples, n);
}
} // namespace vantrellamp
