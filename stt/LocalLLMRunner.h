#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LorvanCore/Models/LocalLLM.h"

namespace platform {
class HttpClient;
class SerialQueue;
}  // namespace platform

namespace LorvanSTT {

// Serves a downloaded local text model through llama.cpp's `llama-server` on the loopback interface,
// as if it were a hosted OpenAI-compatible endpoint. Operations return at once and report through
// `state()`; nothing is thrown to callers.
class LocalLLMRunner {
public:
    struct State {
        enum class Kind { notDownloaded, downloading, ready, starting, running, failed };
        Kind kind = Kind::notDownloaded;
        // downloading: fraction and total are absent while the server gives no length
        std::optional<double> fraction;
        int64_t received = 0;
        std::optional<int64_t> total;
        std::string message;  // failed

        static State make(Kind k) { return State{k, std::nullopt, 0, std::nullopt, {}}; }
        static State failed(std::string message) {
            return State{Kind::failed, std::nullopt, 0, std::nullopt, std::move(message)};
        }
        bool operator==(const State&) const = default;
    };

    // One health check of the server started as process `serverPid`.
    struct HealthCheck {
        int serverPid = 0;
        int port = 0;
        std::string apiKey;
    };

    // Seams for tests; the defaults are the real program and the real health check.
    struct Options {
        std::vector<std::filesystem::path> runtimeCandidates = defaultRuntimeCandidates();
        // Whether the server answered 200; the default is `isHealthy`.
        std::function<bool(const HealthCheck&)> healthProbe;
        std::chrono::milliseconds probePause{1000};
        int maximumProbes = 120;
        std::chrono::milliseconds terminationGrace{5000};
        std::shared_ptr<platform::HttpClient> client;  // downloads and health checks; required
        int serverPort = 8080;                         // the endpoint's port; tests use a free one
    };

    // A GET of /health with our key answered 200 and the socket listening on the port is the
    // child's own: a program that was already there, or took the port meanwhile, is not our server.
    static bool isHealthy(platform::HttpClient& client, const HealthCheck& check);

    static constexpr int port = LorvanCore::LocalLLMCatalog::port;
    static const std::vector<LorvanCore::LocalLLM>& catalog() { return LorvanCore::LocalLLMCatalog::builtIn(); }
    static const std::string& endpointURL() { return LorvanCore::LocalLLMCatalog::endpointURL(); }
    static std::vector<std::filesystem::path> defaultRuntimeCandidates();
    static std::optional<std::filesystem::path> runtimePath(const std::vector<std::filesystem::path>& candidates);
    static std::string runtimeInstallCommand();
    // The server's argument vector for a model file.
    static std::vector<std::string> serverArguments(const std::filesystem::path& model, int serverPort = port);

    LocalLLMRunner(std::filesystem::path directory, Options options);
    ~LocalLLMRunner();
    LocalLLMRunner(const LocalLLMRunner&) = delete;
    LocalLLMRunner& operator=(const LocalLLMRunner&) = delete;

    State state() const;
    // The description of the last failed transfer; cleared when a download starts.
    std::optional<std::string> lastError() const;
    bool isRunning() const;
    // Called after every change of state, on the thread that made it.
    void setOnChange(std::function<void(const State&)> onChange);

    std::filesystem::path url(const LorvanCore::LocalLLM& model) const;
    bool isDownloaded(const LorvanCore::LocalLLM& model) const;
    void refresh(const std::optional<LorvanCore::LocalLLM>& selected);
    // Fetches the model's file into the models folder on a thread of its own; one download at a time.
    void download(const LorvanCore::LocalLLM& model);
    void cancelDownload();
    void start(const LorvanCore::LocalLLM& model);
    void stop();
    // stop(), then waits for the server to end: SIGTERM, the grace period, then SIGKILL. For the
    // application's termination, after which no thread would be left to kill a stubborn server.
    void shutdown();
    // The random key the current server requires as its bearer token; empty while none runs. The
    // local text endpoint sends it as its token.
    std::string apiKey() const;
    // The server's process id while one is held, for diagnostics.
    std::optional<int> serverProcessId() const;
    void remove(const LorvanCore::LocalLLM& model);

    struct Core;  // the shared state, also held by the exit handler and the readiness loop

private:
    std::shared_ptr<Core> core_;
    // The server is launched from this thread, which lives as long as the runner: the kernel kills
    // a child when the thread that started it ends, so a caller's short-lived thread must not be it.
    std::unique_ptr<platform::SerialQueue> launcher_;
};

}  // namespace LorvanSTT
