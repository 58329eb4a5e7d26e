/*
 * Fills a runner with functions that read and save tokens, refresh the model listing and test a
 * connection. Services left empty get their defaults first, and the functions then hold copies of
 * the completed set. The test runs on the background service, and its outcome returns through the
 * post service as an optional error, where none means success.
 */
#include "LorvanApp/App/Desktop/EndpointDesktop.h"

#include <exception>

#include "LorvanCore/Settings/CredentialStore.h"
#include "platform/foundation/ThreadPool.h"
#include "polish/Client/CloudClient.h"
#include "polish/Client/EndpointModels.h"

namespace LorvanApp {

void EndpointDesktop::fill(TextModelsModel::Runner& runner, LorvanCore::AppSettings& settings, Services services) {
    if (!services.background) services.background = [](std::function<void()> job) { platform::detachedTask(job); };
    if (!services.token) services.token = &LorvanCore::CredentialStore::get;
    if (!services.saveToken) services.saveToken = &LorvanCore::CredentialStore::save;
    runner.token = services.token;
    runner.saveToken = services.saveToken;
    // The settings are held by reference, so they must outlive the runner's use of this function.
    runner.listModels = [&settings, services](TextModelsModel::Runner::Done done) {
        LorvanPolish::EndpointModels::Services listing;
        listing.post = services.post;
        listing.background = services.background;
        listing.token = services.token;
        listing.timeout = services.listingTimeout;
        // The model names are dropped here; the caller hears only whether the refresh failed.
        LorvanPolish::EndpointModels::refresh(
            settings, std::move(listing),
            [done = std::move(done)](std::vector<std::string>, std::optional<std::string> error) { done(std::move(error)); });
    };
    runner.testConnection = [services](const LorvanCore::CloudEndpoint& endpoint, const std::string& token,
                                       TextModelsModel::Runner::Done done) {
        services.background([services, endpoint, token, done = std::move(done)] {
            std::optional<std::string> error;
            try {
                // Any reply the client can read means the endpoint answers.
                LorvanPolish::CloudClient(endpoint, token, services.testTimeout).test();
            } catch (const std::exception& failure) {
                error = failure.what();
            }
            // `done` is called from the posted job, not on the worker.
            services.post([done, error = std::move(error)] { done(error); });
        });
    };
}

}  // namespace LorvanApp
