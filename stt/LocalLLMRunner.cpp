/*
 * Downloads model files and runs one llama-server child process at a time, reporting progress as a
 * State. Everything shared sits in a Core behind one mutex, because worker threads, the exit
 * handler and the readiness loop go on after the call that started them has returned. Late events
 * are recognised by number: a download's id must still equal `task`, and a server's generation
 * must still equal `generation`, or the event leaves the state alone. publish() drops the lock
 * around the observer, so code that follows it must check again whatever it relies on.
 */
#include "stt/LocalLLMRunner.h"

#include <unistd.h>

#include <cstdlib>
#include <condition_variable>
#include <stdexcept>
#include <mutex>
#include <random>
#include <stop_token>
#include <thread>

#include "LorvanCore/Models/ModelFileName.h"
#include "platform/foundation/LocalizedError.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/PlatformWording.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/UUID.h"
#include "platform/http/HttpClient.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/LoopbackPorts.h"
#include "stt/ModelFileDownload.h"

namespace LorvanSTT {

using namespace LorvanCore;

namespace fs = std::filesystem;
using State = LocalLLMRunner::State;
using Kind = State::Kind;

// Held by shared_ptr so that the exit handler and the readiness loop can keep weak references and
// notice when the runner is gone. Download workers use a plain pointer, which holds because the
// destructor joins them before it lets go of the Core.
struct LocalLLMRunner::Core {
    fs::path directory;
    Options options;
    std::mutex mutex;
    State state = State::make(Kind::notDownloaded);
    std::shared_ptr<platform::ChildProcess> server;
    // A stopped server that may still be ending; the next start waits for it, as it holds the port.
    std::shared_ptr<platform::ChildProcess> retiring;
    // Probes the current server. stopLocked() moves it out, so that it can be joined without the
    // lock.
    std::jthread readiness;
    uint64_t generation = 0;  // identifies the current server start; replaced on every start and stop
    std::string apiKey;       // the current server's bearer token
    std::function<void(const State&)> onChange;
    // The _any variant is the one whose waits accept a stop_token, so a stop request ends the
    // pause between two probes at once.
    std::condition_variable_any pause;

    // The one running download, recognised by its identifier so that the end of a cancelled
    // transfer never touches a later one.
    std::optional<LocalLLM> downloading;
    // cancelDownload() zeroes this, which makes the worker stale before its thread has noticed the
    // stop request.
    uint64_t task = 0;  // 0: none
    uint64_t nextTask = 1;
    std::stop_source taskStop;
    // Finished threads stay here too, until the destructor joins them.
    std::vector<std::jthread> workers;
    std::optional<std::string> lastError;

