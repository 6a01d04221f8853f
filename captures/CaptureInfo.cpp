/*
 * Derives the figures of a CaptureInfo from the shape of a parsed model document. captureInfo
 * drives the work: receptiveFieldAt measures the config, anyNestedModel then searches for
 * architectures by name, and captureHash fingerprints the structure. Measuring and searching both
 * descend through condition_dsp and submodels themselves and leave the remaining places to
 * forEachNestedModel. One unsure flag passes by reference through the measuring helpers; they
 * raise it but do not lower it, so it must start false and be read only after receptiveFieldAt
 * returns.
 */
#include "captures/CaptureInfo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>

namespace vantrellamp
{
namespace
{
using Json = nlohmann::json;

// The ceiling of 2^31 - 1 keeps results within std::int32_t and lets two capped factors multiply
// in 64 bits: the product stays below 2^62, with room left to add a capped span.
constexpr std::int64_t maxCount = 2147483647;
constexpr std::int32_t unsurePadding = 48000;
constexpr std::uint16_t extraTailSamples = 2048;
// Limits only the steps anyNestedModel takes through forEachNestedModel; descending through
// condition_dsp or submodels leaves that count unchanged and is bounded by maxRecursion.
constexpr int maxNestedModelDepth = 32;

// Loaded documents nest at most 128 levels, so this bound never changes their figures; it
// only keeps a document built some other way from exhausting the stack. Deeper parts are
// treated as unreadable.
constexpr int maxRecursion = 256;

std::int64_t clampCount (std::int64_t value)
{
    return std::clamp<std::int64_t> (value, 0, maxCount);
}

// Gives null for a non-object as well as for a missing key, so values of unknown shape can be
// probed without a type exception. The pointer leads into the document and must not outlive it.
const Json* member (const Json& value, std::string_view key)
{
    if (! value.is_object())
        return nullptr;
    const auto found = value.find (key);
    return found == value.end() ? nullptr : &*found;
}

bool isArrayMember (const Json& value, std::string_view key)
{
    const auto* m = member (value, key);
    return m != nullptr && m->is_array();
}

bool isObjectMember (const Json& value, std::string_view key)
{
    const auto* m = member (value, key);
    return m != nullptr && m->is_object();
}

// Reads a count leniently: true is 1, and 3.9 truncates to 3. Strings, null and numbers outside
// the 32-bit range give no value and raise unsure; a NaN fails both comparisons and ends up there
// too.
std::optional<std::int64_t> toInt32 (const Json& value, bool& unsure)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;

    if (value.is_number_unsigned())
    {
        const auto u = value.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t> (maxCount))
            return static_cast<std::int64_t> (u);
    }
    else if (value.is_number_integer())
    {
        const auto s = value.get<std::int64_t>();
        if (s >= -maxCount - 1 && s <= maxCount)
            return s;
    }
    else if (value.is_number_float())
    {
        const auto d = value.get<double>();
        if (d >= -2147483648.0 && d <= 2147483647.0)
            return static_cast<std::int64_t> (std::trunc (d));
    }

    unsure = true;
    return std::nullopt;
}

// A kernel of k samples reaches k - 1 samples back, so kernel_sizes [3, 5] give 2 + 4 = 6. Sizes
// of 1 or less add nothing.
std::int64_t headSpan (const Json& config, bool& unsure)
{
    const auto* head = member (config, "head");
    if (head == nullptr || ! isArrayMember (*head, "kernel_sizes"))
        return 0;

    std::int64_t span = 0;
    for (const auto& k : (*head)["kernel_sizes"])
        if (const auto v = toInt32 (k, unsure))
            span = clampCount (span + std::max<std::int64_t> (*v - 1, 0));
    return span;
}

