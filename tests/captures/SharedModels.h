#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

// The public model files of the shared data folder, for the capture tests that compare
// against real models; empty when QD_SHARED_DATA is unset or has no nam/ folder.
namespace vantrellamp::fixtures
{
inline std::vector<std::filesystem::path> sharedModels (bool withSubfolders = false)
{
    std::vector<std::filesystem::path> paths;
    const char* root = std::getenv ("QD_SHARED_DATA");
    if (root == nullptr || ! std::filesystem::is_directory (std::filesystem::path (root) / "nam"))
        return paths;

    const auto folder = std::filesystem::path (root) / "nam";
    auto take = [&paths] (const std::filesystem::directory_entry& entry) {
        if (entry.path().extension() == ".nam")
            paths.push_back (entry.path());
    };
    if (withSubfolders)
        for (const auto& entry : std::filesystem::recursive_directory_iterator (folder))
            take (entry);
    else
        for (const auto& entry : std::filesystem::directory_iterator (folder))
            take (entry);

    std::sort (paths.begin(), paths.end());
    return paths;
}

inline nlohmann::json readJsonFile (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse (text.str());
}
} // namespace vantrellamp::fixtures
