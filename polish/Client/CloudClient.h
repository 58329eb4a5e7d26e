#pragma once
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "LorvanCore/Endpoints/CloudEndpoint.h"
#include "polish/Client/PolishError.h"

namespace platform {
class HttpClient;
}

namespace LorvanPolish {

// The one client for text language models: sends a single user message to an OpenAI-compatible
// (chat completions) or Anthropic (Messages) endpoint and returns the reply text, lists the
// endpoint's text models, and runs a one-line connection test. A small value: copies share the
// HTTP client, every call is one independent exchange, nothing is retried, streamed or logged.
//
// Calls block; run them on a worker thread and put a deadline around them with withTimeout, which
// stops the exchange through the stop token. Errors: PolishError for what the endpoint or its
// configuration got wrong, platform::PlatformError for transport failures and the client's own
// time-out, platform::CancellationError when `stop` fired.
class CloudClient {
public:
    // `timeout`: seconds an exchange may go without any bytes moving.
    CloudClient(LorvanCore::CloudEndpoint endpoint, std::string token, double timeout);
    CloudClient(LorvanCore::CloudEndpoint endpoint, std::string token, double timeout, platform::HttpClient& http);

    // The token saved for the endpoint's host, or empty. A loopback endpoint of the OpenAI-compatible
    // kind needs none, and none is read for it: it may be another program listening there.
    static std::string storedToken(const LorvanCore::CloudEndpoint& endpoint);

    const LorvanCore::CloudEndpoint& endpoint() const { return endpoint_; }

    // The reply to `prompt` as the only user message, trimmed.
    std::string complete(const std::string& prompt, std::stop_token stop = {}) const;
    // The endpoint's text-model identifiers, deduplicated and sorted.
    std::vector<std::string> listModels(std::stop_token stop = {}) const;
    // Any answer to a one-word prompt counts as success.
    std::string test(std::stop_token stop = {}) const;

    // JSON without escaped forward slashes, as every request body is written.
    static std::string encode(const nlohmann::json& object);
    // The reply text of either format's answer body, or nothing.
    static std::optional<std::string> extractText(std::string_view body);
    // The request body `complete` sends.
    static nlohmann::json body(const LorvanCore::CloudEndpoint& endpoint, const std::string& prompt);

private:
    LorvanCore::CloudEndpoint endpoint_;
    std::string token_;
    double timeout_;
    platform::HttpClient* http_;
};

}  // namespace LorvanPolish
