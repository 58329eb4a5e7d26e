/*
 * Sends the trimmed dictation as a prompt through the client and cleans the reply in two steps,
 * the second of which also needs the dictation.
 */
#include "polish/Polishers/EndpointPolisher.h"

#include "platform/foundation/Text.h"
#include "polish/Chrome/ModelChrome.h"
#include "polish/Polishers/PolishPrompt.h"

namespace LorvanPolish {

EndpointPolisher::EndpointPolisher(LorvanCore::CloudEndpoint endpoint, std::string token, double timeout)
    : client_(std::move(endpoint), std::move(token), timeout) {}

EndpointPolisher::EndpointPolisher(CloudClient client) : client_(std::move(client)) {}

std::string EndpointPolisher::polish(const std::string& text, const PolishContext& context,
                                     std::stop_token stop) const {
    const std::string dictation = platform::text::trimmed(text);
    if (dictation.empty()) return {};
    const auto reply = client_.complete(PolishPrompt::build(dictation, context), stop);
    auto cleaned = ModelChrome::dropUndictatedClosingName(ModelChrome::strip(reply), dictation);
    // The fallback is the trimmed text: for "  hi \n" and a reply that cleans to nothing, the
    // result is "hi".
    return cleaned.empty() ? dictation : cleaned;
}

}  // namespace LorvanPolish
