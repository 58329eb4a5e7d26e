#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/Speakers/NeuralSpeakerEmbedder.h"
#include "platform/foundation/Signal.h"

namespace platform {
class HttpClient;
}

namespace LorvanAudio {

// Fetches the speaker model on the user's request, installs it in the models folder and makes the
// embedder open it at once. Every call returns at once; the download runs on a thread of its own and
// reports through the published state, never by throwing. `changed` fires after each change of that
// state, on the thread that made it.
class SpeakerModelDownload {
public:
    // The one instance of the application: the models folder of the settings, the shared HTTP client.
    static SpeakerModelDownload& shared();
    // Where the model file is fetched from.
    static std::string source();

    SpeakerModelDownload(std::shared_ptr<SpeakerModel> model, std::string source,
                         std::shared_ptr<platform::HttpClient> client);
    // Stops a download still running and waits for it.
    ~SpeakerModelDownload();
    SpeakerModelDownload(const SpeakerModelDownload&) = delete;
    SpeakerModelDownload& operator=(const SpeakerModelDownload&) = delete;

    // From 0 to 1 while a download runs, nothing otherwise.
    std::optional<double> fraction() const;
    // The last failure, as a sentence for the user.
    std::optional<std::string> error() const;
    bool installed() const;
    platform::Signal<> changed;

    // Does nothing while a download runs or once the model is installed.
    void start();
    // Stops the running download without a message.
    void cancel();
    // Reads again whether the model file is present.
    void refresh();
    // Blocks until every download thread has ended (tests, shutdown).
    void waitForDownloads();

    SpeakerModel& model() { return *model_; }

private:
    void run(std::uint64_t id, std::stop_token stop);
    void progressed(std::uint64_t id, std::int64_t written, std::optional<std::int64_t> expected);
    void finished(std::uint64_t id, const std::filesystem::path& file);
    void failed(std::uint64_t id, const std::string& description, bool cancelled);

    std::shared_ptr<SpeakerModel> model_;
    std::string source_;
    std::shared_ptr<platform::HttpClient> client_;

    mutable std::mutex mutex_;
    std::optional<double> fraction_;
    std::optional<std::string> error_;
    bool installed_ = false;
    std::uint64_t task_ = 0;  // the running download; 0 when none runs
    std::uint64_t nextTask_ = 1;
    std::stop_source stop_;
    std::vector<std::jthread> workers_;
};

}  // namespace LorvanAudio
