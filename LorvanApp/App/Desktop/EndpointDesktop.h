#pragma once
#include <functional>
#include <optional>
#include <string>

#include "LorvanApp/ViewModels/Models/TextModelsModel.h"

namespace LorvanCore {
class AppSettings;
}

namespace LorvanApp {

// The Models pane's endpoint work on this desktop: the keyring, the text endpoint's model listing and
// its connection test. The network work runs away from the main thread and comes back through `post`;
// none of it is cancelled when the pane closes.
struct EndpointDesktop {
    EndpointDesktop() = delete;

    struct Services {
        // Brings a result back to the main thread; required.
        std::function<void(std::function<void()>)> post;
        // Runs the connection test away from it; a worker of its own unless a test says otherwise.
        std::function<void(std::function<void()>)> background;
        // The keyring unless a test says otherwise.
        std::function<std::optional<std::string>(const std::string& account)> token;
        std::function<void(const std::string& token, const std::string& account)> saveToken;
        double listingTimeout = 20;
        double testTimeout = 60;
    };

    // Fills the text tab's token, saving, listing and test.
    static void fill(TextModelsModel::Runner& runner, LorvanCore::AppSettings& settings, Services services);
};

}  // namespace LorvanApp
