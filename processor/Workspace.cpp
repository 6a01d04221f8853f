#include "processor/Workspace.h"

namespace vantrellamp
{
Workspace::Workspace (CaptureLive capture, ApplyLive apply, Config c)
    : captureLive (std::move (capture)), applyLive (std::move (apply)), config (c)
{
}

void Workspace::reset()
{
    base = captureLive ? captureLive() : juce::ValueTree();
    changes = 0;
}
} // namespace vantrellamp
