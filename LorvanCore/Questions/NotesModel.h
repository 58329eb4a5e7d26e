#pragma once
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "LorvanCore/Endpoints/CloudEndpoint.h"
#include "LorvanCore/Services/Deadline.h"
#include "LorvanCore/Services/Log.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/Text.h"

namespace LorvanCore {

// One prompt out, the reply text back; throws what the client throws.
using PromptSender = std::function<std::string(const std::string& prompt, std::stop_token stop)>;

// Runs one language-model job against the notes endpoint under a time limit and, when that fails for
// any reason but cancellation, once more against the text endpoint (unless both name the same model).
// Each attempt has the whole limit to itself.
struct NotesModel {
    NotesModel() = delete;

    struct Endpoints {
        CloudEndpoint notes;  // the text endpoint with the notes model in place of the text model
        CloudEndpoint text;
    };

    // What an attempt needs from outside: a client for one endpoint with a request time-out (the
    // application's reads the endpoint's stored token), where the fallback line goes, and time.
    struct Seams {
        std::function<PromptSender(const CloudEndpoint& endpoint, double requestTimeout)> client;
        std::function<void(std::string_view line)> log = [](std::string_view line) { Log::file(line); };
        platform::TimerService* timers = &platform::TimerService::system();
    };

    static constexpr double requestTimeout = 120;

    // Characters one request may carry: more for an endpoint off the machine than for a local one.
    static int budget(const CloudEndpoint& endpoint) { return endpoint.sendsDataOffMachine() ? 24000 : 6000; }

    template <class T>
    using Body = std::function<T(const PromptSender& send, int budget, std::stop_token stop)>;

    template <class T>
    static T run(const Endpoints& endpoints, const std::string& label, double seconds, const Body<T>& body,
                 const Seams& seams, std::stop_token caller = {}) {
        auto attempt = [&](const CloudEndpoint& endpoint) {
            PromptSender send = seams.client(endpoint, requestTimeout);
            const int size = budget(endpoint);
            return withTimeout<T>(
                seconds, label, [send, size, body](std::stop_token stop) { return body(send, size, stop); }, caller,
                *seams.timers);
        };
        try {
            return attempt(endpoints.notes);
        } catch (const platform::CancellationError&) {
            throw;
        } catch (const std::exception& error) {
            if (endpoints.notes.model == endpoints.text.model) throw;
            seams.log(platform::text::lowercased(label) + " with " + endpoints.notes.model + " failed (" +
                      error.what() + "); trying " + endpoints.text.model);
        }
        return attempt(endpoints.text);
    }
};

}  // namespace LorvanCore
