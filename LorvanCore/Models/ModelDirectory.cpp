/*
 * Works out which text models an endpoint serves and chooses one for dictation and one for notes.
 * listURL gives the address of the listing, parse turns the reply into a filtered list of ids, and
 * dictationModel and notesModel choose from such a list: first the preset, then the preference
 * words, then a fallback. The dictation choice has to come before the notes choice, which takes it
 * as its fallback.
 */
#include "LorvanCore/Models/ModelDirectory.h"

#include <algorithm>

#include "platform/foundation/JsonLibrary.h"

#include "LorvanCore/Endpoints/CloudEndpoint.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"
#include "platform/foundation/URL.h"

namespace LorvanCore {

// Matched as parts of a lowercased id, so each word must be lowercase: "embed" rules out
// "text-embedding-3-small".
const std::vector<std::string>& ModelDirectory::nonTextFilterWords() {
    static const std::vector<std::string> words{"embed", "e5-",        "bge-",       "rerank", "whisper",
                                                "tts",   "transcribe", "moderation", "dall-e", "image",
                                                "guard", "audio",      "realtime"};
    return words;
}

// Order is rank: an earlier word wins over a later one, whatever the order of the models.
const std::vector<std::string>& ModelDirectory::dictationPreference() {
    static const std::vector<std::string> words{"llama-3.3-70b", "gpt-oss-20b", "gpt-5-mini",  "gpt-4.1-mini",
                                                "claude-haiku",  "gemma-3-27b", "qwen3.6-27b", "mistral-small",
                                                "llama3.1",      "llama-3.1"};
    return words;
}

const std::vector<std::string>& ModelDirectory::notesPreference() {
    static const std::vector<std::string> words{"gpt-oss-120b",   "claude-sonnet", "gpt-5",        "qwen3-vl-235b",
                                                "gemini-2.5-pro", "gemma-4-31b",   "llama-3.3-70b"};
    return words;
}

std::optional<std::string> ModelDirectory::listURL(const CloudEndpoint& endpoint) {
    return listURL(endpoint.url);
}

std::optional<std::string> ModelDirectory::listURL(std::string_view endpointURL) {
    auto components = platform::URLComponents::parse(platform::text::trimmingSpacesAndTabs(endpointURL));
    if (!components || !components->host) return std::nullopt;
    std::string path = components->path;
    auto dropSlashes = [&] {
        while (path.ends_with("/")) path.pop_back();
    };
    dropSlashes();
    // The longest ending comes first and just one is cut: "/v1/chat/completions" becomes "/v1",
    // whereas trying "/completions" first would leave "/v1/chat".
    for (const char* suffix : {"/chat/completions", "/completions", "/messages"}) {
        if (path.ends_with(suffix)) {
            path.erase(path.size() - std::string_view(suffix).size());
            break;
        }
    }
    dropSlashes();
    components->path = path + "/models";
    components->query.reset();
    return components->string();
}

std::vector<std::string> ModelDirectory::parse(std::string_view body) {
    // The false makes bad JSON come back as a discarded value instead of an exception.
    auto document = nlohmann::json::parse(body, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return {};
    auto data = document.find("data");
    if (data == document.end() || !data->is_array()) return {};
    // One entry that is not an object voids the whole reply, while an object without a text id is
    // merely skipped below.
    if (!std::all_of(data->begin(), data->end(), [](const nlohmann::json& e) { return e.is_object(); })) return {};
    std::vector<std::string> ids;
    for (const auto& element : *data) {
        auto id = element.find("id");
        if (id == element.end() || !id->is_string()) continue;
        auto text = id->get<std::string>();
        if (!isTextModel(text)) continue;
        if (std::find(ids.begin(), ids.end(), text) != ids.end()) continue;
        ids.push_back(std::move(text));
    }
    platform::text::sortLocalizedCaseInsensitive(ids);
    return ids;
}

bool ModelDirectory::isTextModel(std::string_view id) {
    std::string lower = platform::text::lowercased(id);
    for (const auto& word : nonTextFilterWords()) {
        if (lower.find(word) != std::string::npos) return false;
    }
    return true;
}

// For the first preference word that matches, the shortest id wins: "gpt-5" picks "gpt-5" (5
// characters) over "gpt-5-mini" (10). On equal length the earlier model stays, as the comparison
// is strict.
std::optional<std::string> ModelDirectory::pick(const std::vector<std::string>& preferences,
                                                const std::vector<std::string>& models) {
    for (const auto& preference : preferences) {
        std::string word = platform::text::lowercased(preference);
        const std::string* best = nullptr;
        std::size_t bestLength = 0;
        for (const auto& model : models) {
            if (platform::text::lowercased(model).find(word) == std::string::npos) continue;
            std::size_t length = platform::text::graphemeCount(model);
            if (!best || length < bestLength) {
                best = &model;
                bestLength = length;
            }
        }
        if (best) return *best;
    }
    return std::nullopt;
}

// A preset counts just when models lists exactly that id. With no preference match the first model
// serves, so the result is empty only for an empty list.
std::optional<std::string> ModelDirectory::dictationModel(const std::vector<std::string>& models,
                                                          const std::optional<std::string>& preset) {
    if (preset && std::find(models.begin(), models.end(), *preset) != models.end()) return preset;
    if (auto picked = pick(dictationPreference(), models)) return picked;
    if (models.empty()) return std::nullopt;
    return models.front();
}

std::string ModelDirectory::notesModel(const std::vector<std::string>& models, const std::optional<std::string>& preset,
                                       const std::string& dictation) {
    if (preset && std::find(models.begin(), models.end(), *preset) != models.end()) return *preset;
    if (auto picked = pick(notesPreference(), models)) return *picked;
    // dictation is returned as given, without a check that models contains it.
    return dictation;
}

}  // namespace LorvanCore
