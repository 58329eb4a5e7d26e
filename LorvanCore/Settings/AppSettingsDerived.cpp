/*
 * Works out values that are not stored as such: which endpoint and model serve a text job, which
 * summary prompt applies, and which speech model file is used. Everything is computed afresh from
 * the current settings, so no cache needs refreshing after an assignment. notesEndpoint() builds
 * on textEndpoint(), which prefers a local model over cloud(). resolve() looks at the disk on each
 * call, so its answer can change without any setting changing.
 */
#include <algorithm>
#include <system_error>

#include "LorvanCore/Models/LocalLLM.h"
#include "LorvanCore/Models/ModelDirectory.h"
#include "LorvanCore/Prompts/SummaryPrompt.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/foundation/Text.h"

namespace LorvanCore {

CloudEndpoint AppSettings::cloud() const {
    return {cloudFormat(), cloudEndpoint(), cloudModel()};
}

CloudEndpoint AppSettings::textEndpoint() const {
    // A non-empty ID is enough; whether localModel() finds it is not checked here.
    if (!localModelID().empty()) return {CloudAPIFormat::openAICompatible, LocalLLMCatalog::endpointURL(), "local"};
    return cloud();
}

CloudEndpoint AppSettings::notesEndpoint() const {
    CloudEndpoint endpoint = textEndpoint();
    if (!localModelID().empty()) return endpoint;
    std::string chosen = platform::text::trimmed(notesModel());
    auto listed = models(endpoint.url);
    // Without a list the choice is kept unchecked. With the list {"b", "c"}, a choice of "a" is
    // replaced by the automatic model, as is any choice when the list is empty.
    bool unlisted = listed && std::find(listed->begin(), listed->end(), chosen) == listed->end();
    endpoint.model = (chosen.empty() || unlisted) ? automaticNotesModel() : chosen;
    return endpoint;
}

std::string AppSettings::automaticNotesModel() const {
    auto presetModel = EndpointPreset::notesModelForURL(cloudEndpoint());
    auto listed = models(cloudEndpoint());
    if (listed) {
        // The preset's model counts only if the list has it; with no list at all it is used as is.
        if (presetModel && std::find(listed->begin(), listed->end(), *presetModel) != listed->end())
            return *presetModel;
        if (auto picked = ModelDirectory::pick(ModelDirectory::notesPreference(), *listed)) return *picked;
        return cloudModel();
    }
    return presetModel.value_or(cloudModel());
}

bool AppSettings::usesCustomSummaryPrompt() const {
    std::string prompt = platform::text::trimmed(summaryPromptRaw());
    return !prompt.empty() && !SummaryPrompt::isBuiltIn(prompt);
}

std::string AppSettings::summaryInstructions(TranscriptionLanguage language) const {
    if (usesCustomSummaryPrompt()) return platform::text::trimmed(summaryPromptRaw());
    return SummaryPrompt::builtIn(language);
}

std::vector<LocalLLM> AppSettings::textModelCatalog() const {
    std::vector<LocalLLM> all = LocalLLMCatalog::builtIn();
    all.insert(all.end(), customTextModels().begin(), customTextModels().end());
    return all;
}

std::optional<LocalLLM> AppSettings::localModel() const {
    for (const auto& model : textModelCatalog()) {
        // Built-in models come first in the catalog, so they win over a custom model with the same
        // ID.
        if (model.id == localModelID()) return model;
    }
    return std::nullopt;
}

std::optional<std::string> AppSettings::preferredMicrophoneUID() const {
    if (microphoneUID().empty()) return std::nullopt;
    return microphoneUID();
}

std::string AppSettings::resolve(const std::string& file) const {
    std::string candidate = file == parakeetModelID ? "ggml-large-v3-turbo.bin" : file;
    std::error_code ec;
    // Looking creates nothing: a models folder that does not exist holds no model.
    bool present = std::filesystem::is_regular_file(modelsLocation() / candidate, ec);
    if (language() == TranscriptionLanguage::english) return present ? candidate : "ggml-small.bin";
    // For other languages "ggml-small.en.bin" gives "ggml-small.bin" even when present. The
    // fallback itself is returned without checking the disk.
    return present && candidate.find(".en.") == std::string::npos ? candidate : "ggml-small.bin";
}

std::string AppSettings::effectiveMeetingModelFile() const {
    return resolve(meetingModelRaw());
}
std::string AppSettings::effectiveDictationModelFile() const {
    return resolve(dictationModelRaw());
}

bool AppSettings::isDownloaded(const std::string& file) const {
    std::error_code ec;
    // The name is taken literally, without resolve()'s substitution for parakeetModelID.
    return std::filesystem::exists(modelsLocation() / file, ec);
}

std::optional<MeetingFolders::Folder> AppSettings::folder(const std::string& meetingKey) const {
    return meetingFolders().folder(meetingKey, obsidianFilings());
}

}  // namespace LorvanCore
