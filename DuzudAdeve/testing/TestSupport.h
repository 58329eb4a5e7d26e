#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "DuzudAdeve/ModelHub/DownloadConfig.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace DuzudAdeve::testing {

// What the package logger mirrors to the console (warnings and worse): standard error itself is
// pointed at a pipe for the capture's lifetime, so the logger needs no hook of its own.
class LogCapture {
public:
    LogCapture() {
        if (pipe2(fds_, O_NONBLOCK) != 0) std::abort();
        fcntl(fds_[1], F_SETPIPE_SZ, 1 << 20);
        saved_ = dup(STDERR_FILENO);
        if (saved_ < 0 || dup2(fds_[1], STDERR_FILENO) < 0) std::abort();
    }
    ~LogCapture() {
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        close(fds_[0]);
        close(fds_[1]);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    // Everything captured so far (accumulates).
    const std::string& text() {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fds_[0], buf, sizeof buf)) > 0) text_.append(buf, static_cast<size_t>(n));
        return text_;
    }
    bool contains(const std::string& part) { return text().find(part) != std::string::npos; }
    std::size_t count(const std::string& part) {
        std::size_t n = 0;
        for (auto at = text().find(part); at != std::string::npos; at = text_.find(part, at + 1)) ++n;
        return n;
    }

private:
    int fds_[2];
    int saved_ = -1;
    std::string text_;
};

// The platform's scratch folder, under the name the package's tests use.
using platform::testing::ScratchFolder;

// The standard download settings without the stall watchdog: virtual time may race ahead in tests.
inline DownloadConfig quietDownloads() {
    auto config = DownloadConfig::standard();
    config.minStallBytes = 0;
    return config;
}

// What ffprobe says of an audio file's first stream: "codec,rate,channels,samples" ("pcm_s16le,24000,1,600").
inline std::string probeAudio(const std::filesystem::path& file) {
    const std::string command = "ffprobe -v error -select_streams a:0 -show_entries "
                                "stream=codec_name,sample_rate,channels,duration_ts -of csv=p=0 '" +
                                file.string() + "'";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Virtual time for retry waits, watchdogs and lock polls, reaching a download through the config it is
// given. With `autoAdvance`, a helper thread moves time on by a second whenever a timer is armed, so
// waits pass at once while their length is still measured.
class VirtualDownloadTime {
public:
    explicit VirtualDownloadTime(bool autoAdvance = false) {
        if (autoAdvance) {
            thread_ = std::jthread([this](std::stop_token stop) {
                while (!stop.stop_requested()) {
                    if (clock_.waitForPendingTimers(1, std::chrono::milliseconds(20)))
                        clock_.advance(std::chrono::seconds(1));
                }
            });
        }
    }
    ~VirtualDownloadTime() { thread_ = {}; }
    platform::VirtualClock& clock() { return clock_; }
    platform::TimerService& timers() { return clock_.timers(); }
    // `base` running on this time.
    DownloadConfig config(DownloadConfig base = quietDownloads()) {
        base.timers = &clock_.timers();
        return base;
    }
    double elapsedSeconds() const { return std::chrono::duration<double>(clock_.elapsed()).count(); }

private:
    platform::VirtualClock clock_;
    std::jthread thread_;
};

// The error of type E that `call` throws; nothing when it throws none (other errors pass through).
template <class E, class F>
std::optional<E> thrownBy(F&& call) {
    try {
        call();
    } catch (const E& error) {
        return error;
    }
    return std::nullopt;
}

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_.c_str(), old_->c_str(), 1);
        else unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace DuzudAdeve::testing