// Sums the history of the stacked layers and the head. One layer with kernel_size 3 and dilations
// [1, 2, 4] adds 2 * (1 + 2 + 4) = 14, and the final extra sample, added once for the whole stack,
// makes it 15. A result of 0 lets receptiveFieldAt fall back on other descriptions.
std::int64_t waveNetSpan (const Json& config, bool& unsure)
{
    if (! isArrayMember (config, "layers"))
        return 0;

    std::int64_t span = 0;
    for (const auto& layer : config["layers"])
    {
        // Comes before the test for dilations, so a layer without them still contributes its head.
        if (const auto* head = member (layer, "head"); head != nullptr && head->is_object())
            if (const auto* k = member (*head, "kernel_size"))
                if (const auto v = toInt32 (*k, unsure); v && *v > 1)
                    span = clampCount (span + *v - 1);

        if (! isArrayMember (layer, "dilations"))
            continue;
        const auto& dilations = layer["dilations"];
        const auto* kernelSizes = member (layer, "kernel_sizes");
        const bool perDilation = kernelSizes != nullptr && kernelSizes->is_array();

        std::int64_t kernelSize = 0;
        if (! perDilation)
        {
            const auto* k = member (layer, "kernel_size");
            if (k == nullptr)
                continue;
            const auto v = toInt32 (*k, unsure);
            if (! v)
                continue;
            kernelSize = *v;
        }

        for (std::size_t i = 0; i < dilations.size(); ++i)
        {
            // Dilations pair with kernel_sizes by index; a dilation past the end of that array has
            // no partner and is not counted.
            if (perDilation && i >= kernelSizes->size())
                break;
            const auto k = perDilation ? toInt32 ((*kernelSizes)[i], unsure) : std::optional<std::int64_t> (kernelSize);
            const auto d = toInt32 (dilations[i], unsure);
            if (! k || ! d)
                continue;
            // Negative values become 0 before the product; otherwise a negative dilation would
            // shorten the span gathered from earlier layers.
            const auto taps = std::min (std::max<std::int64_t> (*k - 1, 0), maxCount);
            const auto dilation = std::min (std::max<std::int64_t> (*d, 0), maxCount);
            span = clampCount (span + taps * dilation);
        }
    }

    span = clampCount (span + headSpan (config, unsure));
    return span == 0 ? 0 : clampCount (span + 1);
}

// Dilations placed directly in the config each reach back by their own value: [1, 2, 4] gives 7 +
// 1 = 8.
std::int64_t dilationSpan (const Json& config, bool& unsure)
{
    if (! isArrayMember (config, "dilations"))
        return 0;

    std::int64_t sum = 0;
    for (const auto& d : config["dilations"])
        if (const auto v = toInt32 (d, unsure))
            sum = clampCount (sum + std::max<std::int64_t> (*v, 0));
    return sum < 1 ? 0 : clampCount (sum + 1);
}

// A condition_dsp counts only beside a layers array. Measuring and searching both ask here, so
// they agree on which conditions exist.
const Json* conditionDspOf (const Json& config)
{
    if (! isArrayMember (config, "layers") || ! isObjectMember (config, "condition_dsp"))
        return nullptr;
    return member (config, "condition_dsp");
}

// Recognises a model by its members, so an object without an architecture string still qualifies.
// A receptive_field of any type is enough, even null.
bool isModelNode (const Json& value)
{
    return value.is_object()
           && (isObjectMember (value, "config") || isObjectMember (value, "model") || isArrayMember (value, "layers")
               || isArrayMember (value, "dilations") || isArrayMember (value, "submodels")
               || isObjectMember (value, "condition_dsp") || member (value, "receptive_field") != nullptr);
}

template <std::size_t n>
bool isOneOf (const std::string& key, const std::array<std::string_view, n>& keys)
{
    return std::find (keys.begin(), keys.end(), key) != keys.end();
}

