#include "stt/LocalLLMRunner.h"

#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <random>
#include <stop_token>
#include <thread>

#include "LorvanCore/Services/PlatformWording.h"
#include "platform/http/HttpClient.h"
#include "platform/process/ChildProcess.h"
#include "stt/ModelFileName.h"

namespace LorvanCore {

namespace fs = std::filesystem;
using State = LocalLLMRunner::State;
using Kind = State::Kind;

struct LocalLLMRunner::Core {
    fs::path directory;
    Options options;
    std::mutex mutex;
    State state = State::make(Kind::notDownloaded);
    std::shared_ptr<platform::ChildProcess> server;
    std::jthread readiness;
    uint64_t generation = 0;  // identifies the current server start; replaced on every start and stop
    std::function<void(const State&)> onChange;
    std::condition_variable_any pause;
};

namespace {

uint64_t freshGeneration() {
    static std::mt19937_64 random{std::random_device{}()};
    static std::mutex m;
    std::lock_guard lock(m);
    return random();
}

bool probeHealth() {
    platform::HttpRequest request;
    request.url = "http://localhost:" + std::to_string(LocalLLMRunner::port) + "/health";
    request.timeout = std::chrono::seconds(1);
    request.totalTimeout = std::chrono::seconds(1);
    try {
        return platform::HttpClient::shared().send(request).status == 200;
    } catch (const std::exception&) {
        return false;
    }
}

// Sets a state under the lock and tells the observer after releasing it.
void publish(LocalLLMRunner::Core& core, std::unique_lock<std::mutex>& lock, State state) {
    core.state = std::move(state);
    auto observer = core.onChange;
    auto copy = core.state;
    lock.unlock();
    if (observer) observer(copy);
    lock.lock();
}

// stop() with the lock held: the old process's exit and readiness loop stand down by generation.
std::jthread stopLocked(LocalLLMRunner::Core& core, std::unique_lock<std::mutex>& lock) {
    core.generation = freshGeneration();
    std::jthread readiness = std::move(core.readiness);
    readiness.request_stop();
    core.pause.notify_all();
    if (core.server) {
        core.server->terminate(core.options.terminationGrace);
        core.server.reset();
    }
    if (core.state.kind == Kind::running || core.state.kind == Kind::starting)
        publish(core, lock, State::make(Kind::ready));
    return readiness;  // joined by the caller after the lock is released
}

void detachOrJoin(std::jthread& t) {
    if (!t.joinable()) return;
    if (t.get_id() == std::this_thread::get_id()) t.detach();
    else t.join();
}

}  // namespace

std::vector<fs::path> LocalLLMRunner::defaultRuntimeCandidates() {
    return {"/usr/local/bin/llama-server", "/usr/bin/llama-server"};
}

std::optional<fs::path> LocalLLMRunner::runtimePath(const std::vector<fs::path>& candidates) {
    for (const auto& candidate : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

std::string LocalLLMRunner::runtimeInstallCommand() { return std::string(platformWording("brew install llama.cpp")); }

std::vector<std::string> LocalLLMRunner::serverArguments(const fs::path& model) {
    return {"--model", model.string(), "--port", std::to_string(port), "--alias", "local",
            "--ctx-size", "4096", "--host", "127.0.0.1"};
}

LocalLLMRunner::LocalLLMRunner(fs::path directory) : LocalLLMRunner(std::move(directory), Options{}) {}

LocalLLMRunner::LocalLLMRunner(fs::path directory, Options options) : core_(std::make_shared<Core>()) {
    core_->directory = std::move(directory);
    core_->options = std::move(options);
    if (!core_->options.healthProbe) core_->options.healthProbe = probeHealth;
    core_->generation = freshGeneration();
}

LocalLLMRunner::~LocalLLMRunner() {
    stop();
    std::lock_guard lock(core_->mutex);
    core_->onChange = nullptr;
}

LocalLLMRunner::State LocalLLMRunner::state() const {
    std::lock_guard lock(core_->mutex);
    return core_->state;
}

bool LocalLLMRunner::isRunning() const { return state().kind == Kind::running; }

void LocalLLMRunner::setOnChange(std::function<void(const State&)> onChange) {
    std::lock_guard lock(core_->mutex);
    core_->onChange = std::move(onChange);
}

fs::path LocalLLMRunner::url(const LocalLLM& model) const { return core_->directory / model.fileName; }

bool LocalLLMRunner::isDownloaded(const LocalLLM& model) const {
    std::error_code ec;
    return isSafeModelFileName(model.fileName) && fs::is_regular_file(url(model), ec);
}

void LocalLLMRunner::refresh(const std::optional<LocalLLM>& selected) {
    std::unique_lock lock(core_->mutex);
    if (core_->state.kind == Kind::downloading || core_->server) return;
    publish(*core_, lock, State::make(selected && isDownloaded(*selected) ? Kind::ready : Kind::notDownloaded));
}

void LocalLLMRunner::start(const LocalLLM& model) {
    auto& core = *core_;
    std::unique_lock lock(core.mutex);
    if (core.server) return;
    const auto runtime = runtimePath(core.options.runtimeCandidates);
    if (!runtime) return publish(core, lock, State::failed(std::string(platformWording(
                                                 "llama.cpp is not installed. Run: brew install llama.cpp"))));
    if (!isDownloaded(model)) return publish(core, lock, State::make(Kind::notDownloaded));

    const uint64_t generation = freshGeneration();
    core.generation = generation;
    std::weak_ptr<Core> weak = core_;
    auto onExit = [weak, generation](int) {
        auto strong = weak.lock();
        if (!strong) return;
        std::unique_lock lock(strong->mutex);
        if (strong->generation != generation) return;
        strong->server.reset();
        if (strong->state.kind == Kind::running) publish(*strong, lock, State::make(Kind::ready));
        else if (strong->state.kind == Kind::starting)
            publish(*strong, lock, State::failed("The local server stopped while starting up."));
    };
    try {
        core.server = platform::ChildProcess::launch(*runtime, serverArguments(url(model)), onExit);
    } catch (const std::exception& e) {
        return publish(core, lock, State::failed(e.what()));
    }
    publish(core, lock, State::make(Kind::starting));
    if (core.generation != generation) return;  // stopped by an observer meanwhile

    std::jthread earlier = std::move(core.readiness);
    core.readiness = std::jthread([weak, generation](std::stop_token stop) {
        auto current = [&](Core& c) {
            return !stop.stop_requested() && c.generation == generation && c.server && c.server->isRunning();
        };
        for (int failures = 0;;) {
            auto strong = weak.lock();
            if (!strong) return;
            {
                std::lock_guard lock(strong->mutex);
                if (!current(*strong)) return;
            }
            if (strong->options.healthProbe()) {
                std::unique_lock lock(strong->mutex);
                if (current(*strong)) publish(*strong, lock, State::make(Kind::running));
                return;
            }
            {
                std::unique_lock lock(strong->mutex);
                strong->pause.wait_for(lock, stop, strong->options.probePause, [] { return false; });
            }
            if (++failures >= strong->options.maximumProbes) {
                std::unique_lock lock(strong->mutex);
                if (strong->generation != generation || stop.stop_requested()) return;
                auto self = stopLocked(*strong, lock);
                self.detach();  // this very thread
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
    auto readiness = stopLocked(*core_, lock);
    lock.unlock();
    detachOrJoin(readiness);
}

void LocalLLMRunner::remove(const LocalLLM& model) {
    stop();
    std::unique_lock lock(core_->mutex);
    if (isSafeModelFileName(model.fileName)) {
        std::error_code ec;
        fs::remove(url(model), ec);
    }
    publish(*core_, lock, State::make(Kind::notDownloaded));
}

}  // namespace LorvanCore
