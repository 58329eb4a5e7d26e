#pragma once
#include <string>

namespace LorvanCore {

// The names by which the application presents itself; earlier names find an older installation's data.
struct AppIdentity {
    AppIdentity() = delete;

    static constexpr const char* name = "Miravo";
    static constexpr const char* bundleIdentifier = "app.miravo.mac";
    static constexpr const char* urlScheme = "miravo";
    static constexpr const char* supportEmail = "support@miravo.app";
    static constexpr const char* previousName = "Lorvan";
    static constexpr const char* previousBundleIdentifier = "com.lorvan.app";
    static constexpr const char* previousURLScheme = "lorvan";

    // Built once on first use, then shared; safe to ask from several threads at once.
    static const std::string& website();
    static const std::string& faq();
    static const std::string& privacy();
};

}  // namespace LorvanCore
