#pragma once
#include <stop_token>
#include <string>

#include "LorvanCore/Endpoints/CloudEndpoint.h"
#include "LorvanCore/Prompts/MeetingTextModel.h"

namespace LorvanApp {

// The meeting text model over the configured language-model endpoint: one user message made of the
// instructions, a blank line and the input, through a new client with a 180-second limit per call.
// The client's errors reach the caller unchanged.
class EndpointTextModel final : public LorvanCore::MeetingTextModel {
public:
    static constexpr double requestTimeoutSeconds = 180;

    EndpointTextModel(LorvanCore::CloudEndpoint endpoint, std::string token)
        : endpoint_(std::move(endpoint)), token_(std::move(token)) {}

    std::string complete(const std::string& instructions, const std::string& input, std::stop_token stop = {}) override;

    static std::string prompt(const std::string& instructions, const std::string& input);

    const LorvanCore::CloudEndpoint& endpoint() const { return endpoint_; }

private:
    LorvanCore::CloudEndpoint endpoint_;
    std::string token_;
};

}  // namespace LorvanApp
