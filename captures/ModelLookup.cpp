/*
 * Finds the capture file that belongs to a set of control settings. findFile wants an exact match;
 * nearestFile tries that first and then scores the files by how much of the wanted settings they
 * keep, with pickDefaultValue supplying the fallback values.
 */
#include "captures/Rig.h"

namespace vantrellamp
{
// The shared empty string lets a missing name come back by reference; a found one refers into the
// map and lives no longer than its entry.
const std::string& valueIn (const ModelSet::Settings& values, const std::string& name)
{
    static const std::string none;
    const auto found = values.find (name);
    return found == values.end() ? none : found->second;
}

const ModelFile* ModelSet::findFile (const Settings& settings) const
{
    for (const auto& file : files)
        if (file.settings == settings)
            return &file;
    return nullptr;
}

ModelSet::Settings ModelSet::defaultSettings() const
{
    Settings defaults;
    for (const auto& control : controls)
        defaults[control.name] = pickDefaultValue (control);
    return defaults;
}

const ModelFile* ModelSet::nearestFile (Settings& settings, const std::string& control, const std::string& value) const
{
    if (files.empty())
        return nullptr;

    const auto old = settings.find (control);
    const bool hadEntry = old != settings.end();
    const std::string oldValue = hadEntry ? old->second : std::string();

    // The new value goes in before the search so that findFile can compare whole sets; the old
    // entry is put back at the end when no file has that value.
    settings[control] = value;
    if (const auto* exact = findFile (settings))
        return exact;

    const auto defaults = defaultSettings();
    const ModelFile* best = nullptr;
    int bestScore = -1, bestDefaults = -1;
    for (const auto& file : files)
    {
        const auto own = file.settings.find (control);
        if (own == file.settings.end() || own->second != value)
            continue;

        int score = 0, atDefault = 0;
        for (const auto& other : controls)
        {
            if (other.name == control)
                continue;
            const auto& mine = valueIn (file.settings, other.name);
            const auto& wanted = valueIn (settings, other.name);
            const auto& fallback = valueIn (defaults, other.name);
            // With two other controls, a file that keeps one scores at least 4, while one that has
            // both at their defaults instead scores 2.
            if (mine == wanted)
                score += 4;
            else if (mine == fallback)
                score += 1;
            if (mine == fallback)
                ++atDefault;
        }

        if (score > bestScore || (score == bestScore && atDefault > bestDefaults))
        {
            best = &file;
            bestScore = score;
            bestDefaults = atDefault;
        }
    }

    if (best != nullptr)
    {
        settings = best->settings;
        return best;
    }

    if (hadEntry)
        settings[control] = oldValue;
    else
        settings.erase (control);
    return nullptr;
}
} // namespace vantrellamp
