#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace vantrellamp
{
class AmpProcessor;
class ProductEngine;
struct LayoutDefaults;

// Everything that tells one amplifier product of the family from another. One constant
// instance per product, referenced (never copied) for the whole life of the program.
struct Product
{
    using CreateEditorHook = juce::AudioProcessorEditor* (*) (AmpProcessor&);
    using AddParametersHook = void (*) (const Product&, juce::AudioProcessorValueTreeState::ParameterLayout&);
    using MakeEngineHook = std::unique_ptr<ProductEngine> (*) (AmpProcessor&);
    using FillDefaultsHook = void (*) (const Product&, LayoutDefaults&, int autoStereoMode);
    using DrawnCabHook = juce::String (*)();
    // Lays the missing-file notice over a new editor; the text callback says what is missing
    // (empty: nothing). The notice belongs to the face, above the processor, hence a hook.
    using AttachNoticeHook = void (*) (juce::AudioProcessorEditor&, std::function<juce::String()>);

    const char* code;
    CreateEditorHook createEditor;            // never null; the caller owns the editor
    AddParametersHook addParameters;          // null = no parameters of its own
    MakeEngineHook makeEngine;                // null = no channel engine
    const char* legacyTrimOffsetKey;          // null = no input-offset migration
    FillDefaultsHook fillDefaults;            // null = built-in layout defaults
    bool hasTunerSwitch;
    std::int32_t chainKind;                   // 1 = bass chain, anything else = guitar chain
    bool hasCompressor;                       // guitar chain only
    bool hasOctave;                           // guitar chain only
    bool hasDrive;                            // guitar chain only
    bool hasPhaser;                           // guitar chain only
    bool fullBandBlend;
    double tunerLowestHz;
    bool litByGuitar;
    DrawnCabHook defaultDrawnCab;             // null = no default drawn cabinet
    const char* version;
    AttachNoticeHook attachNotice;            // null = no missing-file notice

    bool isBassChain() const noexcept { return chainKind == 1; }

    // Whether factory impulse response n (the cab_ir value) suits this product's chain kind.
    bool factoryIrFits (int n) const noexcept;
};

struct ProductInfo
{
    std::string_view maker;
    std::string_view displayName;
    std::string_view slug;
    std::string_view pageUrl;
    std::string_view productId;
    std::string_view updateSlug;
    std::uint32_t accentColour; // ARGB
};

struct CatalogueRow
{
    const char* code;
    std::size_t codeLength;
    const ProductInfo* info;
};

// The maker's products, searched in order by exact code.
const ProductInfo* findProductInfo (std::string_view code) noexcept;

// The catalogue's display name of the code, or the code itself when no row holds it.
juce::String catalogueDisplayNameOfCode (const char* code);
juce::String catalogueDisplayName (const juce::String& code);

// The code of the first product whose display name is the whole name, or its start followed by
// two blanks (as in a host description); empty when none is.
juce::String catalogueCodeOfName (const juce::String& name);

// Folders where the shipped factory data of a product may lie, in order of preference.
juce::Array<juce::File> factoryFolderCandidates (const juce::String& code);

// The product's folder in the user's application data (settings, devices, IRs, presets).
juce::File userProductFolder (const juce::String& code);

struct CabIrRow
{
    const char* group;
    const char* name;
    const char* file;
    std::uint8_t kind; // 0 guitar, 1 bass
};

inline constexpr int cabIrCount = 31;
extern const std::array<CabIrRow, cabIrCount> cabIrTable;

} // namespace vantrellamp
