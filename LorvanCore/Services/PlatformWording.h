#pragma once
#include <string_view>
#include <vector>

namespace LorvanCore {

// User-visible texts whose original wording names something of another desktop (its package
// manager, its settings application) that is false here, with the wording used on Linux. Every
// such replacement goes through this one table so each is deliberate.
struct PlatformWording {
    std::string_view original;
    std::string_view replacement;
};

const std::vector<PlatformWording>& platformWordings();

// The replacement for a text in the table; any other text unchanged.
std::string_view platformWording(std::string_view original);

}  // namespace LorvanCore
