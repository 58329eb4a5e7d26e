/*
 * Performs single blocking exchanges with a language-model endpoint in either of two API formats.
 * `complete` checks the configuration, builds the request with makeRequest and `body`, sends it,
 * and passes a 200 answer through extractText; listModels follows the same path with a GET and
 * leaves the parsing to ModelDirectory. The endpoint's format decides the authentication headers
 * and the token limit in the body, whereas reading a reply does not depend on it. Problems with
 * the configuration or the answer are thrown as PolishError.
 */
#include "polish/Client/CloudClient.h"

#include <algorithm>
#include <chrono>

#include "platform/foundation/JsonLibrary.h"

#include "LorvanCore/Models/ModelDirectory.h"
#include "LorvanCore/Polishing/Letters.h"
#include "LorvanCore/Settings/CredentialStore.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"
#include "platform/http/HttpClient.h"

namespace LorvanPolish {

namespace {

using LorvanCore::CloudAPIFormat;

// The upper bound for the idle limit; makeRequest uses the caller's time-out when that is shorter.
constexpr std::chrono::seconds kIdleTimeout{60};
constexpr std::size_t kErrorBodyCharacters = 400;
// A reply is text of some kilobytes; one far larger (or a small compressed one that inflates) is
// not a reply, and reading it whole could exhaust memory.
constexpr std::int64_t kMostReplyBytes = 32 << 20;

}  // namespace

CloudClient::CloudClient(LorvanCore::CloudEndpoint endpoint, std::string token, double timeout)
    : CloudClient(std::move(endpoint), std::move(token), timeout, platform::HttpClient::shared()) {}

// `http` is kept as a pointer and not owned, so it must outlive this client and every copy of it.
CloudClient::CloudClient(LorvanCore::CloudEndpoint endpoint, std::string token, double timeout,
                         platform::HttpClient& http)
    : endpoint_(std::move(endpoint)), token_(std::move(token)), timeout_(timeout), http_(&http) {}

// The shortcut needs both conditions: for a local endpoint in the Anthropic format the store is
// still read. A missing entry becomes an empty string, which `complete` reports where a token is
// required.
std::string CloudClient::storedToken(const LorvanCore::CloudEndpoint& endpoint) {
    if (!endpoint.sendsDataOffMachine() && endpoint.format == CloudAPIFormat::openAICompatible) return {};
    return LorvanCore::CredentialStore::get(endpoint.credentialAccount()).value_or("");
}

// `dump` throws nlohmann's own type_error for a string that is not valid UTF-8, so prompt and
// model name must be valid.
std::string CloudClient::encode(const nlohmann::json& object) {
    return object.dump();
}

nlohmann::json CloudClient::body(const LorvanCore::CloudEndpoint& endpoint, const std::string& prompt) {
    nlohmann::json body{
        {"model", endpoint.model},
        {"temperature", 0},
        {"messages", nlohmann::json::array({{{"role", "user"}, {"content", prompt}}})},
    };
    // The Anthropic Messages API requires this field; it also caps the length of the reply.
    if (endpoint.format == CloudAPIFormat::anthropic) body["max_tokens"] = 4096;
    return body;
}

// Tries the shapes in turn: the text blocks of a top-level `content` array joined together, then
// the first choice's `message.content`, then its `text`. Blocks "Hi" and " Anna" give "Hi Anna".
// An empty string counts as not found, so the result is never empty.
std::optional<std::string> CloudClient::extractText(std::string_view body) {
    // The `false` turns exceptions off: malformed JSON comes back as a discarded value and is
    // checked for below.
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;

    // A single element that is not an object disqualifies the whole array instead of being
    // skipped.
    if (auto content = json.find("content");
        content != json.end() && content->is_array() &&
        std::all_of(content->begin(), content->end(), [](const auto& e) { return e.is_object(); })) {
        std::string joined;
        for (const auto& block : *content) {
            // Blocks without a string `text` contribute nothing and do not end the loop.
            if (auto text = block.find("text"); text != block.end() && text->is_string())
                joined += text->get<std::string>();
        }
        if (!joined.empty()) return joined;
    }
    if (auto choices = json.find("choices");
        choices != json.end() && choices->is_array() && !choices->empty() &&
        std::all_of(choices->begin(), choices->end(), [](const auto& e) { return e.is_object(); })) {
        // Further choices are ignored, though the check above requires them to be objects as well.
        const auto& first = choices->front();
        if (auto message = first.find("message"); message != first.end() && message->is_object()) {
            if (auto content = message->find("content");
                content != message->end() && content->is_string() && !content->get<std::string>().empty())
                return content->get<std::string>();
        }
        if (auto text = first.find("text");
            text != first.end() && text->is_string() && !text->get<std::string>().empty())
            return text->get<std::string>();
    }
    return std::nullopt;
}

namespace {

// What every request to the endpoint shares. Redirects are not followed: a token saved for one host
// must never travel to another, and a custom header would follow the redirect wherever it leads.
platform::HttpRequest makeRequest(const std::string& method, const std::string& url, double timeout) {
    platform::HttpRequest request;
    request.method = method;
    request.url = url;
    // Negative values become 0, and fractions of a second survive as milliseconds: 2.5 gives 2500.
    // With 90 the limit of 60 seconds below takes effect.
    const auto clientTimeout = std::chrono::milliseconds(static_cast<std::int64_t>(std::max(timeout, 0.0) * 1000));
    // Both limits are on a stretch without traffic, so the shorter one is the one that acts.
    request.timeout = std::min<std::chrono::milliseconds>(kIdleTimeout, clientTimeout);
    request.followRedirects = false;
    request.maxBodyBytes = kMostReplyBytes;
    return request;
}

}  // namespace

// All configuration checks come before the request is built, so a faulty endpoint or a missing
// token causes no traffic.
std::string CloudClient::complete(const std::string& prompt, std::stop_token stop) const {
    if (auto problem = endpoint_.problem()) throw PolishError::backendFailed(*problem);
    if (!platform::URLComponents::parse(endpoint_.url))
        throw PolishError::backendFailed(endpoint_.url + " is not a valid URL.");
    // Only an endpoint on this machine may go without a token; in the OpenAI-compatible format the
    // Authorization header is then left out.
    if (endpoint_.sendsDataOffMachine() && token_.empty())
        throw PolishError::backendFailed(
            "The endpoint token is missing. Open Models and save it once. Your transcription is retained locally.");

    auto request = makeRequest("POST", endpoint_.url, timeout_);
    request.headers.set("Content-Type", "application/json");
    if (endpoint_.format == CloudAPIFormat::anthropic) {
        // Reached with an empty token only for a local endpoint, as the check above has already
        // thrown for the others. This format needs a key in either case.
        if (token_.empty()) throw PolishError::missingAPIKey();
        request.headers.set("x-api-key", token_);
        request.headers.set("anthropic-version", "2023-06-01");
    } else if (!token_.empty()) {
        request.headers.set("Authorization", "Bearer " + token_);
    }
    request.body = encode(body(endpoint_, prompt));

    const auto response = http_->send(request, stop);
    if (response.status == 0) throw PolishError::backendFailed("No response from " + endpoint_.url + ".");
    // Redirects are not followed, so a 3xx answer ends here as an error like any other status.
    if (response.status != 200) {
        // The body goes into a message for the user, so it is quoted only when it is valid UTF-8,
        // and then shortened.
        const std::string shown = platform::text::isValidUTF8(response.body)
                                      ? std::string(LorvanCore::Letters::prefix(response.body, kErrorBodyCharacters))
                                      : std::string("<no body>");
        throw PolishError::backendFailed("The endpoint returned " + std::to_string(response.status) + ": " + shown);
    }
    auto text = extractText(response.body);
    if (!text) throw PolishError::backendFailed("Could not read the reply from the endpoint.");
    return platform::text::trimmed(*text);
}

// The address comes from ModelDirectory, which derives it from the endpoint; no result is treated
// as an invalid URL.
std::vector<std::string> CloudClient::listModels(std::stop_token stop) const {
    const auto url = LorvanCore::ModelDirectory::listURL(endpoint_);
    if (!url) throw PolishError::backendFailed(endpoint_.url + " is not a valid URL.");
    auto request = makeRequest("GET", *url, timeout_);
    if (endpoint_.format == CloudAPIFormat::anthropic) {
        request.headers.set("x-api-key", token_);
        request.headers.set("anthropic-version", "2023-06-01");
    } else if (!token_.empty()) {
        request.headers.set("Authorization", "Bearer " + token_);
    }
    const auto response = http_->send(request, stop);
    // Unlike `complete`, this has no separate case for status 0, and the message carries the
    // status without the body.
    if (response.status != 200)
        throw PolishError::backendFailed("The endpoint did not list its models (" + std::to_string(response.status) +
                                         ").");
    auto models = LorvanCore::ModelDirectory::parse(response.body);
    // An empty list is an error, so a caller that gets a result has at least one model.
    if (models.empty()) throw PolishError::backendFailed("The endpoint listed no text models.");
    return models;
}

// Going through `complete` exercises the same checks, headers and body as a real request, and
// fails with the same errors.
std::string CloudClient::test(std::stop_token stop) const {
    return complete("Reply with the single word: ok", stop);
}

}  // namespace LorvanPolish
