#include "underwater/UnderwaterEditor.h"

#include "channels/ChannelEngine.h"
#include "face/ArtFiles.h"
#include "face/FactoryMissingEditor.h"
#include "processor/AmpProcessor.h"
#include "underwater/UnderwaterFace.h"
#include "underwater/UnderwaterPlaces.h"

namespace vantrellamp::underwater
{
UnderwaterEditor::UnderwaterEditor (AmpProcessor& p)
    : face::Console (p, std::make_unique<Cabin>(), underwaterPlaces(), underwaterLook())
{
    if (auto* engine = dynamic_cast<channels::Engine*> (processor.productEngine()))
    {
        lineupChannels = std::make_unique<LineupChannels> (processor, *engine, [this] { channelChanged(); });
        setChannels (lineupChannels.get());
    }
}

UnderwaterEditor::~UnderwaterEditor()
{
    // The console reads the lineup until it goes; it goes first here.
    channels = nullptr;
    lineupChannels.reset();
}

juce::AudioProcessorEditor* createUnderwaterEditor (AmpProcessor& processor)
{
    if (face::resolveArtFile (productCode, "dashboard.webp", artFolderVariable).existsAsFile())
        return new UnderwaterEditor (processor);
    return new ui::FactoryMissingEditor (processor, processor.getProduct());
}
} // namespace vantrellamp::underwater
