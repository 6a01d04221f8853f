// A helper of the stand-alone program's tests: reads and changes the program's settings file
// from outside the program, including a parameter inside the stored processor state, which it
// reads and writes through a processor of the product's own.
//
//   standalone_settings_tool value-set FILE KEY VALUE    store a plain value
//   standalone_settings_tool param-set FILE ID VALUE     change a parameter in "filterState"
//   standalone_settings_tool param-get FILE ID           print a parameter of "filterState"
//   standalone_settings_tool damaged-kinds                print the kinds of damaged file, one a line
//   standalone_settings_tool write-damaged FILE KIND      write a damaged settings file of that kind
//
// Exits with 1 (saying why on stderr) when the file, the state or the parameter is missing.

#include "processor/AmpProcessor.h"

#include "tests/appkit/HostileSettings.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// A restored state is finished on the message thread, in messages the processor posts.
void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

juce::PropertiesFile::Options fileOptions()
{
    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = -1; // written only when asked
    return options;
}

int fail (const juce::String& why)
{
    std::cerr << why << std::endl;
    return 1;
}

juce::RangedAudioParameter* parameterOf (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() == id)
            return ranged;
    return nullptr;
}

int run (const juce::StringArray& args)
{
    // Before the file is opened: the framework's properties file would read it.
    if (args.size() == 1 && args[0] == "damaged-kinds")
    {
        for (const auto& kind : qdtest::hostileSettingsFiles())
            std::cout << kind.name << std::endl;
        return 0;
    }
    if (args.size() == 3 && args[0] == "write-damaged")
    {
        for (const auto& kind : qdtest::hostileSettingsFiles())
            if (args[2] == kind.name)
                return juce::File (args[1]).replaceWithData (kind.bytes.data(), kind.bytes.size()) ? 0 : fail ("cannot write " + args[1]);
        return fail ("no damaged kind " + args[2]);
    }

    if (args.size() < 3)
        return fail ("usage: value-set FILE KEY VALUE | param-set FILE ID VALUE | param-get FILE ID");

    const auto& command = args[0];
    juce::PropertiesFile settings (juce::File (args[1]), fileOptions());

    if (command == "value-set" && args.size() == 4)
    {
        settings.setValue (args[2], args[3]);
        return settings.save() ? 0 : fail ("cannot write " + args[1]);
    }

    if ((command != "param-set" || args.size() != 4) && (command != "param-get" || args.size() != 3))
        return fail ("unknown command " + command);

    juce::MemoryBlock state;
    if (! state.fromBase64Encoding (settings.getValue ("filterState")) || state.getSize() == 0)
        return fail ("no processor state in " + args[1]);

    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    processor->setStateInformation (state.getData(), (int) state.getSize());
    pumpMessages (300);
    auto* parameter = parameterOf (*processor, args[2]);
    if (parameter == nullptr)
        return fail ("no parameter " + args[2]);

    if (command == "param-get")
    {
        std::cout << parameter->convertFrom0to1 (parameter->getValue()) << std::endl;
        return 0;
    }

    parameter->setValueNotifyingHost (parameter->convertTo0to1 (args[3].getFloatValue()));
    pumpMessages (300);
    juce::MemoryBlock changed;
    processor->getStateInformation (changed);
    settings.setValue ("filterState", changed.toBase64Encoding());
    return settings.save() ? 0 : fail ("cannot write " + args[1]);
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return run (args);
}
