#pragma once
#include <string>

#include "LorvanCore/Settings/SettingsValueEnumerations.h"

namespace LorvanCore {

// Which polishing backend applies, and the sentence that explains it to the user.
struct PolishRouter {
    PolishRouter() = delete;

    struct Capabilities {
        bool endpointConfigured = false;
        bool operator==(const Capabilities&) const = default;
    };

    // An endpoint choice without a usable endpoint falls back to passing the text through.
    static PolishBackendKind resolve(PolishBackendKind backend, Capabilities capabilities);
    static std::string explain(PolishBackendKind configured, PolishBackendKind resolved, bool endpointIsLocal);
};

}  // namespace LorvanCore
