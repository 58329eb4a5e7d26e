/*
 * Downloads one model file on a worker thread and moves it into the models folder, publishing
 * progress and errors as it goes. start() gives each download an id and a stop token; run()
 * fetches to a temporary file and ends in finished() or failed(). `mutex_` guards the published
 * state, and a worker whose id no longer equals `task_` has its reports dropped, so a cancelled
 * download cannot disturb a newer one.
 */
#include "audio/Speakers/SpeakerModelDownload.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "LorvanCore/Models/ModelHubAddress.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/UUID.h"
#include "platform/http/HttpClient.h"

namespace LorvanAudio {

namespace fs = std::filesystem;

namespace {

// Moves `file` onto `destination`; across file systems (the temporary folder is often another one)
// by copying and removing the original. Throws PlatformError.
void moveFile(const fs::path& file, const fs::path& destination) {
    if (std::rename(file.c_str(), destination.c_str()) == 0) return;
    // Saved at once: building the message below may overwrite errno.
    const int err = errno;
    const std::string operation = "move " + destination.filename().string();
    // Only a move across file systems can be mended by copying; another error, such as a refused
    // permission, goes straight to the caller.
    if (err != EXDEV) throw platform::PlatformError::fromErrno(err, operation, true);
    std::error_code ec;
    if (!fs::copy_file(file, destination, fs::copy_options::overwrite_existing, ec)) {
        fs::remove(destination, ec);
        throw platform::PlatformError::fromErrno(ec ? ec.value() : EIO, operation, true);
    }
    fs::remove(file, ec);
}

}  // namespace

SpeakerModelDownload& SpeakerModelDownload::shared() {
    // The empty deleter keeps this pointer from deleting the shared client, which it does not own.
    static SpeakerModelDownload instance(
        std::make_shared<SpeakerModel>(LorvanCore::AppSettings::modelsDirectory()), source(),
        std::shared_ptr<platform::HttpClient>(&platform::HttpClient::shared(), [](auto*) {}));
    return instance;
}

std::string SpeakerModelDownload::source() {
    return std::string(LorvanCore::ModelHubAddress::base) + LorvanCore::ModelHubAddress::speakerModelPath;
}

SpeakerModelDownload::SpeakerModelDownload(std::shared_ptr<SpeakerModel> model, std::string source,
                                           std::shared_ptr<platform::HttpClient> client)
    : model_(std::move(model)), source_(std::move(source)), client_(std::move(client)) {
    installed_ = model_->isInstalled();
}

SpeakerModelDownload::~SpeakerModelDownload() {
    {
        // The lock must be released before the wait: a worker needs `mutex_` to report its end,
        // and joining it while holding the lock would deadlock.
        std::lock_guard lock(mutex_);
        stop_.request_stop();
    }
    waitForDownloads();
}

std::optional<double> SpeakerModelDownload::fraction() const {
    std::lock_guard lock(mutex_);
    return fraction_;
}

std::optional<std::string> SpeakerModelDownload::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

bool SpeakerModelDownload::installed() const {
    std::lock_guard lock(mutex_);
    return installed_;
}

void SpeakerModelDownload::start() {
    {
        std::lock_guard lock(mutex_);
        if (task_ != 0 || installed_) return;
        error_.reset();
        fraction_ = 0;
        task_ = nextTask_++;
        // A stop request cannot be withdrawn, so a source that cancel() has used would stop the
        // new download at once.
        stop_ = std::stop_source();
        const std::uint64_t id = task_;
        // The thread ends through `stop_`'s token, not the jthread's own. Ended threads stay in
        // `workers_` until waitForDownloads() joins them.
        workers_.emplace_back([this, id, stop = stop_.get_token()] { run(id, stop); });
    }
    // Emitted outside the lock, since a handler that calls fraction() or error() locks `mutex_`
    // again.
    changed.emit();
}

void SpeakerModelDownload::cancel() {
    {
        std::lock_guard lock(mutex_);
        if (task_ == 0) return;
        stop_.request_stop();
        // Cleared without waiting for the worker. If download 1 is cancelled and 2 started, a late
        // failed(1) finds `task_` at 2 and changes nothing.
        task_ = 0;
        fraction_.reset();
    }
    changed.emit();
}

void SpeakerModelDownload::refresh() {
    const bool present = model_->isInstalled();
    {
        std::lock_guard lock(mutex_);
        if (installed_ == present) return;
        installed_ = present;
    }
    changed.emit();
}

// Takes the threads out under the lock and joins them without it. Not to be called from a
// `changed` handler on a download thread, which would then join itself.
void SpeakerModelDownload::waitForDownloads() {
    std::vector<std::jthread> workers;
    {
        std::lock_guard lock(mutex_);
        workers = std::move(workers_);
        workers_.clear();
    }
    for (auto& worker : workers)
        if (worker.joinable()) worker.join();
}

void SpeakerModelDownload::run(std::uint64_t id, std::stop_token stop) {
    // A fresh name in the temporary folder, so that an older or concurrent download is never continued.
    const fs::path file = fs::temp_directory_path() / ("lorvan-speaker-model-" + platform::UUID::random().uuidString());
    // An exception leaving a thread's function would end the process, so failures become published
    // state here.
    try {
        platform::HttpRequest request;
        request.url = source_;
        platform::DownloadOptions options;
        options.resume = false;
        options.progress = [&](const platform::HttpProgress& p) { progressed(id, p.completed, p.expected); };
        const auto result = client_->download(request, file, options, stop);
        // An error page is no model: only a successful answer may be installed.
        if (result.response.status < 200 || result.response.status > 299) {
            // Removed here because the return below skips the cleanup at the end.
            std::error_code ec;
            fs::remove(file, ec);
            return failed(id,
                          platform::PlatformError::url(
                              platform::URLErrorCode::badServerResponse,
                              "The server answered with HTTP status " + std::to_string(result.response.status) + ".")
                              .what(),
                          false);
        }
        finished(id, file);
    } catch (const platform::CancellationError&) {
        failed(id, {}, true);
    } catch (const platform::PlatformError& e) {
        // A cancellation may also arrive as a URL error; it too ends without a message.
        failed(id, e.what(), e.isURL(platform::URLErrorCode::cancelled));
    } catch (const std::exception& e) {
        failed(id, e.what(), false);
    }
    std::error_code ec;
    fs::remove(file, ec);  // whatever was not moved into place
}

void SpeakerModelDownload::progressed(std::uint64_t id, std::int64_t written, std::optional<std::int64_t> expected) {
    // A missing or non-positive size falls back to the built-in one: 50 bytes of an expected 200
    // give 0.25.
    const double total = static_cast<double>(expected && *expected >= 1 ? *expected : SpeakerModel::downloadBytes);
    {
        std::lock_guard lock(mutex_);
        if (task_ != id) return;
        // Capped, as a file larger than the fallback size would pass 1.
        fraction_ = std::min(1.0, static_cast<double>(written) / total);
    }
    changed.emit();
}

void SpeakerModelDownload::finished(std::uint64_t id, const fs::path& file) {
    {
        std::lock_guard lock(mutex_);
        // Cancelled after the last byte arrived: the user asked for no model.
        if (task_ != id) return;
    }
    const fs::path& destination = model_->url();
    std::error_code ec;
    // Errors are ignored here; a folder that could not be made shows up when moveFile() throws.
    fs::create_directories(destination.parent_path(), ec);
    fs::remove(destination, ec);
    std::optional<std::string> problem;
    try {
        moveFile(file, destination);
        model_->reload();
        model_->embedder();  // opened now, so the next meeting finds it ready
    } catch (const std::exception& e) {
        problem = std::string("Could not save the speaker model: ") + e.what();
    }
    // Asked of the model rather than inferred from `problem`, so `installed_` matches what
    // isInstalled() reports even after a failed move.
    const bool present = model_->isInstalled();
    {
        std::lock_guard lock(mutex_);
        if (problem) error_ = problem;
        task_ = 0;
        fraction_.reset();
        installed_ = present;
    }
    changed.emit();
}

void SpeakerModelDownload::failed(std::uint64_t id, const std::string& description, bool cancelled) {
    {
        std::lock_guard lock(mutex_);
        if (task_ != id) return;  // cancelled already, or a newer download runs
        if (!cancelled) error_ = "Download failed: " + description;
        task_ = 0;
        fraction_.reset();
    }
    changed.emit();
}

}  // namespace LorvanAudio