    void runDownload(uint64_t id, const LocalLLM& model, const std::string& url, std::stop_token stop);
};

namespace {

// The engine is seeded once and shared by all runners in the process, so it needs a mutex of its
// own besides each Core's.
uint64_t freshGeneration() {
    static std::mt19937_64 random{std::random_device{}()};
    static std::mutex m;
    std::lock_guard lock(m);
    return random();
}

// A fresh secret for one server start: 244 random bits from the kernel.
std::string freshAPIKey() {
    // A random UUID has 32 hex digits without its dashes, so the key is 64 characters long. Six of
    // its 128 bits are fixed, which leaves 2 x 122 = 244 random ones.
    std::string key;
    for (int i = 0; i < 2; ++i) {
        for (char c : platform::UUID::random().lowercaseString())
            if (c != '-') key += c;
    }
    return key;
}

// Sets a state under the lock and tells the observer after releasing it.
void publish(LocalLLMRunner::Core& core, std::unique_lock<std::mutex>& lock, State state) {
    // Observer and state are copied first, since another thread may replace either once the lock
    // is released. Calling the observer with the lock held would deadlock as soon as it asked for
    // state() or called stop(), because the mutex is not recursive.
    core.state = std::move(state);
    auto observer = core.onChange;
    auto copy = core.state;
    lock.unlock();
    if (observer) observer(copy);
    lock.lock();
}

// stop() with the lock held: the old process's exit and readiness loop stand down by generation.
// With `wait`, the server has ended when this returns; the lock is released while it ends. Returns
// the generation it set, which a caller compares to know that no start came in meanwhile.
uint64_t stopLocked(LocalLLMRunner::Core& core, std::unique_lock<std::mutex>& lock, bool wait,
                    std::jthread& readiness) {
    // The new generation goes in first, so an exit of the old server that is handled during the
    // wait below finds a mismatch and reports nothing.
    const uint64_t generation = freshGeneration();
    core.generation = generation;
    core.apiKey.clear();
    readiness = std::move(core.readiness);
    readiness.request_stop();
    core.pause.notify_all();
    if (auto server = std::move(core.server)) {
        if (wait) {
            // The exit handler and state() need this mutex, and must not be held up for the whole
            // grace period.
            lock.unlock();
            server->terminateAndWait(core.options.terminationGrace);
            lock.lock();
        } else {
            server->terminate(core.options.terminationGrace);
            core.retiring = std::move(server);
        }
    }
    // A start() may have come in while the lock was released, and its state must not be
    // overwritten. States such as failed or downloading stay as they are too.
    if (core.generation == generation && (core.state.kind == Kind::running || core.state.kind == Kind::starting))
        publish(core, lock, State::make(Kind::ready));
    return generation;  // the readiness thread is joined by the caller after the lock is released
}

// An observer called by the readiness loop runs on that loop's thread. If it calls stop(), the
// handle that arrives here is its own, and a thread cannot join itself.
void detachOrJoin(std::jthread& t) {
    if (!t.joinable()) return;
    if (t.get_id() == std::this_thread::get_id()) t.detach();
    else t.join();
}

}  // namespace

// The order is the preference, as runtimePath() takes the first match. A variable that is set but
// empty counts as unset.
std::vector<fs::path> LocalLLMRunner::defaultRuntimeCandidates() {
    std::vector<fs::path> candidates;
    // A server the user built elsewhere (or a test's stand-in) comes before the system's.
    if (const char* given = std::getenv("LORVAN_LLAMA_SERVER"); given && *given) candidates.emplace_back(given);
    candidates.emplace_back("/usr/local/bin/llama-server");
    candidates.emplace_back("/usr/bin/llama-server");
    return candidates;
}

std::optional<fs::path> LocalLLMRunner::runtimePath(const std::vector<fs::path>& candidates) {
    for (const auto& candidate : candidates) {
        std::error_code ec;
        // The error_code overload turns a missing or unreadable path into a plain no, so the
        // search goes on to the next candidate.
        if (fs::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

bool LocalLLMRunner::isHealthy(platform::HttpClient& client, const HealthCheck& check) {
    platform::HttpRequest request;
    request.url = "http://localhost:" + std::to_string(check.port) + "/health";
    // A server that accepts the connection but never answers costs one failed probe, not a loop
    // that hangs.
    request.timeout = std::chrono::seconds(1);
    request.totalTimeout = std::chrono::seconds(1);
    request.maxBodyBytes = 64 * 1024;
    request.headers.set("Authorization", "Bearer " + check.apiKey);
    // While the server is still starting, a refused connection is the normal case, so it counts as
    // not healthy yet.
    try {
        if (client.send(request).status != 200) return false;
    } catch (const std::exception&) {
        return false;
    }
    return platform::LoopbackPorts::isListening(check.serverPid, check.port);
}

std::string LocalLLMRunner::runtimeInstallCommand() {
    return std::string(platform::PlatformWording::text("brew install llama.cpp"));
}

std::vector<std::string> LocalLLMRunner::serverArguments(const fs::path& model, int serverPort) {
    // The loopback address keeps other machines out. The key is left out of this list and travels
    // in the environment.
    return {"--model", model.string(), "--port",   std::to_string(serverPort), "--alias", "local", "--ctx-size",
            "4096",    "--host",       "127.0.0.1"};
}

LocalLLMRunner::LocalLLMRunner(fs::path directory, Options options)
    : core_(std::make_shared<Core>()), launcher_(std::make_unique<platform::SerialQueue>("local-llm-launcher")) {
    core_->directory = std::move(directory);
    core_->options = std::move(options);
    // Tested before the default probe is built, because that probe dereferences the client. It
    // captures the shared_ptr and so keeps the client alive.
    if (!core_->options.client) throw std::invalid_argument("the local model runner needs an HTTP client");
    if (!core_->options.healthProbe)
        core_->options.healthProbe = [client = core_->options.client](const HealthCheck& check) {
            return isHealthy(*client, check);
        };
    core_->generation = freshGeneration();
    ModelFileDownload::removeAbandoned(core_->directory);
}

LocalLLMRunner::~LocalLLMRunner() {
    std::vector<std::jthread> workers;
    {
        std::lock_guard lock(core_->mutex);
        workers = std::move(core_->workers);
    }
    // All workers are asked to stop before the first is joined, so they wind down side by side.
    // The join happens outside the lock because a worker needs the mutex to finish.
    for (auto& worker : workers) worker.request_stop();
    workers.clear();  // joins; a stopped transfer leaves nothing in the folder
    shutdown();
    // An exit handler may still hold the Core for a moment after the runner is gone, and must then
    // find no observer to call.
    std::lock_guard lock(core_->mutex);
    core_->onChange = nullptr;
}

LocalLLMRunner::State LocalLLMRunner::state() const {
    std::lock_guard lock(core_->mutex);
    return core_->state;
}

std::optional<std::string> LocalLLMRunner::lastError() const {
    std::lock_guard lock(core_->mutex);
    return core_->lastError;
}

bool LocalLLMRunner::isRunning() const {
    return state().kind == Kind::running;
}

void LocalLLMRunner::setOnChange(std::function<void(const State&)> onChange) {
    std::lock_guard lock(core_->mutex);
    core_->onChange = std::move(onChange);
}

// Joins the parts without checking the name; the methods here that use the path on disk test
// isSafeModelFileName() first.
fs::path LocalLLMRunner::url(const LocalLLM& model) const {
    return core_->directory / model.fileName;
}

bool LocalLLMRunner::isDownloaded(const LocalLLM& model) const {
    std::error_code ec;
    return isSafeModelFileName(model.fileName) && fs::is_regular_file(url(model), ec);
}

void LocalLLMRunner::refresh(const std::optional<LocalLLM>& selected) {
    std::unique_lock lock(core_->mutex);
    // A running download or a held server decides the state, and ready or notDownloaded would hide
    // it.
    if (core_->state.kind == Kind::downloading || core_->server) return;
    publish(*core_, lock, State::make(selected && isDownloaded(*selected) ? Kind::ready : Kind::notDownloaded));
}

void LocalLLMRunner::download(const LocalLLM& model) {
    auto& core = *core_;
    std::unique_lock lock(core.mutex);
    const auto link = model.downloadURL();
    if (!link) return publish(core, lock, State::failed("That model has no download URL."));
    // A second request during a transfer is ignored without an error or a change of state.
    if (core.task != 0) return;
    if (!isSafeModelFileName(model.fileName))
        return publish(core, lock,
                       State::failed(platform::PlatformError::url(platform::URLErrorCode::cannotCreateFile).what()));
    std::error_code ec;
    fs::create_directories(core.directory, ec);
    core.downloading = model;
    core.lastError.reset();
    const uint64_t id = core.nextTask++;
    core.task = id;
    // The worker starts while the lock is held, so its first report waits until the downloading
    // state below is set. Otherwise a quick failure could be overwritten by downloading.
    std::jthread worker(
        [c = &core, id, model, url = *link](std::stop_token stop) { c->runDownload(id, model, url, stop); });
    // Shares the thread's stop state, so cancelDownload() can reach the transfer without searching
    // `workers`.
    core.taskStop = worker.get_stop_source();
    core.workers.push_back(std::move(worker));
    // The catalogue size serves as the total until the first progress report replaces it.
    publish(core, lock, State{Kind::downloading, 0.0, 0, model.sizeBytes, {}});
}

// Runs on a worker thread. The transfer itself goes on without the lock; the progress callback and
// each way of ending take it and compare the id before they touch the state.
void LocalLLMRunner::Core::runDownload(uint64_t id, const LocalLLM& model, const std::string& url,
                                       std::stop_token stop) {
    // Ends the task when it is still the current one; false for a transfer already cancelled.
    auto endTask = [&](std::unique_lock<std::mutex>&) {
        // Reads and clears shared fields, so the mutex must be held; the parameter itself is not
        // read.
        if (task != id) return false;
        task = 0;
        downloading.reset();
        return true;
    };
    try {
        auto staged = ModelFileDownload::fetch(
            *options.client, url, directory, model.fileName,
            ModelFileExpectation{ModelFileExpectation::Format::gguf, model.sizeBytes},
            [&](int64_t written, std::optional<int64_t> expected) {
                std::unique_lock lock(mutex);
                if (task != id) return;
                State s{Kind::downloading, std::nullopt, written, std::nullopt, {}};
                // Without a positive length, fraction and total stay empty and nothing is divided
                // by zero. With 250 of 1000 bytes written the fraction is 0.25.
                if (expected && *expected >= 1) {
                    s.fraction = static_cast<double>(written) / static_cast<double>(*expected);
                    s.total = *expected;
                }
                publish(*this, lock, s);
            },
            stop);
        std::unique_lock lock(mutex);
        if (!staged) {
            if (endTask(lock))
                publish(*this, lock, State::failed("Model download failed. The server did not return a model file."));
            return;
        }
        // Cancelled after the file was complete but before this lock was taken. fetch() has handed
        // the staged file over, so it has to be deleted here.
        if (!endTask(lock)) {
            std::error_code ec;
            fs::remove(*staged, ec);
            return;
        }
        try {
            // The lock is held through the move, so a remove() or a new download() waits until the
            // file is in place and the state is set.
            ModelFileDownload::install(*staged, directory / model.fileName);
            publish(*this, lock, State::make(Kind::ready));
        } catch (const std::exception& e) {
            publish(*this, lock, State::failed(e.what()));
        }
    } catch (const platform::CancellationError&) {
        // Publishes nothing: cancelDownload() sets notDownloaded itself, and the destructor needs
        // no report.
        std::unique_lock lock(mutex);
        endTask(lock);
    } catch (const std::exception& e) {
        std::unique_lock lock(mutex);
        auto* platformError = dynamic_cast<const platform::PlatformError*>(&e);
        // endTask() stands first so that the task is freed even when the error is only a
        // cancellation, which is then dropped without a message.
        if (!endTask(lock) || (platformError && platformError->isURL(platform::URLErrorCode::cancelled))) return;
        lastError = e.what();
        publish(*this, lock, State::failed(e.what()));
    }
}

void LocalLLMRunner::cancelDownload() {
    std::unique_lock lock(core_->mutex);
    if (core_->task != 0) core_->taskStop.request_stop();
    // The worker is not waited for. A new download may begin while the old transfer winds down, as
    // the old id no longer matches.
    core_->task = 0;
    core_->downloading.reset();
    publish(*core_, lock, State::make(Kind::notDownloaded));
}

void LocalLLMRunner::start(const LocalLLM& model) {
    auto& core = *core_;
    std::unique_lock lock(core.mutex);
    if (core.server) return;
    const auto runtime = runtimePath(core.options.runtimeCandidates);
    if (!runtime)
        return publish(core, lock,
                       State::failed(std::string(platform::PlatformWording::text(
                           "llama.cpp is not installed. Run: brew install llama.cpp"))));
    if (!isDownloaded(model)) return publish(core, lock, State::make(Kind::notDownloaded));
    const int port = core.options.serverPort;
    // The old server may still hold the port, so it must have ended before the port is tested
    // below.
    if (auto retiring = std::move(core.retiring)) retiring->terminateAndWait(core.options.terminationGrace);
    if (!platform::LoopbackPorts::isFree(port))
        return publish(
            core, lock,
            State::failed("Another program is already using port " + std::to_string(port) +
                          ", so the local server cannot start. Quit that program, then start the model again."));

    // Fixed before the launch because the exit handler captures it. That handler needs the mutex
    // held here, so even an immediate exit is handled only after starting is published, and then
    // shows as failed.
    const uint64_t generation = freshGeneration();
    core.generation = generation;
    // The server takes its key from the environment, which other users cannot read, unlike its
    // argument list.
    const std::string apiKey = freshAPIKey();
    // The Core owns the readiness thread, so a strong reference captured there would keep the Core
    // alive from within.
    std::weak_ptr<Core> weak = core_;
    auto onExit = [weak, generation](int) {
        auto strong = weak.lock();
        if (!strong) return;
        std::unique_lock lock(strong->mutex);
        if (strong->generation != generation) return;
        strong->server.reset();
        // A server that ends after it was running leaves the model ready to be started again; one
        // that ends while starting counts as a failure.
        if (strong->state.kind == Kind::running) publish(*strong, lock, State::make(Kind::ready));
        else if (strong->state.kind == Kind::starting)
            publish(*strong, lock, State::failed("The local server stopped while starting up."));
    };
    try {
        core.server = launcher_->sync([&] {
            return platform::ChildProcess::launch(*runtime, serverArguments(url(model), port), onExit,
                                                  {{"LLAMA_API_KEY", apiKey}});
        });
    } catch (const std::exception& e) {
        return publish(core, lock, State::failed(e.what()));
    }
    core.apiKey = apiKey;
    // A copy, so the loop can probe without the lock and keeps asking about this server even when
    // a later one has replaced it.
    const LocalLLMRunner::HealthCheck check{core.server->pid(), port, apiKey};
    publish(core, lock, State::make(Kind::starting));
    if (core.generation != generation) return;  // stopped by an observer meanwhile

    std::jthread earlier = std::move(core.readiness);
    core.readiness = std::jthread([weak, generation, check](std::stop_token stop) {
        // Call with the mutex held. A server that has died but whose exit is not yet handled also
        // fails this test, which leaves the report to the exit handler.
        auto current = [&](Core& c) {
            return !stop.stop_requested() && c.generation == generation && c.server && c.server->isRunning();
        };
        for (int failures = 0;;) {
            // Taken anew in each round, so the loop ends once the runner has released the Core.
            auto strong = weak.lock();
            if (!strong) return;
            {
                std::lock_guard lock(strong->mutex);
                if (!current(*strong)) return;
            }
            // The probe may take a second and runs without the lock. The server can be stopped
            // meanwhile, hence the second test before running is published.
            if (strong->options.healthProbe(check)) {
                std::unique_lock lock(strong->mutex);
                if (current(*strong)) publish(*strong, lock, State::make(Kind::running));
                return;
            }
            {
                std::unique_lock lock(strong->mutex);
                // The predicate is never true, so only the timeout or a stop request ends this
                // wait; a bare notification does not shorten it.
                strong->pause.wait_for(lock, stop, strong->options.probePause, [] { return false; });
            }
            // With the defaults, 120 pauses of 1000 ms make two minutes, to which the time spent
            // in the probes is added.
            if (++failures >= strong->options.maximumProbes) {
                std::unique_lock lock(strong->mutex);
                if (strong->generation != generation || stop.stop_requested()) return;
                // Waits for the server to end, so a stubborn one is gone when the failure shows.
                std::jthread self;
                // Moves this thread's own handle into `self`, whose destructor would try to join
                // it if it were not detached. The call publishes ready on its way, and the failure
                // below replaces that unless a new start has come in.
                const auto stopped = stopLocked(*strong, lock, true, self);
                self.detach();  // this very thread
                if (strong->generation == stopped)
                    publish(*strong, lock, State::failed("The local server did not start within two minutes."));
                return;
            }
        }
    });
    lock.unlock();
    // An earlier loop ends on its own because the generation changed.
    if (earlier.joinable()) earlier.detach();
}

void LocalLLMRunner::stop() {
    std::unique_lock lock(core_->mutex);
    std::jthread readiness;
    stopLocked(*core_, lock, false, readiness);
    lock.unlock();
    // Joined without the lock, since the loop may be waiting for this very mutex and could then
    // never end.
    detachOrJoin(readiness);
}

// Takes the same path as stop(), but returns only after the held server has ended.
void LocalLLMRunner::shutdown() {
    std::unique_lock lock(core_->mutex);
    std::jthread readiness;
    stopLocked(*core_, lock, true, readiness);
    lock.unlock();
    detachOrJoin(readiness);
}

// The exit handler drops the server and leaves the key in the Core, so the test on `server` is
// what makes the result empty after an exit.
std::string LocalLLMRunner::apiKey() const {
    std::lock_guard lock(core_->mutex);
    return core_->server ? core_->apiKey : std::string();
}

std::optional<int> LocalLLMRunner::serverProcessId() const {
    std::lock_guard lock(core_->mutex);
    if (!core_->server) return std::nullopt;
    return core_->server->pid();
}

void LocalLLMRunner::remove(const LocalLLM& model) {
    // Takes the mutex itself, so it has to come before the lock below.
    stop();
    std::unique_lock lock(core_->mutex);
    if (isSafeModelFileName(model.fileName)) {
        std::error_code ec;
        fs::remove(url(model), ec);
    }
    publish(*core_, lock, State::make(Kind::notDownloaded));
}

}  // namespace LorvanSTT
