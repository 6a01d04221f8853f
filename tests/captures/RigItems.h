#pragma once

#include "captures/Rig.h"

#include <string>
#include <utility>
#include <vector>

// Chain items written in code: the controls and captures a rig player plays, with nothing
// read from a pack.
namespace rigtest
{
using vantrellamp::ChainItem;
using vantrellamp::Control;
using vantrellamp::ModelFile;
using Settings = vantrellamp::ModelSet::Settings;

inline Control control (std::string name, std::vector<std::string> values, int role = 4, int sweep = 0)
{
    Control c;
    c.name = std::move (name);
    c.values = std::move (values);
    c.role = role;
    c.sweep = sweep;
    return c;
}

inline ModelFile file (std::string name, Settings settings = {})
{
    ModelFile f;
    f.file = std::move (name);
    f.settings = std::move (settings);
    return f;
}

inline ChainItem namItem (std::vector<Control> controls, std::vector<ModelFile> files)
{
    ChainItem item;
    item.kind = 0;
    item.kindText = "nam";
    item.models.controls = std::move (controls);
    item.models.files = std::move (files);
    return item;
}

// A gain control "gain" of `sweep` steps with one capture "g<p>.nam" at each position.
inline ChainItem gainRig (const std::vector<int>& positions, int sweep = 10)
{
    std::vector<std::string> values;
    std::vector<ModelFile> files;
    for (const int p : positions)
    {
        values.push_back (std::to_string (p));
        // Appended, not "g" + text: GCC 12 warns falsely on that form once it is inlined.
        std::string name = "g";
        name.append (values.back()).append (".nam");
        files.push_back (file (name, { { "gain", values.back() } }));
    }
    return namItem ({ control ("gain", values, 1, sweep) }, files);
}

// A switch "ch" with one capture per value, "<value>.nam".
inline ChainItem switchRig (const std::vector<std::string>& values)
{
    std::vector<ModelFile> files;
    for (const auto& v : values)
        files.push_back (file (v + ".nam", { { "ch", v } }));
    return namItem ({ control ("ch", values) }, files);
}
} // namespace rigtest
