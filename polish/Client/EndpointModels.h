#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LorvanCore {
class AppSettings;
}
namespace platform {
class HttpClient;
}

namespace LorvanPolish {

// The models the hosted text endpoint serves: listed at every launch and when the Models pane asks,
// and handed to the settings, which keep them per host and may pick a better dictation model from
// them. The listing runs away from the settings' thread; the settings are read and written only on it.
struct EndpointModels {
    EndpointModels() = delete;

    struct Services {
        // Brings a job back to the settings' thread; required.
        std::function<void(std::function<void()>)> post;
        // Runs the listing away from it; a worker of its own unless a test says otherwise.
        std::function<void(std::function<void()>)> background;
        // The token saved for an account; the keyring unless a test says otherwise.
        std::function<std::optional<std::string>(const std::string& account)> token;
        // The log file's line writer; the application's log file unless a test says otherwise.
        std::function<void(std::string_view)> log;
        platform::HttpClient* http = nullptr;  // the shared client when absent
        double timeout = 20;
    };
    // The listed identifiers, or why listing failed; on the settings' thread.
    using Done = std::function<void(std::vector<std::string> models, std::optional<std::string> error)>;

    // Lists the active endpoint's models and adopts them. A URL of spaces asks nothing and lists nothing.
    static void refresh(LorvanCore::AppSettings& settings, Services services, Done done);
    // At launch: nothing while a local model serves the text jobs or the endpoint is not usable; a
    // failure is only logged.
    static void refreshAtLaunch(LorvanCore::AppSettings& settings, Services services);
};

}  // namespace LorvanPolish
