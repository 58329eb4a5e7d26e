#pragma once
#include "polish/Client/CloudClient.h"
#include "polish/Polishers/Polisher.h"

namespace LorvanPolish {

// Polishing by a language model: the prompt goes to the endpoint and the reply is cleaned of the
// model's wrapping and laid out. Throws what the client throws; a reply that cleans down to nothing
// gives back the dictation.
class EndpointPolisher final : public Polisher {
public:
    EndpointPolisher(LorvanCore::CloudEndpoint endpoint, std::string token, double timeout);
    explicit EndpointPolisher(CloudClient client);

    std::string name() const override { return "Endpoint"; }
    std::int64_t expectedLatencyMs() const override { return 1500; }
    // An empty or all-blank dictation gives the empty text and sends nothing.
    std::string polish(const std::string& text, const PolishContext& context, std::stop_token stop = {}) const override;

    const CloudClient& client() const { return client_; }

private:
    CloudClient client_;
};

}  // namespace LorvanPolish
