/*
 * Keeps the list of speech models for one folder and runs each download on a thread of its own.
 * The shared state sits in Core behind one mutex: public methods lock it, change it, and emit
 * `changed` once the lock is released. A download gets a fresh id and is entered in `tasks`,
 * `taskModels` and `inProgress`; its worker then goes through run(), which ends in finished() or
 * failed(), and these take the entries out again. The lists shown to the user are rebuilt by
 * refreshLocked() from the catalogue, the folder and the stored links.
 */
#include "stt/ModelManager.h"

#include <algorithm>
#include <mutex>
#include <stop_token>
#include <thread>

#include "platform/foundation/JsonLibrary.h"

#include "LorvanCore/Models/ModelCatalog.h"
#include "LorvanCore/Models/ModelFileName.h"
#include "LorvanCore/Services/Log.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/LocalizedError.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/Text.h"
#include "platform/http/HttpClient.h"
#include "stt/ModelFileDownload.h"

namespace LorvanSTT {

using namespace LorvanCore;

namespace fs = std::filesystem;

// Workers hold a plain pointer to this object, which stays valid because the manager's destructor
// joins them first. The four fields at the top are set in the constructor before a worker can
// exist and are not reassigned, so they are read without the lock.
struct ModelManager::Core {
    fs::path directory;
    platform::UserDefaults* defaults = nullptr;
    std::shared_ptr<platform::HttpClient> client;
    platform::Signal<>* changed = nullptr;

    // Guards the fields below. customEntries(), storeCustomEntries(), refreshLocked() and
    // isCurrent() do not lock, so callers hold it already. It is not recursive: emitting `changed`
    // under it would deadlock a listener that calls models().
    mutable std::mutex mutex;
    std::vector<SpeechModel> models;
    std::set<std::string> installed;
    std::map<std::string, Progress> inProgress;
    std::optional<std::string> lastError;

    struct Task {
        std::uint64_t id = 0;
        std::stop_source stop;
    };
    std::map<std::string, Task> tasks;                // running downloads by file name
    std::map<std::uint64_t, SpeechModel> taskModels;  // until the task's end has been handled
    std::uint64_t nextTaskId = 1;
    // Joined in the manager's destructor, so no worker outlives Core.
    std::vector<std::jthread> workers;

    // The stored links; entries whose file name could leave the folder are never used.
    std::vector<SpeechModel> customEntries() const {
        std::vector<SpeechModel> entries;
        auto data = defaults->data(std::string(customModelsKey));
        if (!data) return entries;
        // Another program may have written bytes that are not UTF-8: read them as replacement
        // characters, and let an entry that does not decode cost only itself, so that the next
        // store keeps the rest of the list.
        const auto list = nlohmann::json::parse(platform::text::withValidUTF8(*data), nullptr, false);
        // Parsing runs with exceptions off, so malformed JSON yields a discarded value, which is
        // no array and gives an empty list.
        if (!list.is_array()) return entries;
        for (const auto& item : list) {
            try {
                entries.push_back(item.get<SpeechModel>());
            } catch (const std::exception& e) {
                LorvanCore::Log::stt().notice(std::string("A stored custom model that does not decode is left out: ") +
                                              e.what());
            }
        }
        std::erase_if(entries, [](const SpeechModel& m) { return !isSafeModelFileName(m.fileName); });
        return entries;
    }

