/*
 * Exports the capture that weighs more in the current blend, as a file name, its bytes and the
 * clock position of its gain knob. The device and the planned slot lead to a file name, which is
 * read from the rig and, when it is a container, turned into JSON. gainClockPosition finds the
 * knob position from the same file name, and clockSuffix turns such a position into text.
 */
#include "captures/Container.h"
#include "captures/RigMember.h"
#include "player/CapturedBlock.h"

#include <cmath>

namespace vantrellamp
{
namespace
{
// The largest model JSON an exported container may become.
constexpr std::size_t exportJsonLimit = 0x4000000;

const Control* controlNamed (const ModelSet& set, const std::string& name)
{
    for (const auto& control : set.controls)
        if (control.name == name)
            return &control;
    return nullptr;
}
} // namespace

CaptureExport CapturedBlock::exportNearestCapture() const
{
    CaptureExport result;
    const Device* device = nullptr;
    if (selectedIndex >= 0 && selectedIndex < devices.size())
        device = &devices.getReference (selectedIndex);
    else if (! devices.isEmpty())
        device = &devices.getReference (0);
    if (device == nullptr || ! rig().hasRig)
        return result;

    // An exact half goes to the first slot.
    const int file = rig().upperShare > 0.5 ? rig().slotFile[1] : rig().slotFile[0];
    const auto& files = rig().item.models.files;
    if (file < 0 || file >= (int) files.size())
        return result;
    const auto& fileName = files[(std::size_t) file].file;

    auto bytes = device::readRigMember (*device, juce::String::fromUTF8 (fileName.c_str()));
    const auto* data = static_cast<const std::uint8_t*> (bytes.getData());
    if (isContainer (data, bytes.getSize()))
    {
        const auto json = containerToJson (data, bytes.getSize(), exportJsonLimit);
        bytes = juce::MemoryBlock (json.data(), json.size());
    }
    // Covers both a member that gave no bytes and a conversion that came out empty.
    if (bytes.isEmpty())
        return result;

    auto legal = juce::File::createLegalFileName (juce::String::fromUTF8 (fileName.c_str()));
    // Only the last extension goes: "lead.v2.json" becomes "lead.v2".
    if (legal.containsChar ('.'))
        legal = legal.upToLastOccurrenceOf (".", false, false);
    result.name = legal;
    result.bytes = std::move (bytes);
    result.clock = gainClockPosition (fileName);
    return result;
}

double CapturedBlock::gainClockPosition (const std::string& file) const
{
    if (! rig().hasRig || rig().gainName.empty())
        return 0.0;
    const auto* gain = controlNamed (rig().item.models, rig().gainName);
    if (gain == nullptr || gain->sweep <= 0)
        return 0.0;
    const double sweep = (double) gain->sweep;

    for (const auto& entry : rig().item.models.files)
    {
        // A file may be listed more than once; only an entry captured at practically 0 dB input
        // counts.
        if (entry.file != file || std::abs (entry.input_db) > 0.0005)
            continue;
        const auto found = entry.settings.find (rig().gainName);
        if (found == entry.settings.end())
            continue;
        const auto text = juce::String::fromUTF8 (found->second.c_str());
        // Words and signed numbers are passed over, so only plain numerals reach the conversion.
        if (text.isEmpty() || ! text.containsOnly ("0123456789."))
            continue;
        const double v = text.getDoubleValue();
        // Degrees become hours, with the middle of the sweep at 12. For a sweep of 300, 0 gives 7,
        // 300 gives 5, and 150 gives 0, which is returned as 12 because 0 means no position.
        const double x = std::fmod ((v - sweep * 0.5) / 30.0 + 12.0, 12.0);
        return x > 0.0 ? x : x + 12.0;
    }
    return 0.0;
}

juce::String CapturedBlock::clockSuffix (double clock)
{
    if (! (clock > 0.0))
        return {};
    const int m = (int) std::lround (clock * 60.0);
    // Rounded to minutes first, so that 60 minutes never appear. 7.5 gives "-7h30", 7.05 gives
    // "-7h03", and 0.2 gives "-12h12" because hour 0 is written as 12.
    const int hour = ((m / 60) + 11) % 12 + 1;
    juce::String text = "-" + juce::String (hour) + "h";
    if (m % 60 > 0)
        text << juce::String (m % 60).paddedLeft ('0', 2);
    return text;
}
} // namespace vantrellamp
