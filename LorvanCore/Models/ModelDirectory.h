#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LorvanCore {

struct CloudEndpoint;

// Which text models a language-model endpoint offers, and which of them dictation polishing and
// meeting notes use when the user chose none. Pure functions; no traffic of its own.
struct ModelDirectory {
    ModelDirectory() = delete;

    static const std::vector<std::string>& nonTextFilterWords();
    static const std::vector<std::string>& dictationPreference();
    static const std::vector<std::string>& notesPreference();

    // "<base>/models" for the endpoint's chat URL; nothing when its URL has no host.
    static std::optional<std::string> listURL(const CloudEndpoint& endpoint);
    static std::optional<std::string> listURL(std::string_view endpointURL);
    // The text-model ids of a listing reply, deduplicated and sorted; empty for anything unreadable.
    static std::vector<std::string> parse(std::string_view body);
    static bool isTextModel(std::string_view id);
    static std::optional<std::string> pick(const std::vector<std::string>& preferences,
                                           const std::vector<std::string>& models);
    static std::optional<std::string> dictationModel(const std::vector<std::string>& models,
                                                     const std::optional<std::string>& preset);
    static std::string notesModel(const std::vector<std::string>& models, const std::optional<std::string>& preset,
                                  const std::string& dictation);
};

}  // namespace LorvanCore