    // The `replace` handler turns invalid UTF-8 in a string into replacement characters; the
    // default handler would throw and the whole list would go unsaved. A failure is logged and not
    // passed on to the caller.
    void storeCustomEntries(const std::vector<SpeechModel>& entries) {
        try {
            defaults->setData(std::string(customModelsKey),
                              nlohmann::json(entries).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        } catch (const std::exception& e) {
            LorvanCore::Log::stt().error(std::string("Could not store the custom models: ") + e.what());
        }
    }

    // The name is checked before it is joined to the folder. The error_code overload makes a file
    // system error count as "not there" instead of throwing.
    bool fileExists(const std::string& fileName) const {
        std::error_code ec;
        return isSafeModelFileName(fileName) && fs::exists(directory / fileName, ec);
    }

    // The caller holds the mutex. A stored link is added only when no model of that file name is
    // listed yet, so a catalogue entry wins over a link of the same name, and of two stored links
    // with one name the first stays.
    void refreshLocked() {
        models = ModelCatalog::available(directory);
        installed.clear();
        for (const auto& m : models)
            if (fileExists(m.fileName)) installed.insert(m.fileName);
        for (auto& stored : customEntries()) {
            bool listed = std::any_of(models.begin(), models.end(),
                                      [&](const SpeechModel& m) { return m.fileName == stored.fileName; });
            if (!listed) models.push_back(std::move(stored));
        }
    }

    // Whether `id` is still the running download of its file: a cancelled task keeps its entry in
    // taskModels until its end is handled, and must not touch a newer download of the same file.
    bool isCurrent(std::uint64_t id, const std::string& fileName) const {
        // For example, download 1 is cancelled and the same file is started again as download 2:
        // `tasks` now holds id 2 under that name, so 1 is no longer current although taskModels
        // still knows it.
        auto task = tasks.find(fileName);
        return task != tasks.end() && task->second.id == id;
    }

    // Runs on the worker's thread. A late report from a cancelled download returns without a
    // signal; otherwise it would put back the progress entry that cancelDownload() took out.
    void progressed(std::uint64_t id, std::int64_t written, std::optional<std::int64_t> expected) {
        {
            std::lock_guard lock(mutex);
            auto entry = taskModels.find(id);
            if (entry == taskModels.end() || !isCurrent(id, entry->second.fileName)) return;
            Progress p{entry->second.fileName, std::nullopt, written, std::nullopt};
            // Without a total of at least 1 the fraction stays absent, which also rules out a
            // division by zero. 50 bytes of 200 give 0.25.
            if (expected && *expected >= 1) {
                p.fraction = static_cast<double>(written) / static_cast<double>(*expected);
                p.totalBytes = *expected;
            }
            inProgress[p.fileName] = p;
        }
        changed->emit();
    }

    // Takes over a completely staged file. The lock is held from the check to the end of the
    // rename, so a cancel comes either before both, and the file is deleted, or after both, and
    // the file stays installed.
    void finished(std::uint64_t id, const fs::path& staged) {
        {
            std::lock_guard lock(mutex);
            auto entry = taskModels.find(id);
            const bool current = entry != taskModels.end() && isCurrent(id, entry->second.fileName);
            if (!current) {
                // Cancelled after the last byte arrived: the user asked for no file.
                std::error_code ec;
                fs::remove(staged, ec);
                if (entry != taskModels.end()) taskModels.erase(entry);
                return;
            }
            // Copied, because the name is still needed after the taskModels entry that holds it
            // has been erased.
            const std::string fileName = entry->second.fileName;
            try {
                ModelFileDownload::install(staged, directory / fileName);
            } catch (const std::exception& e) {
                // A failed install only leaves a message. The entries below are cleared all the
                // same, so the user can start the download again.
                lastError = "Could not save " + fileName + ": " + e.what();
            }
            tasks.erase(fileName);
            taskModels.erase(entry);
            inProgress.erase(fileName);
            refreshLocked();
        }
        changed->emit();
    }

    // Ends a download that brought no file. A cancelled one gives no message, and the entries
    // under the file name are cleared only while they still belong to this id, so a newer download
    // of the same file keeps its own.
    void failed(std::uint64_t id, const std::string& description, bool cancelled) {
        std::optional<std::string> said;
        {
            std::lock_guard lock(mutex);
            auto entry = taskModels.find(id);
            if (entry == taskModels.end()) return;
            const std::string fileName = entry->second.fileName;
            // The text is copied to `said` so that the log can be written after the lock is
            // released.
            if (!cancelled) said = lastError = "Download of " + entry->second.displayName + " failed: " + description;
            if (isCurrent(id, fileName)) {
                tasks.erase(fileName);
                inProgress.erase(fileName);
            }
            taskModels.erase(entry);
        }
        // The log keeps what the window showed for a moment.
        if (said) LorvanCore::Log::file("models: " + *said);
        changed->emit();
    }

    // The body of a worker thread. Exceptions derived from std::exception are turned into failed()
    // here, because one that left the thread function would end the program.
    void run(std::uint64_t id, const SpeechModel& model, std::stop_token stop) {
        try {
            std::error_code ec;
            fs::create_directories(directory, ec);
            // The link is dereferenced unchecked: download() starts no worker for a model without
            // one.
            auto staged = ModelFileDownload::fetch(
                *client, *model.downloadURL, directory, model.fileName,
                ModelFileExpectation{ModelFileExpectation::Format::ggml, model.approximateBytes},
                [&](std::int64_t written, std::optional<std::int64_t> expected) { progressed(id, written, expected); },
                stop);
            // No staged path means the server answered with something other than 2xx, which is
            // reported as a bad server response.
            if (!staged)
                return failed(id, platform::PlatformError::url(platform::URLErrorCode::badServerResponse).what(),
                              false);
            finished(id, *staged);
        } catch (const platform::CancellationError&) {
            failed(id, {}, true);
        } catch (const platform::PlatformError& e) {
            // A transport error that stands for a cancelled request counts as a cancel and shows
            // no message.
            failed(id, e.what(), e.isURL(platform::URLErrorCode::cancelled));
        } catch (const std::exception& e) {
            failed(id, e.what(), false);
        }
    }
};

// The shared client is not owned here, so the shared_ptr gets a deleter that does nothing.
ModelManager::ModelManager(fs::path directory)
    : ModelManager(std::move(directory), platform::UserDefaults::standard(),
                   std::shared_ptr<platform::HttpClient>(&platform::HttpClient::shared(), [](auto*) {})) {}

// `defaults` is kept as a pointer and must outlive the manager. Leftover staged files are swept
// before the first listing, when this manager has no download running.
ModelManager::ModelManager(fs::path directory, platform::UserDefaults& defaults,
                           std::shared_ptr<platform::HttpClient> client)
    : core_(std::make_shared<Core>()) {
    core_->directory = std::move(directory);
    core_->defaults = &defaults;
    core_->client = std::move(client);
    core_->changed = &changed;
    ModelFileDownload::removeAbandoned(core_->directory);
    std::lock_guard lock(core_->mutex);
    core_->refreshLocked();
}

// The threads are moved out under the lock but joined without it: a worker needs the mutex in
// finished() or failed(), so joining while holding it would deadlock.
ModelManager::~ModelManager() {
    std::vector<std::jthread> workers;
    {
        std::lock_guard lock(core_->mutex);
        workers = std::move(core_->workers);
    }
    // All are asked to stop before the first join, so they wind down side by side and not one
    // after another.
    for (auto& worker : workers) worker.request_stop();
    workers.clear();  // joins
}

// This and the next three getters return copies, so a caller can walk through them while workers
// change the originals.
std::vector<SpeechModel> ModelManager::models() const {
    std::lock_guard lock(core_->mutex);
    return core_->models;
}

std::set<std::string> ModelManager::installed() const {
    std::lock_guard lock(core_->mutex);
    return core_->installed;
}

std::map<std::string, ModelManager::Progress> ModelManager::inProgress() const {
    std::lock_guard lock(core_->mutex);
    return core_->inProgress;
}

std::optional<std::string> ModelManager::lastError() const {
    std::lock_guard lock(core_->mutex);
    return core_->lastError;
}

const fs::path& ModelManager::directory() const {
    return core_->directory;
}

void ModelManager::refresh() {
    {
        std::lock_guard lock(core_->mutex);
        core_->refreshLocked();
    }
    changed.emit();
}

// Looks at the disk now, while installed() gives the state of the last refresh.
bool ModelManager::isInstalled(const std::string& fileName) const {
    return core_->fileExists(fileName);
}

fs::path ModelManager::url(const std::string& fileName) const {
    return core_->directory / fileName;
}

// Gives 0 for a name that is refused, for a missing file and for any other error.
std::int64_t ModelManager::installedSize(const std::string& fileName) const {
    if (!isSafeModelFileName(fileName)) return 0;
    std::error_code ec;
    auto size = fs::file_size(url(fileName), ec);
    return ec ? 0 : static_cast<std::int64_t>(size);
}

// Returns the new entry, or nothing when the link is refused, with the reason in lastError. A file
// name already listed is refused whether it comes from the catalogue or from an earlier link.
std::optional<SpeechModel> ModelManager::addCustomModel(std::string_view urlString) {
    std::optional<SpeechModel> entry = ModelCatalog::custom(urlString);
    {
        std::lock_guard lock(core_->mutex);
        // A name that could leave the folder is no usable link either.
        if (!entry || !isSafeModelFileName(entry->fileName)) {
            core_->lastError = "That does not look like a link to a .bin model file.";
            entry.reset();
        } else if (std::any_of(core_->models.begin(), core_->models.end(),
                               [&](const SpeechModel& m) { return m.fileName == entry->fileName; })) {
            core_->lastError = entry->fileName + " is already in the list.";
            entry.reset();
        } else {
            auto stored = core_->customEntries();
            stored.push_back(*entry);
            core_->storeCustomEntries(stored);
            core_->lastError.reset();
            core_->refreshLocked();
        }
    }
    changed.emit();
    return entry;
}

// Drops every stored link with this file name. The model file and a running download are left
// alone.
void ModelManager::removeCustomEntry(const SpeechModel& model) {
    {
        std::lock_guard lock(core_->mutex);
        auto stored = core_->customEntries();
        std::erase_if(stored, [&](const SpeechModel& m) { return m.fileName == model.fileName; });
        core_->storeCustomEntries(stored);
        core_->refreshLocked();
    }
    changed.emit();
}

void ModelManager::download(const SpeechModel& model) {
    {
        std::lock_guard lock(core_->mutex);
        if (!model.downloadURL) {
            core_->lastError = model.displayName + " has no download link.";
        } else if (!isSafeModelFileName(model.fileName)) {
            core_->lastError = "Download of " + model.displayName + " failed: " +
                               platform::PlatformError::url(platform::URLErrorCode::cannotCreateFile).what();
        } else if (core_->tasks.contains(model.fileName)) {
            // Already running: nothing has changed, so no signal is sent.
            return;
        } else {
            core_->lastError.reset();
            const std::uint64_t id = core_->nextTaskId++;
            Core* core = core_.get();
            // The worker starts at once, but its first report waits for the mutex held here, so it
            // finds its entries in place however fast it fails. The model is captured by value
            // because the caller's reference may be gone by then.
            std::jthread worker([core, id, model](std::stop_token stop) { core->run(id, model, stop); });
            // The stop source shares its state with the thread, so a cancel reaches the worker
            // without touching its handle.
            core_->tasks[model.fileName] = Core::Task{id, worker.get_stop_source()};
            core_->taskModels[id] = model;
            core_->inProgress[model.fileName] = Progress{model.fileName, 0.0, 0, std::nullopt};
            core_->workers.push_back(std::move(worker));
        }
    }
    changed.emit();
}

// Does not wait for the worker. The file name is free for a new download at once, while the
// taskModels entry stays until the old worker reports its end.
void ModelManager::cancelDownload(const SpeechModel& model) {
    {
        std::lock_guard lock(core_->mutex);
        auto task = core_->tasks.find(model.fileName);
        if (task != core_->tasks.end()) task->second.stop.request_stop();
        core_->tasks.erase(model.fileName);
        core_->inProgress.erase(model.fileName);
    }
    changed.emit();
}

// A removal error is not reported, but the refresh reads the folder again, so the lists follow
// what is really there. No lock is held here, since refresh() takes it.
void ModelManager::deleteModel(const SpeechModel& model) {
    if (isSafeModelFileName(model.fileName)) {
        std::error_code ec;
        fs::remove(url(model.fileName), ec);
    }
    refresh();
}

}  // namespace LorvanSTT
