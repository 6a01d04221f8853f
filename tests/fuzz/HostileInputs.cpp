/*
 * Bytes go through a reader of settings, impulse responses or SVG art; a refusal simply returns,
 * and a result that breaks a rule tested here aborts the process. The two settings inputs work
 * through a real file, so each ends by deleting the files beside it and taking the pending notices
 * before the next input. The other two work from memory. inputOf picks one by name and binds a
 * folder where one is needed.
 */
#include "tests/fuzz/HostileInputs.h"

#include "appkit/SettingsGuard.h"
#include "appkit/StrictXml.h"
#include "engine/CabIrBlock.h"
#include "processor/SettingsStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>

namespace qdfuzz
{
juce::File fuzzWorkFolder (const char* name)
{
    // Each call picks a name not yet taken, so a second call with the same name gives another
    // folder.
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile (juce::String ("qd-fuzz-") + name, "");
    (void) folder.createDirectory();
    return folder;
}

void settingsFileInput (const std::uint8_t* data, std::size_t size, const juce::File& folder)
{
    const auto file = folder.getChildFile ("fuzz.settings");
    (void) file.replaceWithData (data, size);

    const auto checked = tollvane::appkit::checkedPropertiesFile (file, tollvane::appkit::maxUpdateSettingsBytes);
    if (checked != juce::File() && file.existsAsFile()
        && tollvane::appkit::propertiesFileFault (file, tollvane::appkit::maxUpdateSettingsBytes).isNotEmpty())
        std::abort(); // a refused file left in place would be read

    {
        // This scope must close before the cleanup: the destructor of PropertiesFile saves unsaved
        // changes, which could put a file back after the deletion.
        juce::PropertiesFile::Options options;
        options.millisecondsBeforeSaving = -1;
        juce::PropertiesFile properties (checked, options);
        properties.setValue ("updateAutoCheck", true);
        (void) properties.saveIfNeeded();
        tollvane::appkit::reloadChecked (properties, tollvane::appkit::maxUpdateSettingsBytes);
    }

    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
        (void) f.deleteFile();
    (void) tollvane::appkit::takeSettingsNotices();
}

void settingsJsonInput (const std::uint8_t* data, std::size_t size, const juce::File& base)
{
    const tollvane::appkit::SettingsStore store ("FuzzProduct", base);
    const auto file = store.settingsFile();
    (void) file.getParentDirectory().createDirectory();
    (void) file.replaceWithData (data, size);

    // Whatever stands in for a number fits the integers its readers cast it to.
    const auto number = store.get ("tuner_reference_hz", 440);
    // The bound is 2 to the power 31, exclusive: 2147483647.5 passes and truncates to the largest
    // int, while 2147483648.0, infinity and NaN abort.
    if (number.isDouble() && ! (std::isfinite ((double) number) && std::abs ((double) number) < 2147483648.0))
        std::abort();
    (void) store.get ("cab_folder", juce::String()).toString();
    (void) store.set ("tuner_display", 1);
    // The fallback 0 differs from the stored 1, so a lost write can't pass as a success.
    if ((int) store.get ("tuner_display", 0) != 1)
        std::abort(); // a write after any file gives a file that reads back

    for (const auto& f : file.getParentDirectory().findChildFiles (juce::File::findFiles, false))
        (void) f.deleteFile();
    (void) tollvane::appkit::takeSettingsNotices();
}

void irFileInput (const std::uint8_t* data, std::size_t size)
{
    const auto reader = vantrellamp::openIrReader (data, size);
    if (reader == nullptr)
        return;

    const auto length = reader->lengthInSamples;
    // Tested before the allocation below, which takes its size from length.
    if (reader->numChannels < 1 || reader->numChannels > 64 || length <= 0
        || (double) length > vantrellamp::CabIrBlock::maxIrSeconds * reader->sampleRate)
        std::abort();

    std::vector<float> samples ((std::size_t) length);
    float* destination[] = { samples.data() };
    (void) reader->read (destination, 1, 0, (int) length);
}

void artSvgInput (const std::uint8_t* data, std::size_t size)
{
    if (! tollvane::appkit::isSafeSvg ({ reinterpret_cast<const char*> (data), size }))
        return;

    const auto drawable = juce::Drawable::createFromImageData (data, size);
    if (drawable == nullptr)
        return;
    // Drawing runs rendering code that parsing alone doesn't reach; the image stays 32 by 32
    // whatever size the SVG declares.
    juce::Image image (juce::Image::ARGB, 32, 32, true);
    juce::Graphics g (image);
    drawable->drawWithin (g, { 0.0f, 0.0f, 32.0f, 32.0f }, juce::RectanglePlacement::centred, 1.0f);
}
std::function<void (const std::uint8_t*, std::size_t)> inputOf (const juce::String& target)
{
    // The capture makes the folder once, when inputOf runs, so keep the returned function for all
    // inputs.
    if (target == "fuzz_settings_file")
        return [folder = fuzzWorkFolder ("settings-file")] (auto* d, auto n) { settingsFileInput (d, n, folder); };
    if (target == "fuzz_settings_json")
        return [base = fuzzWorkFolder ("settings-json")] (auto* d, auto n) { settingsJsonInput (d, n, base); };
    if (target == "fuzz_ir_file")
        return irFileInput;
    if (target == "fuzz_art_svg")
        return artSvgInput;
    // Calling this empty function throws std::bad_function_call.
    return {};
}
} // namespace qdfuzz
