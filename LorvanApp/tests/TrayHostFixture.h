#pragma once
#include <fcntl.h>
#include <poll.h>

#include "platform/foundation/JsonLibrary.h"

#include "LorvanApp/tests/ShellSessionFixture.h"
#include "platform/foundation/testing/TestPaths.h"

namespace shell_session {

// A desktop service in miniature from scripts/ as a child process: commands to its standard input,
// one JSON report a line back.
class ScriptPeer {
public:
    explicit ScriptPeer(const std::string& name) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::string python = "/usr/bin/python3", script = MIRAVO_SOURCE_DIR + std::string("/scripts/") + name;
        char* argv[] = {python.data(), script.data(), nullptr};
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ScriptPeer(const ScriptPeer&) = delete;
    ScriptPeer& operator=(const ScriptPeer&) = delete;
    ~ScriptPeer() {
        if (input_ >= 0) ::close(input_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (output_ >= 0) ::close(output_);
    }

    void send(const std::string& command) {
        const std::string line = command + "\n";
        ASSERT_EQ(::write(input_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }

    // The next report that has `key`, skipping others; nothing when none comes within `limit`.
    std::optional<nlohmann::json> await(const std::string& key, std::chrono::seconds limit = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            for (auto end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n')) {
                auto report = nlohmann::json::parse(buffer_.substr(0, end), nullptr, false);
                buffer_.erase(0, end + 1);
                if (report.is_object() && report.contains("error")) ADD_FAILURE() << report.dump();
                if (report.is_object() && report.contains(key)) return report;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd readable{output_, POLLIN, 0};
            if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char chunk[4096];
            const auto got = ::read(output_, chunk, sizeof chunk);
            if (got <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffer_;
};

// The system tray of scripts/tray-host.
struct TrayHost : ScriptPeer {
    TrayHost() : ScriptPeer("tray-host") {}
};

// The application's windows told apart by their width: the tray window is the only one this narrow,
// the main window the only one this wide.
inline bool isTrayWindow(const platform::DesktopWindow& w) {
    return w.width == 320;
}
inline bool isMainWindow(const platform::DesktopWindow& w) {
    return w.width >= 900;
}

}  // namespace shell_session
