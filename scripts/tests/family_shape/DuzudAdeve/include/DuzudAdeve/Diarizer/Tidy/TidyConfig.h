#pragma once
namespace DuzudAdeve {
// A family as the template wants it, written the ways real headers are.
struct TidyConfig {
    double threshold = 0.5;
    void validate() const;  // throws naming the bad field
    bool operator==(const TidyConfig&) const = default;
};
}  // namespace DuzudAdeve
