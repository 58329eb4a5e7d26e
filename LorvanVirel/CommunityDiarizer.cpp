/*
 * Turns windows of 16 kHz audio into speaker spans, and short recordings into a unit-length voice
 * embedding. cluster() gets the diarizer from the Engine, which loads the models on first use, and
 * converts the result; an error on that path sends the window to the fallback. Each
 * CommunityDiarizer remembers its last failed preparation together with the state of the model
 * folders. The Engine shares its stop source between background threads and callers' own loads,
 * and lets one load run at a time under preparing_. workersLock_ and failureLock_ may be taken
 * while preparing_ is held, so preparing_ must not be awaited under either.
 */
#include "LorvanVirel/CommunityDiarizer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"
#include "DuzudAdeve/ModelHub/ModelNames+Diarizers.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/ModelHub/Repo.h"
#include "LorvanCore/Services/AppBundle.h"
#include "LorvanCore/Services/Log.h"
#include "platform/foundation/LocalizedError.h"

namespace LorvanVirel {

namespace fs = std::filesystem;
using Span = LorvanCore::SpeakerReconciler::Span;

namespace {

class DiarizerUnavailable : public platform::LocalizedError {
public:
    DiarizerUnavailable() : LocalizedError("The offline speaker diarizer is not part of this build.") {}
};

class SpeakerBundleMissing : public platform::LocalizedError {
public:
    explicit SpeakerBundleMissing(std::string text) : LocalizedError(std::move(text)) {}
};

// Halves away from zero, in single precision as the package gives its times.
int64_t milliseconds(float seconds) {
    // 0.0625 s gives 62.5 and so 63 ms; -0.0625 s gives -63 ms.
    return static_cast<int64_t>(std::lround(seconds * 1000.0f));
}

// Where the package keeps the diarizer's models, under its models root.
std::vector<std::string> modelFolders() {
    // The order matters: bundleFolder() sends the user to the first entry, while isDownloaded()
    // accepts the parameter file in any of them.
    return {"speaker-diarization", DuzudAdeve::folderName(DuzudAdeve::Repo::diarizer), "speaker-diarization-offline"};
}

}  // namespace

CommunityDiarizer::Unsupported::Unsupported(double rate)
    : std::runtime_error("The operation couldn’t be completed. (LorvanVirel.CommunityDiarizer.Unsupported error 0.)"),
      sampleRate(rate) {}

// The loader captures `this`, which stays valid because an Engine can be neither copied nor moved.
// It returns the diarizer after load() has succeeded, so one without models never reaches once_.
CommunityDiarizer::Engine::Engine(Options options)
    : options_(std::move(options)), once_([this] {
          std::lock_guard preparing(preparing_);
          std::shared_ptr<OfflineDiarizer> diarizer = make();
          load(*diarizer);
          return diarizer;
      }) {}

CommunityDiarizer::Engine::~Engine() {
    // Unlike finish(), this waits without a bound: the threads use the engine's members and must
    // end before those go.
    std::unique_lock lock(workersLock_);
    stopping_.request_stop();
    workerEnded_.wait(lock, [this] { return workersEnded(); });
    // Joining with the lock held cannot deadlock: a worker sets `done` under this lock as its last
    // step and needs the lock no more.
    for (Worker& worker : workers_) worker.thread.join();
}

const std::shared_ptr<CommunityDiarizer::Engine>& CommunityDiarizer::Engine::shared() {
    // Never destroyed: a load that outlived finish()'s bound would hold the exit in the destructor's join.
    static const auto* engine = new std::shared_ptr<Engine>(std::make_shared<Engine>(
        Options{[] { return DuzudAdeve::makeOfflineDiarizer({.family = "offline-diarizer", .modelsDirectory = {}}); },
                DuzudAdeve::MLModelConfigurationUtils::defaultModelsDirectory(), &LorvanCore::Log::file,
                &DuzudAdeve::ModelRegistry::isMirror}));
    return *engine;
}

void CommunityDiarizer::Engine::log(std::string_view line) const {
    if (options_.log) options_.log(line);
}

std::unique_ptr<OfflineDiarizer> CommunityDiarizer::Engine::make() const {
    if (!options_.factory) throw DiarizerUnavailable();
    return options_.factory();
}

// A failed preparation keeps nothing: callers that waited for it get its failure, the next starts over.
std::shared_ptr<OfflineDiarizer> CommunityDiarizer::Engine::manager() {
    return once_.get();
}

void CommunityDiarizer::Engine::downloadModels() {
    std::lock_guard preparing(preparing_);
    // The temporary diarizer goes at the end of the statement and once_ is untouched, so a later
    // manager() still has to load the models into memory.
    load(*make());
}

bool CommunityDiarizer::Engine::fetchable() const {
    return !options_.fetchable || options_.fetchable();
}

std::optional<std::string> CommunityDiarizer::Engine::lastFetchFailure() const {
    std::lock_guard lock(failureLock_);
    return lastFetchFailure_;
}

void CommunityDiarizer::Engine::load(OfflineDiarizer& diarizer) {
    // Read before loading, since a successful fetch creates the very file this looks for. It later
    // tells a failed fetch from a failed load of models that were already there.
    const bool present = isDownloaded(*this);
    // Nothing is asked of a hub whose models this runtime cannot read.
    if (!present && !fetchable()) throw SpeakerBundleMissing(missingBundleText(*this));
    // The refusal above is thrown outside this block, so it does not count as a failed fetch.
    try {
        diarizer.loadModels({}, stopToken());
    } catch (const std::exception& error) {
        if (!present && !stopToken().stop_requested()) {
            std::lock_guard lock(failureLock_);
            lastFetchFailure_ = error.what();
        }
        throw;
    }
    // A load that found its models on disk clears an old fetch failure too.
    std::lock_guard lock(failureLock_);
    lastFetchFailure_.reset();
}

std::stop_token CommunityDiarizer::Engine::stopToken() const {
    // finish() replaces the source under this lock. A token already handed out keeps its own share
    // of the old stop state, so it still sees that stop, while a later load gets a fresh one.
    std::lock_guard lock(workersLock_);
    return stopping_.get_token();
}

void CommunityDiarizer::Engine::startPreparing() {
    startWorker([](Engine& engine) { CommunityDiarizer::prepare(engine); });
}

void CommunityDiarizer::Engine::startDownloading() {
    startWorker([](Engine& engine) { CommunityDiarizer::download(engine); });
}

void CommunityDiarizer::Engine::startWorker(std::function<void(Engine&)> job) {
    std::lock_guard lock(workersLock_);
    joinEndedWorkers();
    // A list keeps its elements in place, so the pointer to `done` given to the thread survives
    // the adding and erasing of other workers. The lock is held until `thread` is assigned, so no
    // one can see the entry as ended before it is joinable.
    Worker& worker = workers_.emplace_back();
    worker.thread = std::thread([this, done = &worker.done, job = std::move(job)] {
        // An exception leaving a thread ends the process; prepare() and download() catch and log
        // std::exception before it gets here.
        job(*this);
        std::lock_guard ended(workersLock_);
        *done = true;
        workerEnded_.notify_all();
    });
}

// These two with workersLock_ held.
bool CommunityDiarizer::Engine::workersEnded() const {
    // True for an empty list, so waiting with no workers returns at once.
    return std::all_of(workers_.begin(), workers_.end(), [](const Worker& worker) { return worker.done; });
}

void CommunityDiarizer::Engine::joinEndedWorkers() {
    for (auto worker = workers_.begin(); worker != workers_.end();) {
        if (!worker->done) {
            ++worker;
            continue;
        }
        // Returns promptly: with `done` set, the thread has nothing left but to return.
        worker->thread.join();
        worker = workers_.erase(worker);
    }
}

bool CommunityDiarizer::Engine::finish(std::chrono::milliseconds bound) {
    // One deadline covers both waits. With a bound of 2000 ms and workers that end after 1500 ms,
    // 500 ms remain for getting preparing_.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    bool ended = false;
    {
        std::unique_lock lock(workersLock_);
        stopping_.request_stop();
        ended = workerEnded_.wait_until(lock, deadline, [this] { return workersEnded(); });
        // One still running stays listed: the destructor joins it.
        joinEndedWorkers();
        // A stop source cannot be reset once used; without a new one, all later work would start
        // already stopped.
        stopping_ = std::stop_source();
    }
    // A load on a caller's own thread (a window being diarized) has seen the stop too.
    std::unique_lock settled(preparing_, deadline);
    // Holding preparing_ shows that no load is under way at this moment; it is released again on
    // return.
    return ended && settled.owns_lock();
}

CommunityDiarizer::CommunityDiarizer(std::shared_ptr<LorvanCore::WindowDiarizing> fallback,
                                     std::shared_ptr<Engine> engine)
    : fallback_(std::move(fallback)), engine_(std::move(engine)) {}

bool CommunityDiarizer::isDownloaded(const Engine& engine) {
    for (const std::string& folder : modelFolders()) {
        std::error_code ec;
        // The error code form makes a folder that cannot be read count as not downloaded instead
        // of throwing. The model files themselves are not looked at.
        if (fs::exists(engine.modelsRoot() / folder / "plda-parameters.json", ec)) return true;
    }
    return false;
}

fs::path CommunityDiarizer::bundleFolder(const Engine& engine) {
    return engine.modelsRoot() / modelFolders().front();
}

std::string CommunityDiarizer::bundleContents() {
    namespace names = DuzudAdeve::ModelNames::OfflineDiarizer;
    return std::string(names::segmentationFile) + ", " + std::string(names::fbankFile) + ", " +
           std::string(names::embeddingFile) + " and " + std::string(names::pldaRhoFile) +
           " (each a folder holding model.onnx), and " + std::string(names::pldaParameters);
}

std::string CommunityDiarizer::missingBundleText(const Engine& engine) {
    return "The speaker-separation models need their converted bundle in " + bundleFolder(engine).string() +
           " (" + LorvanCore::AppBundle::modelsManual() + "): the hub publishes them compiled for another platform.";
}

// A few stats: a download adds or renames entries in these folders, which moves their times.
CommunityDiarizer::FolderState CommunityDiarizer::folderState() const {
    // Two entries for each of the three folders, six in all and in a fixed order, so comparing two
    // states compares the same paths.
    FolderState state;
    std::vector<fs::path> paths;
    for (const std::string& folder : modelFolders()) {
        paths.push_back(engine_->modelsRoot() / folder);
        paths.push_back(engine_->modelsRoot() / folder / "plda-parameters.json");
    }
    for (const auto& path : paths) {
        std::error_code ec;
        const auto written = fs::last_write_time(path, ec);
        // A missing path gets a fixed time, so two states that both lack it compare equal.
        state.entries.emplace_back(!ec, ec ? fs::file_time_type{} : written);
    }
    return state;
}

std::shared_ptr<OfflineDiarizer> CommunityDiarizer::diarizer() {
    // Asked before the remembered failure, so a diarizer prepared meanwhile through the same
    // engine is used at once.
    if (auto ready = engine_->prepared()) return ready;
    {
        std::lock_guard lock(failedLock_);
        // The same folders rethrow the stored error without another load attempt.
        if (failed_ && failed_->folders == folderState()) std::rethrow_exception(failed_->error);
    }
    try {
        // failedLock_ is not held here, so a long preparation does not block other callers on it.
        return engine_->manager();
    } catch (...) {
        // Taken after the attempt, which may itself have cleared or started the folders.
        FailedPreparation failed{std::current_exception(), folderState()};
        std::lock_guard lock(failedLock_);
        failed_ = std::move(failed);
        throw;
    }
}

std::vector<Span> CommunityDiarizer::spans(const DiarizationResult& result, int64_t windowStartMs) {
    std::vector<Span> out;
    for (const auto& segment : result.segments) {
        // In a window starting at 30000 ms, a segment from 1.25 s to 3.5 s becomes 31250 to 33500.
        Span span{"voice-" + segment.speakerId, windowStartMs + milliseconds(segment.startTimeSeconds),
                  windowStartMs + milliseconds(segment.endTimeSeconds)};
        // Drops segments that are empty after rounding: 0.1001 s to 0.1004 s is 100 ms at both
        // ends.
        if (span.startMs < span.endMs) out.push_back(std::move(span));
    }
    // Stable, so spans with the same start keep the package's order.
    std::stable_sort(out.begin(), out.end(), [](const Span& a, const Span& b) { return a.startMs < b.startMs; });
    return out;
}

std::vector<Span> CommunityDiarizer::cluster(std::span<const float> samples, int64_t windowStartMs,
                                             const std::vector<Span>& spans, double sampleRate) {
    // Without samples or incoming spans, neither the engine nor the fallback is asked. The
    // incoming spans are otherwise just passed to the fallback.
    if (samples.empty() || spans.empty()) return {};
    DiarizationResult result;
    try {
        // Checked before diarizer(), so a wrong rate neither loads models nor is remembered as a
        // failed preparation. The throw ends in the fallback below.
        if (sampleRate != 16000) throw Unsupported(sampleRate);
        result = diarizer()->diarize(samples);
    } catch (const std::exception& error) {
        return fallBack(error, samples, windowStartMs, spans, sampleRate);
    }
    std::set<std::string> speakers;
    for (const auto& segment : result.segments) speakers.insert(segment.speakerId);
    // Whole seconds, rounded down: 40000 samples are logged as 2s.
    engine_->log("community-1: " + std::to_string(speakers.size()) + " voices in " +
                 std::to_string(result.segments.size()) + " stretches over " + std::to_string(samples.size() / 16000) +
                 "s");
    // Qualified because the parameter `spans` hides the method.
    return CommunityDiarizer::spans(result, windowStartMs);
}

std::vector<Span> CommunityDiarizer::fallBack(const std::exception& error, std::span<const float> samples,
                                              int64_t windowStartMs, const std::vector<Span>& spans,
                                              double sampleRate) {
    engine_->log(std::string("community-1 unavailable, using the fallback: ") + error.what());
    if (!fallback_) return {};
    return fallback_->cluster(samples, windowStartMs, spans, sampleRate);
}

std::optional<std::vector<float>> CommunityDiarizer::mainSpeakerEmbedding(const DiarizationResult& result) {
    std::map<std::string, double> talk;
    for (const auto& segment : result.segments)
        talk[segment.speakerId] += static_cast<double>(segment.endTimeSeconds - segment.startTimeSeconds);
    if (talk.empty()) return std::nullopt;
    // Total talk decides, not the longest stretch: 2 s and 3 s for one speaker beat a single 4 s
    // for another. On a tie the first ID in map order wins.
    const auto main = std::max_element(talk.begin(), talk.end(), [](auto& a, auto& b) { return a.second < b.second; });
    if (!result.speakerDatabase) return std::nullopt;
    const auto found = result.speakerDatabase->find(main->first);
    if (found == result.speakerDatabase->end() || found->second.empty()) return std::nullopt;
    float sum = 0;
    for (float v : found->second) sum += v * v;
    const float length = std::sqrt(sum);
    // Written as a negation so that a NaN length is refused along with a near-zero one. Otherwise
    // (3, 4) has length 5 and becomes (0.6, 0.8).
    if (!(length > 0.000001f)) return std::nullopt;
    std::vector<float> unit = found->second;
    for (float& v : unit) v /= length;
    return unit;
}

std::optional<std::vector<float>> CommunityDiarizer::voiceprint(std::span<const float> samples, Engine& engine) {
    // The samples are taken to be 16 kHz, so under one second gives nothing. The download check
    // comes first because manager() could otherwise start a fetch.
    if (!isDownloaded(engine) || samples.size() < 16000) return std::nullopt;
    try {
        return mainSpeakerEmbedding(engine.manager()->diarize(samples));
    } catch (const std::exception& error) {
        engine.log(std::string("community-1: no voiceprint: ") + error.what());
        return std::nullopt;
    }
}

void CommunityDiarizer::prepare(Engine& engine) {
    try {
        // The result is dropped here but stays in the engine, where prepared() finds it.
        engine.manager();
    } catch (const std::exception& error) {
        engine.log(std::string("community-1: could not prepare: ") + error.what());
    }
}

void CommunityDiarizer::download(Engine& engine) {
    if (isDownloaded(engine)) return;
    // Asked before downloadModels(), so no diarizer is made just to be refused by load().
    if (!engine.fetchable()) return engine.log("community-1: not fetched: " + missingBundleText(engine));
    try {
        // A second download that passed the check above waits on preparing_, then loads what the
        // first one left.
        engine.downloadModels();
        engine.log("community-1: downloaded");
    } catch (const std::exception& error) {
        engine.log(std::string("community-1: download failed: ") + error.what());
    }
}

}  // namespace LorvanVirel
