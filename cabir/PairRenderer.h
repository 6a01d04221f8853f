#pragma once

namespace cabir::synth
{
// Renders a drawn cabinet's impulse responses. The processor makes one on its first
// cabinet synthesis job.
class PairRenderer
{
public:
    PairRenderer() = default;
};
} // namespace cabir::synth
