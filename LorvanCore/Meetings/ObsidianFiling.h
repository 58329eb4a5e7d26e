#pragma once
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace LorvanCore {

// Where a meeting's notes were filed in the user's Obsidian vault, or that filing was skipped.
struct ObsidianFiling {
    std::optional<std::string> customer;
    std::optional<std::string> path;
    std::optional<std::string> digest;
    bool skipped = false;
    bool operator==(const ObsidianFiling&) const = default;
};

void to_json(nlohmann::json& j, const ObsidianFiling& f);
void from_json(const nlohmann::json& j, ObsidianFiling& f);

}  // namespace LorvanCore
