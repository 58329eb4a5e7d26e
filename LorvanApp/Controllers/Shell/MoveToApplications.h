#pragma once
#include <string_view>

namespace LorvanApp {

// Whether a running copy should offer to move itself into the applications folder: one started from
// its disk image or from a translocated copy. The package-manager install never asks; the rule is
// kept so the self-checks can assert it.
struct MoveToApplications {
    MoveToApplications() = delete;

    // True for a bundle path ending in ".app" that starts with "/Volumes/" or contains "/AppTranslocation/".
    static bool needsMove(std::string_view bundlePath);
};

}  // namespace LorvanApp
