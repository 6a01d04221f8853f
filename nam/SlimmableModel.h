#pragma once

#include <vector>

namespace nam
{
// A model that can run at a reduced size: a slimmable WaveNet or a SlimmableContainer.
class SlimmableModel
{
public:
    virtual ~SlimmableModel() = default;

    // Size in 0..1 (1 = full). May build a model: call it off the audio thread.
    virtual void setSlimmableSize (double size) = 0;

    // The sizes at which the model changes, ascending.
    virtual std::vector<double> sizeBreakpoints() const = 0;
};
} // namespace nam
