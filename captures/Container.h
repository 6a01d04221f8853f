#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The fern capture container: NAM model JSON whose "weights" arrays are replaced by
// integer references to binary tensors that follow the text as 32-bit or half floats,
// optionally in byte planes. Version 2 puts a JSON object of metadata ahead of the model.
//
// Layout (little-endian): "FERN", version (1 or 2), reserved 0, encoding (0: float32,
// 1: half), flags (bit 0: byte planes); version 2 only: u16 metadata length and the
// metadata text; u32 model length and the model text; u32 tensor count N, N u32 tensor
// sizes, then the weights of all tensors in order, and nothing after them.
//
// None of these functions throws or keeps state; any thread may call them.
namespace vantrellamp
{
// What capture loading allows: weights in one container, counted once per reference.
inline constexpr std::uint64_t containerMaxWeights = 16777216;
// What capture loading and the NAM export allow for the JSON text of a container.
inline constexpr std::size_t containerMaxJsonBytes = 67108864;
// Nesting allowed in model and metadata text, checked before the parser sees it.
inline constexpr int containerMaxJsonDepth = 128;

struct DecodedContainer
{
    nlohmann::json model;                    // weight references still in place
    std::vector<std::vector<float>> tensors; // tensor i as entry i of the tensor sizes gives
};

// The magic test only.
bool isContainer (const std::uint8_t* bytes, std::size_t size) noexcept;

// Absent unless the bytes are a complete, valid container whose weights are all finite and
// whose references stay within maxWeights in total.
std::optional<DecodedContainer> decodeContainer (const std::uint8_t* bytes, std::size_t size,
                                                 std::uint64_t maxWeights) noexcept;

// The equivalent plain NAM model JSON text (compact, keys in ascending order), or empty on
// any failure, including a text that would be longer than maxBytes.
std::vector<std::uint8_t> containerToJson (const std::uint8_t* bytes, std::size_t size,
                                           std::size_t maxBytes) noexcept;

// The version-2 metadata object with every value as text; empty when there is none or it
// cannot be read.
std::map<std::string, std::string> readContainerMetadata (const std::uint8_t* bytes, std::size_t size) noexcept;

// Converts count half floats starting at weight index first. With planes the low bytes lie
// at data[first + i] and the high bytes planeSize further on; without, each weight is two
// bytes, low byte first. The conversion is exact, infinities and NaNs included.
void halfToFloat (const std::uint8_t* data, std::size_t planeSize, std::size_t first, std::size_t count,
                  bool planes, float* out) noexcept;

// False when the text nests brackets deeper than maxDepth; brackets inside strings do not
// count. Nothing else about the text is checked.
bool jsonDepthWithin (const char* begin, const char* end, int maxDepth) noexcept;
} // namespace vantrellamp
