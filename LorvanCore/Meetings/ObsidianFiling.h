#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/foundation/Json.h"

namespace LorvanCore {

// Where a meeting's notes were filed in the user's Obsidian vault, or that filing was skipped.
struct ObsidianFiling {
    std::optional<std::string> customer;
    std::optional<std::string> path;
    std::optional<std::string> digest;
    bool skipped = false;
    bool operator==(const ObsidianFiling&) const = default;
};

inline void to_json(nlohmann::json& j, const ObsidianFiling& f) {
    j = nlohmann::json::object();
    platform::setOptional(j, "customer", f.customer);
    platform::setOptional(j, "path", f.path);
    platform::setOptional(j, "digest", f.digest);
    j["skipped"] = f.skipped;
}
inline void from_json(const nlohmann::json& j, ObsidianFiling& f) {
    platform::getOptional(j, "customer", f.customer);
    platform::getOptional(j, "path", f.path);
    platform::getOptional(j, "digest", f.digest);
    f.skipped = j.at("skipped").get<bool>();
}

}  // namespace LorvanCore
