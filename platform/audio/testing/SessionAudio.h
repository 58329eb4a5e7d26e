#pragma once
// Helpers for tests that run inside scripts/test-session against its PipeWire daemon.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <map>
#include "platform/foundation/JsonLibrary.h"

#include "platform/audio/testing/WavBytes.h"
#include "platform/foundation/testing/ScratchFolder.h"

extern char** environ;

namespace sessiontest {

inline const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// Writes a 16-bit mono WAV with a sine tone.
inline void writeToneWav(const std::filesystem::path& path, double hz, double seconds, int rate = 48000,
                         double amplitude = 0.5) {
    wavtest::writeTone(path, hz, seconds, std::uint32_t(rate), 1, amplitude);
}

// A child process: pw-play (or any command), killed and reaped when dropped.
class Child {
public:
    explicit Child(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return pid_; }
    // Its wait status once it has ended, nothing while it runs. Reaped here, it is forgotten: its number
    // is free for any process to take, and stop() must not kill that one.
    std::optional<int> reapIfEnded() {
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
        pid_ = -1;
        return status;
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// Polls until the condition holds or the bound passes (real time; no fixed sleeps).
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// pw-play feeding a virtual source, as a speaker heard by the microphone: the session manager
// links playback only to sinks, so the stream is linked by hand. Each player's node gets a name of its
// own: a link made by name right after an earlier player of the same name was killed could reach that
// player's node, still in the graph, and leave the new one unheard.
inline std::unique_ptr<Child> playIntoSource(const std::filesystem::path& wav, const std::string& source,
                                             const std::string& name) {
    static std::atomic<int> players{0};
    const std::string nodeName = name + "-" + std::to_string(++players);
    auto child = std::make_unique<Child>(std::vector<std::string>{
        "pw-play", "-P", "{ node.name=" + nodeName + " node.autoconnect=false }", wav.string()});
    std::string link = "pw-link " + nodeName + ":output_MONO " + source + ":input_MONO >/dev/null 2>&1";
    if (!eventually([&] { return std::system(link.c_str()) == 0; })) return nullptr;
    return child;
}

inline std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The daemon's objects as pw-dump lists them; not an array when it could not be read.
inline nlohmann::json daemonObjects() {
    nlohmann::json dump;
    for (int attempt = 0; attempt < 5 && !dump.is_array(); ++attempt)
        dump = nlohmann::json::parse(run("pw-dump"), nullptr, false);
    return dump;
}

// The process id of each client of the daemon.
inline std::map<int64_t, int64_t> clientProcesses(const nlohmann::json& dump) {
    std::map<int64_t, int64_t> clientPid;
    for (auto& o : dump) {
        if (o.value("type", "").find("Client") == std::string::npos) continue;
        auto props = o["info"]["props"];
        auto pid = props.value("pipewire.sec.pid", props.value("application.process.id", nlohmann::json()));
        if (pid.is_number()) clientPid[o.value("id", int64_t(-1))] = pid.get<int64_t>();
        else if (pid.is_string()) clientPid[o.value("id", int64_t(-1))] = std::stoll(pid.get<std::string>());
    }
    return clientPid;
}

// The id of the node of that name, or -1.
inline int64_t nodeID(const nlohmann::json& dump, const std::string& nodeName) {
    for (auto& o : dump)
        if (o.value("type", "").find("Node") != std::string::npos &&
            o["info"]["props"].value("node.name", "") == nodeName)
            return o.value("id", int64_t(-1));
    return -1;
}

// Takes every permission on the node from each client of process `pid`, as a sandbox's policy does:
// the node leaves their registries. The number of clients changed; 0 when it found none or no node.
inline int hideNodeFrom(pid_t pid, const std::string& nodeName) {
    const auto dump = daemonObjects();
    if (!dump.is_array()) return 0;
    const int64_t node = nodeID(dump, nodeName);
    if (node < 0) return 0;
    int changed = 0;
    for (auto [client, owner] : clientProcesses(dump)) {
        if (owner != pid) continue;
        const auto command = "pw-cli permissions " + std::to_string(client) + " " + std::to_string(node) + " 0";
        changed += std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }
    return changed;
}

// Destroys the node of that name, as unplugging a device removes it; whether it was there.
inline bool destroyNode(const std::string& nodeName) {
    const auto dump = daemonObjects();
    const int64_t node = dump.is_array() ? nodeID(dump, nodeName) : -1;
    return node >= 0 && std::system(("pw-cli destroy " + std::to_string(node) + " >/dev/null 2>&1").c_str()) == 0;
}

// Nodes with this name that this process owns in the daemon (other tests may run their own).
inline int ownNodes(const std::string& nodeName) {
    const auto dump = daemonObjects();
    if (!dump.is_array()) return -1;
    const auto clientPid = clientProcesses(dump);
    int count = 0;
    for (auto& o : dump) {
        if (o.value("type", "").find("Node") == std::string::npos) continue;
        auto props = o["info"]["props"];
        if (props.value("node.name", "") != nodeName) continue;
        auto client = props.value("client.id", nlohmann::json());
        if (!client.is_number()) continue;
        if (auto it = clientPid.find(client.get<int64_t>()); it != clientPid.end() && it->second == getpid()) ++count;
    }
    return count;
}

// A PipeWire daemon with its session manager, a sink and a virtual source, of one test program alone:
// the test may kill, restart or stop it without disturbing the tests that run beside it on the
// session's own daemon. Clients of this process (and its children) reach it from construction on.
class PrivateDaemon {
public:
    static constexpr const char* sink = "miravo-private-sink";
    static constexpr const char* source = "miravo-private-source";

    PrivateDaemon() {
        if (const char* previous = env("PIPEWIRE_RUNTIME_DIR")) previousRuntimeDir_ = previous;
        setenv("PIPEWIRE_RUNTIME_DIR", dir_.c_str(), 1);
        up_ = start();
    }
    // Whether the construction brought it up.
    bool up() const { return up_; }
    // The next test of the same process reaches the session's daemon again.
    ~PrivateDaemon() {
        stop();
        if (previousRuntimeDir_) {
            setenv("PIPEWIRE_RUNTIME_DIR", previousRuntimeDir_->c_str(), 1);
        } else {
            unsetenv("PIPEWIRE_RUNTIME_DIR");
        }
    }
    PrivateDaemon(const PrivateDaemon&) = delete;
    PrivateDaemon& operator=(const PrivateDaemon&) = delete;

    // The daemon, its session manager and the two devices; false when they did not come up.
    bool start() {
        stop();
        daemon_ = std::make_unique<Child>(std::vector<std::string>{"pipewire"});
        if (!eventually([&] { return std::filesystem::exists(dir_ / "pipewire-0"); })) return false;
        // Its own state folder: the session manager restores the volumes it saved for a media role, and a
        // stream turned down by one test would come back muted in the next.
        manager_ = std::make_unique<Child>(
            std::vector<std::string>{"env", "XDG_STATE_HOME=" + (dir_ / "state").string(), "wireplumber"});
        run("pw-cli create-node adapter '{ factory.name=support.null-audio-sink node.name=" + std::string(sink) +
            " media.class=Audio/Sink object.linger=true audio.position=[FL FR] }' >/dev/null 2>&1");
        run("pw-cli create-node adapter '{ factory.name=support.null-audio-sink node.name=" + std::string(source) +
            " node.description=\"Miravo private microphone\" media.class=Audio/Source/Virtual object.linger=true"
            " audio.position=[MONO] }' >/dev/null 2>&1");
        return eventually([] {
            const auto nodes = run("pw-cli ls Node 2>/dev/null");
            return nodes.find(sink) != std::string::npos && nodes.find(source) != std::string::npos;
        });
    }
    // Kills the daemon outright, as a crash does; its session manager goes with it.
    void kill9() {
        if (daemon_) daemon_->stop();
        stop();
    }
    pid_t pid() const { return daemon_ ? daemon_->pid() : -1; }

private:
    void stop() {
        manager_.reset();
        daemon_.reset();
        std::error_code ec;
        std::filesystem::remove(dir_ / "pipewire-0", ec);
        std::filesystem::remove(dir_ / "pipewire-0.lock", ec);
    }

    // The runtime folder, not the build tree: its socket's path must stay within the socket address limit.
    static std::filesystem::path runtimeParent() {
        const char* base = env("XDG_RUNTIME_DIR");
        return base ? base : "/tmp";
    }

    platform::testing::ScratchFolder scratch_{"miravo-daemon", runtimeParent()};
    const std::filesystem::path dir_ = scratch_.path();
    std::optional<std::string> previousRuntimeDir_;
    std::unique_ptr<Child> daemon_, manager_;
    bool up_ = false;
};

// Writes 16 kHz mono audio a check failed on as a WAV under `folder`, for a listen.
inline std::filesystem::path keepAudio(const std::filesystem::path& folder, const std::string& name,
                                       const std::vector<float>& samples) {
    std::filesystem::create_directories(folder);
    std::vector<std::int16_t> pcm;
    pcm.reserve(samples.size());
    for (float v : samples) pcm.push_back(std::int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767)));
    const auto path = folder / (name + "-" + std::to_string(getpid()) + ".wav");
    wavtest::writeFile(path, wavtest::wav({.rate = 16000}, wavtest::pcm16(pcm)));
    return path;
}

// Strength of one frequency in a mono signal (Goertzel), normalised to the signal's energy.
inline double toneShare(const std::vector<float>& x, double hz, double rate) {
    if (x.empty()) return 0;
    const double w = 2 * std::numbers::pi * hz / rate;
    double s1 = 0, s2 = 0, energy = 0;
    for (float v : x) {
        double s = v + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
        energy += double(v) * v;
    }
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    return energy > 0 ? power / (energy * double(x.size()) / 2) : 0;
}

}  // namespace sessiontest
