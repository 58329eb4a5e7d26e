/*
 * Fetches the configured endpoint's model list away from the settings' thread and brings the
 * outcome back to it. A refresh fills in missing services, copies endpoint and token on the
 * calling thread, lists in a background job, then posts a second job that updates the settings and
 * reports to the caller. The launch variant adds its conditions and a logging callback, then takes
 * the same path.
 */
#include "polish/Client/EndpointModels.h"

#include <exception>

#include "LorvanCore/Services/Log.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Settings/CredentialStore.h"
#include "platform/foundation/ThreadPool.h"
#include "platform/foundation/Trimming.h"
#include "platform/http/HttpClient.h"
#include "polish/Client/CloudClient.h"

namespace LorvanPolish {

namespace {

// Only empty slots are filled, so running it again changes nothing. `post` gets no default and
// must come from the caller.
void complete(EndpointModels::Services& services) {
    if (!services.background) services.background = [](std::function<void()> job) { platform::detachedTask(job); };
    if (!services.token) services.token = [](const std::string& account) {
        return LorvanCore::CredentialStore::get(account);
    };
    if (!services.log) services.log = [](std::string_view line) { LorvanCore::Log::file(line); };
}

}  // namespace

void EndpointModels::refresh(LorvanCore::AppSettings& settings, Services services, Done done) {
    complete(services);
    // One copy of the endpoint for the whole refresh: the list belongs to the host that was asked.
    const LorvanCore::CloudEndpoint endpoint = settings.cloud();
    if (platform::text::trimmingSpacesAndTabs(endpoint.url).empty()) {
        // With a blank URL the callback runs at once, before refresh() returns; otherwise it
        // arrives through `post`.
        done({}, std::nullopt);
        return;
    }
    // An account without a saved token gives an empty string, and the listing is still tried.
    const std::string token = services.token(endpoint.credentialAccount()).value_or("");
    auto post = services.post;
    auto log = services.log;
    auto* http = services.http;
    const double timeout = services.timeout;
    // `settings` is captured by reference and merely passed through here, so it must outlive both
    // jobs.
    services.background([&settings, endpoint, token, post, log, http, timeout, done = std::move(done)] {
        std::vector<std::string> models;
        std::optional<std::string> error;
        try {
            const CloudClient client = http ? CloudClient(endpoint, token, timeout, *http)
                                            : CloudClient(endpoint, token, timeout);
            models = client.listModels();
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        post([&settings, endpoint, log, done, models = std::move(models), error = std::move(error)] {
            if (error) {
                done({}, error);
                return;
            }
            // Uses the URL that was asked, even if the user switched endpoints meanwhile. The log
            // line follows because adopting may change the model names it prints.
            settings.adoptModels(models, endpoint.url);
            log("endpoint models: " + std::to_string(models.size()) + " listed; dictation " + settings.cloud().model +
                ", notes " + settings.notesEndpoint().model);
            done(models, std::nullopt);
        });
    });
}

void EndpointModels::refreshAtLaunch(LorvanCore::AppSettings& settings, Services services) {
    complete(services);
    if (!settings.localModelID().empty() || settings.cloud().problem()) return;
    // Copied first, because `services` is moved away in the call below.
    auto log = services.log;
    refresh(settings, std::move(services), [log](std::vector<std::string>, std::optional<std::string> error) {
        if (error) log("endpoint models: not listed (" + *error + ")");
    });
}

}  // namespace LorvanPolish
