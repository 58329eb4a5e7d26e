/*
 * Turns the two request formats into stored and displayed text and back, and answers what the
 * settings need to know about an endpoint: what is still missing, which account holds its token
 * and whether requests leave the machine. The account name and the off-machine answer both rest on
 * hostOfURL, so they follow the URL's host and ignore its path.
 */
#include "LorvanCore/Endpoints/CloudEndpoint.h"

#include "platform/foundation/Trimming.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"

namespace LorvanCore {

std::string CloudAPIFormats::rawValue(CloudAPIFormat f) {
    return f == CloudAPIFormat::anthropic ? "anthropic" : "openAICompatible";
}

std::optional<CloudAPIFormat> CloudAPIFormats::fromRawValue(std::string_view raw) {
    if (raw == "openAICompatible") return CloudAPIFormat::openAICompatible;
    if (raw == "anthropic") return CloudAPIFormat::anthropic;
    return std::nullopt;
}

// Unlike fromRawValue, this cannot fail: "" or an unknown text reads as OpenAI-compatible.
CloudAPIFormat CloudAPIFormats::reading(std::string_view raw) {
    return raw == "anthropic" ? CloudAPIFormat::anthropic : CloudAPIFormat::openAICompatible;
}

std::string CloudAPIFormats::displayName(CloudAPIFormat f) {
    return f == CloudAPIFormat::anthropic ? "Anthropic Messages" : "OpenAI-compatible";
}

std::string CloudAPIFormats::detail(CloudAPIFormat f) {
    if (f == CloudAPIFormat::anthropic) {
        return "Anthropic's own format: the token goes in an x-api-key header with an API version.";
    }
    return "POSTs to your endpoint with the token as a Bearer header. Works with most providers and with local "
           "servers.";
}

std::optional<std::string> hostOfURL(std::string_view url) {
    auto parsed = platform::URLComponents::parse(url);
    if (!parsed) return std::nullopt;
    return parsed->host;
}

std::optional<std::string> CloudEndpoint::problem() const {
    std::string trimmedURL = platform::text::trimmingSpacesAndTabs(url);
    if (trimmedURL.empty()) return "Enter the endpoint URL.";
    auto parsed = platform::URLComponents::parse(trimmedURL);
    std::string scheme = parsed ? platform::text::lowercased(parsed->scheme) : "";
    if (!parsed || (scheme != "http" && scheme != "https") || !parsed->host) {
        return "That is not a valid http or https URL.";
    }
    if (platform::text::trimmingSpacesAndTabs(model).empty()) return "Enter the model name the endpoint expects.";
    return std::nullopt;
}

std::string CloudEndpoint::credentialAccount() const {
    return "cloud-token-" + hostOfURL(url).value_or("endpoint");
}

bool CloudEndpoint::sendsDataOffMachine() const {
    auto host = hostOfURL(url);
    // An unreadable URL counts as leaving the machine, so the doubtful case is never reported as
    // local.
    if (!host) return true;
    return !(*host == "localhost" || *host == "127.0.0.1" || *host == "::1" || *host == "[::1]");
}

bool CloudEndpoint::isConfigured() const {
    // Looser than problem(): "abc" with a model name passes here but is no valid URL there.
    return !platform::text::trimmingSpacesAndTabs(url).empty() && !platform::text::trimmingSpacesAndTabs(model).empty();
}

}  // namespace LorvanCore
