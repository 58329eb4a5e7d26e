#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace LorvanCore {

// The two request formats of a language-model or speech endpoint.
enum class CloudAPIFormat { openAICompatible, anthropic };

struct CloudAPIFormats {
    CloudAPIFormats() = delete;
    static constexpr std::array<CloudAPIFormat, 2> allCases{CloudAPIFormat::openAICompatible,
                                                            CloudAPIFormat::anthropic};
    static std::string rawValue(CloudAPIFormat f);
    static std::optional<CloudAPIFormat> fromRawValue(std::string_view raw);
    // A stored raw value read back: "anthropic" is Anthropic, every other text OpenAI-compatible.
    static CloudAPIFormat reading(std::string_view raw);
    static std::string displayName(CloudAPIFormat f);
    static std::string detail(CloudAPIFormat f);
};

// The resolved endpoint handed to the HTTP clients; never stored.
struct CloudEndpoint {
    CloudAPIFormat format = CloudAPIFormat::openAICompatible;
    std::string url;
    std::string model;

    bool operator==(const CloudEndpoint&) const = default;

    // What the user still has to fill in, or nothing when the endpoint is usable.
    std::optional<std::string> problem() const;
    // The keychain account of the endpoint's token: one per host.
    std::string credentialAccount() const;
    bool sendsDataOffMachine() const;
    bool isConfigured() const;
};

// The host of a URL text as the platform's parser gives it, or nothing.
std::optional<std::string> hostOfURL(std::string_view url);

}  // namespace LorvanCore
