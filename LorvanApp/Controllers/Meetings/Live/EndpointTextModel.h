#pragma once
#include <stop_token>
#include <string>

#include "LorvanCore/Endpoints/CloudEndpoint.h"
#include "LorvanCore/Prompts/MeetingTextModel.h"

namespace LorvanApp {

// The meeting text model over the configured language-model endpoint: one user message made of the
// instructions, a blank line and the input, through a new client per call with the given time-out
// (180 seconds unless the caller needs another). The client's errors reach the caller unchanged.
class EndpointTextModel final : public LorvanCore::MeetingTextModel {
public:
    static constexpr double requestTimeoutSeconds = 180;

    EndpointTextModel(LorvanCore::CloudEndpoint endpoint, std::string token,
                      double timeoutSeconds = requestTimeoutSeconds)
        : endpoint_(std::move(endpoint)), token_(std::move(token)), timeoutSeconds_(timeoutSeconds) {}

    std::string complete(const std::string& instructions, const std::string& input, std::stop_token stop = {}) override;

    static std::string prompt(const std::string& instructions, const std::string& input);

    const LorvanCore::CloudEndpoint& endpoint() const { return endpoint_; }
    double timeoutSeconds() const { return timeoutSeconds_; }

private:
    LorvanCore::CloudEndpoint endpoint_;
    std::string token_;
    double timeoutSeconds_;
};

}  // namespace LorvanApp
