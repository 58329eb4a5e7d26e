#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Signal.h"
#include "LorvanCore/Models/SpeechModel.h"

namespace platform {
class HttpClient;
class UserDefaults;
}  // namespace platform

namespace LorvanSTT {

// Looks after the Whisper model files of one models folder: the models the user can pick, which are
// installed, the downloads in progress and the last message for the user. Downloads run on threads of
// their own; every operation returns at once and reports through the published state, never by
// throwing. `changed` fires after each change of that state, on the thread that made it.
class ModelManager {
public:
    struct Progress {
        std::string fileName;
        std::optional<double> fraction;  // absent while the total is unknown
        std::int64_t receivedBytes = 0;
        std::optional<std::int64_t> totalBytes;

        bool operator==(const Progress&) const = default;
    };

    // Over the standard user defaults and the shared HTTP client.
    explicit ModelManager(std::filesystem::path directory);
    // The user's links live under `customModelsKey` of `defaults`; downloads go through `client`.
    ModelManager(std::filesystem::path directory, platform::UserDefaults& defaults,
                 std::shared_ptr<platform::HttpClient> client);
    // Stops the downloads still running and waits for them; they leave nothing in the folder.
    ~ModelManager();
    ModelManager(const ModelManager&) = delete;
    ModelManager& operator=(const ModelManager&) = delete;

    static constexpr std::string_view customModelsKey = "customModels";

    std::vector<LorvanCore::SpeechModel> models() const;
    std::set<std::string> installed() const;
    std::map<std::string, Progress> inProgress() const;
    std::optional<std::string> lastError() const;
    platform::Signal<> changed;

    const std::filesystem::path& directory() const;
    void refresh();
    bool isInstalled(const std::string& fileName) const;
    std::filesystem::path url(const std::string& fileName) const;
    std::int64_t installedSize(const std::string& fileName) const;

    std::optional<LorvanCore::SpeechModel> addCustomModel(std::string_view urlString);
    void removeCustomEntry(const LorvanCore::SpeechModel& model);
    void download(const LorvanCore::SpeechModel& model);
    void cancelDownload(const LorvanCore::SpeechModel& model);
    // Removes the model's file from the folder (the link entry, if any, stays).
    void deleteModel(const LorvanCore::SpeechModel& model);

    struct Core;  // shared with the download threads

private:
    std::shared_ptr<Core> core_;
};

}  // namespace LorvanSTT