// Visits the model nodes that lie where the receptive-field rules do not look.
template <typename Visit>
void forEachNestedModel (const Json& config, Visit&& visit)
{
    if (! config.is_object())
        return;

    // Offers the value itself or, failing that, the direct elements of an array. An object under
    // the key config passes even when it shows no sign of a model, so that a search which has
    // reached a model object can go on into its config.
    const auto candidate = [&visit] (const std::string& key, const Json& value) {
        if (isModelNode (value))
            visit (value);
        else if (key == "config" && value.is_object())
            visit (value);
        else if (value.is_array())
            for (const auto& element : value)
                if (isModelNode (element))
                    visit (element);
    };

    // receptiveFieldAt reads these members itself; offering them here as well could make an
    // ordinary config look nested and raise unsure.
    constexpr std::array<std::string_view, 6> readKeys { "layers", "dilations", "head", "receptive_field", "condition_dsp", "submodels" };
    for (const auto& [key, value] : config.items())
        if (! isOneOf (key, readKeys))
            candidate (key, value);

    constexpr std::array<std::string_view, 4> layerKeys { "dilations", "kernel_sizes", "kernel_size", "head" };
    if (isArrayMember (config, "layers"))
        for (const auto& layer : config["layers"])
            if (layer.is_object())
                for (const auto& [key, value] : layer.items())
                    if (! isOneOf (key, layerKeys))
                        candidate (key, value);

    // Both callers follow the model member on their own, so only its siblings are candidates.
    if (isArrayMember (config, "submodels"))
        for (const auto& submodel : config["submodels"])
            if (submodel.is_object())
                for (const auto& [key, value] : submodel.items())
                    if (key != "model")
                        candidate (key, value);
}

// Submodels count as alternatives, so the largest figure wins, while the history of a condition is
// added to the config's own: 15 and 15 give 30.
std::int64_t receptiveFieldAt (const Json& config, bool& unsure, int recursion)
{
    if (recursion > maxRecursion)
    {
        unsure = true;
        return 0;
    }

    std::int64_t sub = 0;
    if (isArrayMember (config, "submodels"))
        for (const auto& submodel : config["submodels"])
            if (const auto* model = member (submodel, "model"); model != nullptr && model->is_object())
                if (const auto* c = member (*model, "config"))
                    sub = std::max (sub, receptiveFieldAt (*c, unsure, recursion + 1));

    const auto wave = waveNetSpan (config, unsure);

    // A receptive_field of 4096 counts as 4095, and values below 2 count as 0.
    std::int64_t fixed = 0;
    if (const auto* r = member (config, "receptive_field"))
        if (const auto v = toInt32 (*r, unsure); v && *v >= 2)
            fixed = *v - 1;

    const auto other = std::max (dilationSpan (config, unsure), fixed);
    const auto own = wave > 0 ? wave : other;
    if (wave > 0 && other > 0)
        unsure = true; // two descriptions of one model

    bool nested = false;
    // A model found this way adds no samples; it only raises unsure, which captureInfo turns into
    // padding.
    forEachNestedModel (config, [&nested] (const Json&) { nested = true; });
    if (nested)
        unsure = true;

    std::int64_t cond = 0;
    if (const auto* condition = conditionDspOf (config))
        if (const auto* c = member (*condition, "config"))
            cond = receptiveFieldAt (*c, unsure, recursion + 1);

    return std::max (sub, clampCount (cond + own));
}

bool hasArchitecture (const Json& value, std::string_view name)
{
    const auto* architecture = member (value, "architecture");
    return architecture != nullptr && architecture->is_string() && architecture->get_ref<const std::string&>() == name;
}

// Searches below config only, so a caller tests the architecture of the enclosing model itself.
// Beyond maxRecursion the answer is false, with no sign that the search was cut short.
bool anyNestedModel (const Json& config, std::string_view architecture, int depth, int recursion)
{
    if (recursion > maxRecursion)
        return false;

    const auto matches = [&] (const Json& model) {
        if (hasArchitecture (model, architecture))
            return true;
        const auto* c = member (model, "config");
        return c != nullptr && anyNestedModel (*c, architecture, depth, recursion + 1);
    };

    if (const auto* condition = conditionDspOf (config); condition != nullptr && matches (*condition))
        return true;

    if (isArrayMember (config, "submodels"))
        for (const auto& submodel : config["submodels"])
            if (const auto* model = member (submodel, "model"); model != nullptr && matches (*model))
                return true;

    bool found = false;
    forEachNestedModel (config, [&] (const Json& node) {
        // The walk cannot be broken off, so testing found first makes later visits do nothing and
        // keeps a miss from overwriting a hit. The node is searched as if it were a config; a
        // config inside it takes one more step of depth.
        if (! found && depth < maxNestedModelDepth)
            found = hasArchitecture (node, architecture) || anyNestedModel (node, architecture, depth + 1, recursion + 1);
    });
    return found;
}

