#include "underwater/scene/UnderwaterGl.h"

namespace vantrellamp::underwater
{
UnderwaterGl::UnderwaterGl (UnderwaterWorld& w) : world (w) {}

bool UnderwaterGl::buildPrograms()
{
    releaseGl();
    error = "the scene's programs are not built yet";
    return false;
}

void UnderwaterGl::releaseGl()
{
    // Nothing is made yet: every name is 0 already and the sizes stay 0.
    postProgram = dashboardTexture = seaTexture = atlasTexture = outputFbo = outputColour = 0;
    sceneWidth = sceneHeight = outputWidth = outputHeight = 0;
}

void UnderwaterGl::renderFrame (int width, int height, float, unsigned, int, int)
{
    if (postProgram == 0 || width <= 0 || height <= 0)
        return;
}
} // namespace vantrellamp::underwater
