/*
 * Turns a parsed JSON model document into a ready DSP object. modelFromJson checks the document's
 * shape and version, reads the sample rate, lets the registry parse "config" for the named
 * architecture, passes the converted weights to the resulting configuration and applies the
 * metadata last. A configuration may call modelFromJson again for an embedded document, so a
 * per-thread depth counter bounds the recursion.
 */
#include "nam/ModelFactory.h"

#include "nam/ConfigRegistry.h"
#include "nam/ModelError.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <iostream>
#include <limits>

namespace nam
{
namespace
{
// A conditioning model inside a container's submodel is three levels; real files use two.
constexpr int kMaxNesting = 8;
// Kept per thread, so loads on different threads do not use up each other's depth.
thread_local int nesting = 0;

struct NestingGuard
{
    NestingGuard()
    {
        // Checked before the increment: a constructor that throws gets no destructor call, so the
        // count must still be untouched here. With nesting at 8 the ninth level is refused.
        if (nesting >= kMaxNesting)
            throw ModelError ("model documents are nested more than " + std::to_string (kMaxNesting) + " levels deep");
        ++nesting;
    }
    ~NestingGuard() { --nesting; }
    NestingGuard (const NestingGuard&) = delete;
    NestingGuard& operator= (const NestingGuard&) = delete;
};

// Accepts exactly three runs of decimal digits separated by dots, so signs, spaces, suffixes and
// empty parts all fail. "0.5.4" gives 0, 5 and 4. On failure parts may be partly written.
bool parseVersion (const std::string& text, long (&parts)[3])
{
    int part = 0;
    std::size_t digits = 0;
    long value = 0;
    for (const char ch : text)
    {
        if (ch == '.')
        {
            // With part at 2 both dots are used up; refusing a third also keeps part inside the
            // array.
            if (digits == 0 || part == 2)
                return false;
            parts[part++] = value;
            value = 0;
            digits = 0;
        }
        else if (ch >= '0' && ch <= '9')
        {
            // Nine digits reach at most 999999999, which fits even a 32-bit long.
            if (++digits > 9)
                return false;
            value = value * 10 + (ch - '0');
        }
        else
            return false;
    }
    if (digits == 0 || part != 2)
        return false;
    parts[2] = value;
    return true;
}

// Absent and null both count as not given, and the caller then leaves the model's setting alone.
std::optional<double> metadataNumber (const nlohmann::json& metadata, const char* key)
{
    const auto it = metadata.find (key);
    if (it == metadata.end() || it->is_null())
        return std::nullopt;
    if (! it->is_number())
        throw ModelError (std::string ("metadata \"") + key + "\" must be a number");
    return it->get<double>();
}

std::vector<float> readWeights (const nlohmann::json& weights)
{
    if (! weights.is_array())
        throw ModelError ("model \"weights\" must be an array of numbers");
    std::vector<float> out;
    out.reserve (weights.size());
    for (const auto& w : weights)
    {
        if (! w.is_number())
            throw ModelError ("model \"weights\" must be an array of numbers");
        // Through double first: reading the text straight to float can round twice.
        float f = static_cast<float> (w.get<double>());
        // Subnormal weights slow every multiply that touches them and change nothing audible.
        if (std::fpclassify (f) == FP_SUBNORMAL)
            f = 0.0f;
        out.push_back (f);
    }
    return out;
}
} // namespace

void verifyConfigVersion (const std::string& version)
{
    long v[3] = {};
    if (! parseVersion (version, v))
        throw ModelError ("unsupported model version \"" + version + "\" (expected MAJOR.MINOR.PATCH)");
    // 0.4.9 is too old and 1.0.0 too new by its major number alone; 0.7.3 passes and gets the
    // warning below.
    const bool tooOld = v[0] == 0 && v[1] < 5;
    const bool tooNew = v[0] > 0 || v[1] > 7;
    if (tooOld || tooNew)
        throw ModelError ("unsupported model version \"" + version + "\" (supported: 0.5.0 to 0.7.x)");
    if (v[1] == 7 && v[2] > 0)
        std::cerr << "nam: model version " << version << " is newer than 0.7.0 and only partially supported\n";
}

double expectedSampleRateOf (const nlohmann::json& document)
{
    const auto it = document.find ("sample_rate");
    if (it == document.end())
        return -1.0;
    // Unlike the metadata values, a null rate is an error here.
    if (! it->is_number())
        throw ModelError ("model \"sample_rate\" must be a number");
    return it->get<double>();
}

std::unique_ptr<DSP> modelFromJson (const nlohmann::json& document)
{
    // Held until the function returns, so a document built inside create counts as one level
    // deeper.
    NestingGuard guard;
    if (! document.is_object())
        throw ModelError ("a model document must be a JSON object");
    // Must precede the lookups below: operator[] on a const JSON object has no defined result for
    // a missing key.
    for (const char* key : { "version", "architecture", "config", "weights" })
        if (! document.contains (key))
            throw ModelError (std::string ("model document is missing \"") + key + "\"");
    const auto& version = document["version"];
    if (! version.is_string())
        throw ModelError ("model \"version\" must be a string");
    verifyConfigVersion (version.get<std::string>());
    const auto& architecture = document["architecture"];
    if (! architecture.is_string())
        throw ModelError ("model \"architecture\" must be a string");
    const double rate = expectedSampleRateOf (document);

    auto config = ConfigRegistry::instance().parse (architecture.get<std::string>(), document["config"], rate);
    // The configuration is parsed first, so an error in it is reported before the weight array is
    // converted.
    auto model = config->create (readWeights (document["weights"]), rate);

    if (const auto it = document.find ("metadata"); it != document.end() && ! it->is_null())
    {
        if (! it->is_object())
            throw ModelError ("model \"metadata\" must be an object");
        if (const auto l = metadataNumber (*it, "loudness"))
            model->setLoudness (*l);
        if (const auto l = metadataNumber (*it, "input_level_dbu"))
            model->setInputLevel (*l);
        if (const auto l = metadataNumber (*it, "output_level_dbu"))
            model->setOutputLevel (*l);
    }
    return model;
}
} // namespace nam