// 32-bit FNV-1a: xor, then multiply, wrapping modulo 2^32. The result depends on the order of the
// bytes, so reordering the mix calls changes the identities of captures.
class Fnv1a
{
public:
    void mix (std::uint8_t byte) { hash = (hash ^ byte) * 16777619u; }

    void mix (std::string_view bytes)
    {
        for (const auto c : bytes)
            mix (static_cast<std::uint8_t> (c));
    }

    // The closing 0xff never occurs in UTF-8 text, so neighbouring pieces such as "ab", "c" and
    // "a", "bc" cannot produce the same bytes.
    void mixToken (char token)
    {
        mix (static_cast<std::uint8_t> (token));
        mix (std::uint8_t { 0xff });
    }

    std::uint32_t hash = 2166136261u;
};

// Json keeps object keys sorted, so the order of members in the source text has no effect, while
// the order of array elements does.
void hashJsonValue (const Json& value, Fnv1a& fnv, int recursion)
{
    if (recursion > maxRecursion)
    {
        fnv.mixToken ('~');
        return;
    }

    if (value.is_object())
    {
        fnv.mixToken ('{');
        for (const auto& [key, member] : value.items())
        {
            // Skipped at every level, so a document holding tensor references hashes like one with
            // its weights written out.
            if (key == "weights" || key == "metadata")
                continue;
            fnv.mix (key);
            fnv.mix (std::uint8_t { 0xff });
            hashJsonValue (member, fnv, recursion + 1);
        }
        fnv.mixToken ('}');
    }
    else if (value.is_array())
    {
        fnv.mixToken ('[');
        for (const auto& element : value)
            hashJsonValue (element, fnv, recursion + 1);
        fnv.mixToken (']');
    }
    else if (value.is_number_float())
    {
        // Only the presence of a float is mixed: 0.5 and 0.7 hash alike, but 1 and 1.0 differ.
        fnv.mixToken ('f');
    }
    else
    {
        // A parsed document holds only valid UTF-8; replacing keeps one built otherwise from throwing.
        fnv.mix (value.dump (-1, ' ', false, Json::error_handler_t::replace));
        fnv.mix (std::uint8_t { 0xff });
    }
}
} // namespace

std::int32_t receptiveField (const nlohmann::json& config, bool& unsure)
{
    // receptiveFieldAt stays within 0 .. maxCount, so the cast loses nothing.
    return static_cast<std::int32_t> (receptiveFieldAt (config, unsure, 0));
}

std::uint32_t captureHash (const nlohmann::json& model)
{
    Fnv1a fnv;
    if (! model.is_object())
        return fnv.hash;

    for (const std::string_view key : { "architecture", "config", "sample_rate" })
    {
        const auto* value = member (model, key);
        if (value == nullptr)
            continue;
        fnv.mix ('"');
        fnv.mix (key);
        fnv.mix ('"');
        fnv.mix (std::uint8_t { 0xff });
        hashJsonValue (*value, fnv, 0);
    }
    // A computed 0 is folded onto 1, leaving 0 free to mean no capture.
    return fnv.hash == 0 ? 1 : fnv.hash;
}

CaptureInfo captureInfo (const nlohmann::json& model)
{
    CaptureInfo info;
    const auto* config = member (model, "config");

    bool unsure = false;
    if (config != nullptr)
    {
        auto r = receptiveFieldAt (*config, unsure, 0);
        // An unsure figure of 15 becomes 48015. The clamp must follow the padding, which can push
        // a large figure past the 32-bit range.
        if (unsure)
            r += unsurePadding;
        info.receptiveField = static_cast<std::int32_t> (clampCount (r));
    }

    const bool linear = hasArchitecture (model, "Linear") || (config != nullptr && anyNestedModel (*config, "Linear", 0, 0));
    // Depends on unsure, so it must stay below the measurement. Without a config unsure is still
    // false, and the root architecture alone decides.
    info.extraTail = linear || unsure ? extraTailSamples : 0;
    info.isLstm = hasArchitecture (model, "LSTM") || (config != nullptr && anyNestedModel (*config, "LSTM", 0, 0));
    info.identity = captureHash (model);
    return info;
}
} // namespace vantrellamp
