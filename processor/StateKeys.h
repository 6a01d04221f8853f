#pragma once

// The names of the saved state tree, shared by the workspace, the state blob and the passes
// that run over restored trees: one spelling each, since saved projects depend on them.

#include <juce_core/juce_core.h>

namespace vantrellamp::statekeys
{
// The workspace: the live state, the registers and the history's bookkeeping.
inline const juce::Identifier workspaceType ("Workspace");
inline const juce::Identifier liveType ("Live");
inline const juce::Identifier snapsType ("Snaps");
inline const juce::Identifier snapType ("Snap");
inline const juce::Identifier schemaKey ("schema");
inline const juce::Identifier countKey ("count");
inline const juce::Identifier activeKey ("active");
inline const juce::Identifier indexKey ("i");

// The root's stamp and the embedded impulse responses.
inline const juce::Identifier productKey ("product");
inline const juce::Identifier chainKey ("chain");
inline const juce::Identifier inputKey ("input");
// The host bypass, saved so that a project saved bypassed reopens bypassed; older readers
// skip the attribute and older states restore playing.
inline const juce::Identifier bypassKey ("bypass");
inline const juce::Identifier embeddedIrsType ("EmbeddedIRs");
inline const juce::Identifier irType ("IR");
inline const juce::Identifier dataKey ("data");

// A parameter state and its parameter children.
inline const juce::Identifier stateType ("state");
inline const juce::Identifier idKey ("id");
inline const juce::Identifier valueKey ("value");

// The references a parameter state keeps beside its numbers.
inline const juce::Identifier cabIrUserKey ("cab_ir_user");
inline const juce::Identifier cabIrNameKey ("cab_ir_name");
inline const juce::Identifier cabIrFromKey ("cab_ir_from");
inline const juce::Identifier cabOpeningKey ("cab_opening");
inline const juce::Identifier cabinetKey ("cabinet");
inline const juce::Identifier deviceRefKey ("preamp_device_dev");
} // namespace vantrellamp::statekeys
