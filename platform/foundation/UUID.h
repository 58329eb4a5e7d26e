#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace platform {

// A 128-bit universally unique identifier. Its text form is the 36-character hyphenated one; the
// platform writes it in upper case, and parsing accepts either case.
struct UUID {
    std::array<std::uint8_t, 16> bytes{};

    static UUID random();  // version 4
    static std::optional<UUID> parse(std::string_view text);
    std::string uuidString() const;  // upper case, as the platform writes it
    std::string lowercaseString() const;

    bool operator==(const UUID&) const = default;
    auto operator<=>(const UUID&) const = default;
};

void to_json(nlohmann::json& j, const UUID& u);
void from_json(const nlohmann::json& j, UUID& u);

}  // namespace platform
