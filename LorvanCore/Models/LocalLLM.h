#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace LorvanCore {

// One local text model: a GGUF file that the local language-model server runs.
struct LocalLLM {
    std::string id;
    std::string name;
    std::string repo;
    std::string fileName;
    std::int64_t sizeBytes = 0;
    std::string note;
    std::optional<double> secondsPerDictation;
    std::optional<double> memoryGB;
    std::vector<std::string> strengths;
    std::vector<std::string> weaknesses;
    std::optional<std::string> explicitURL;

    bool operator==(const LocalLLM&) const = default;

    // The explicit link when there is one, else the file in the hub repository.
    std::optional<std::string> downloadURL() const;
    // The size as a file-size text ("4.7 GB", "Zero KB").
    std::string sizeDescription() const;
    // A custom entry for a pasted link to a GGUF file; nothing when the text is not one.
    static std::optional<LocalLLM> fromLink(std::string_view text);
};

void to_json(nlohmann::json& j, const LocalLLM& m);
void from_json(const nlohmann::json& j, LocalLLM& m);

// The local text models the application offers, and where the local server that runs them answers.
struct LocalLLMCatalog {
    LocalLLMCatalog() = delete;
    static constexpr int port = 8080;
    static const std::vector<LocalLLM>& builtIn();
    // "http://localhost:8080/v1/chat/completions"
    static const std::string& endpointURL();
};

// A byte count written as the platform's file-size formatter does (decimal units, "Zero KB" for 0).
std::string fileSizeDescription(std::int64_t bytes);

}  // namespace LorvanCore
