#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "LorvanCore/Services/UsageReporter.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/DesktopWindows.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/keychain/Keychain.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/foundation/testing/TestPaths.h"

extern char** environ;

// The application binary run as a user runs it in the desktop session of `scripts/test-session`.
// Each test has its own home and runtime folder, so runs side by side do not see each other's copy;
// PipeWire and the session bus stay the session's own.

namespace shell_session {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ShellSession : public ::testing::Test {
protected:
    void SetUp() override {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!std::getenv("DISPLAY") || !runtime) GTEST_SKIP() << "needs scripts/test-session";
        for (const char* name : {"config", "data", "state", "cache"}) fs::create_directories(home.path() / name);
        fs::create_directory(run());
        fs::permissions(run(), fs::perms::owner_all, fs::perm_options::replace);
        variables = {"XDG_CONFIG_HOME=" + (home.path() / "config").string(),
                     "XDG_DATA_HOME=" + (home.path() / "data").string(),
                     "XDG_STATE_HOME=" + (home.path() / "state").string(),
                     "XDG_CACHE_HOME=" + (home.path() / "cache").string(),
                     "XDG_RUNTIME_DIR=" + run().string(),
                     std::string("PIPEWIRE_RUNTIME_DIR=") + runtime};
    }
    // Only copies not reaped yet are left in `started`: their numbers are still theirs, even as zombies.
    void TearDown() override {
        for (pid_t pid : started) {
            if (::kill(pid, 0) == 0) ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
        started.clear();
    }

    fs::path run() const { return home.path() / "run"; }
    fs::path instanceFolder() const { return run() / "Miravo"; }

    // A finished setup on this version: the launch opens no window by itself.
    void finishSetup() {
        platform::UserDefaults defaults(platform::UserDefaults::standardDomain, home.path() / "config" / "Miravo");
        defaults.set("onboardingCompleted", true);
        defaults.set("hasSeenMainWindow", true);
        defaults.set("lastLaunchedVersion", LorvanCore::UsageReporter::currentVersion());
        defaults.synchronize();
    }

    pid_t launch(const std::vector<std::string>& arguments = {}) {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            const std::string name = text.substr(0, text.find('=') + 1);
            bool replaced = false;
            for (const auto& variable : variables) replaced = replaced || variable.starts_with(name);
            if (!replaced) environment.push_back(text);
        }
        environment.insert(environment.end(), variables.begin(), variables.end());
        std::vector<std::string> words{MIRAVO_APP_BINARY};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv, envp;
        for (auto& word : words) argv.push_back(word.data());
        for (auto& text : environment) envp.push_back(text.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        // The terminal it was started from, as a file the test reads back, when one is named.
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        if (!terminal.empty()) {
            posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, terminal.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                             0600);
            posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
        }
        pid_t pid = 0;
        const int spawned = ::posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&files);
        // A copy that did not start has no number, and -1 would reach every process through kill() and every
        // child of the test through waitpid().
        if (spawned != 0) throw std::system_error(spawned, std::generic_category(), "the application did not start");
        started.push_back(pid);
        return pid;
    }

    // The exit status of a copy, waiting at most `limit`; nothing when it is still running. A copy reaped
    // here is forgotten: its number is free, and the process that takes it is not the teardown's to kill.
    std::optional<int> exitStatus(pid_t pid, std::chrono::seconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                std::erase(started, pid);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);  // waiting on another process, not synchronising threads
        }
        return std::nullopt;
    }

    // Polls an outside condition (another process's state) until it holds or `limit` passes. Each look
    // is followed by a pause at least as long as it took: reading the other process's accessibility tree
    // costs that process as much, and looks back to back on a busy machine leave it no time for its own work.
    // The last look is taken when `limit` has passed, however long the looks take.
    template <class Condition>
    static bool eventually(Condition condition, std::chrono::seconds limit = 30s) {
        using std::chrono::nanoseconds;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto began = std::chrono::steady_clock::now();
            if (condition()) return true;
            const auto looked = std::chrono::steady_clock::now();
            if (looked >= deadline) return false;
            const nanoseconds pause = std::max<nanoseconds>(50ms, looked - began);
            std::this_thread::sleep_for(std::min<nanoseconds>(pause, deadline - looked));
        }
    }

    // The running copy as its socket answers; an empty request list asks nothing of it.
    std::optional<platform::SingleInstance::RunningCopy> runningCopy() const {
        return platform::SingleInstance::sendToRunningCopy(instanceFolder(), {});
    }

    bool hasWindowOf(pid_t pid) const { return windowOf(pid).has_value(); }

    // The first managed window of that process that `matches`.
    template <class Match>
    static std::optional<platform::DesktopWindow> windowOf(pid_t pid, Match matches) {
        const auto windows = platform::DesktopWindows::list();
        if (!windows) return std::nullopt;
        for (const auto& window : *windows) {
            if (window.pid == pid && matches(window)) return window;
        }
        return std::nullopt;
    }
    static std::optional<platform::DesktopWindow> windowOf(pid_t pid) {
        return windowOf(pid, [](const platform::DesktopWindow&) { return true; });
    }

    // The bucket's two keys written into the session's keyring as a user does by hand with secret-tool,
    // each secret on standard input; `forgetBucketKeys` takes them out again.
    static bool storeBucketKeys(const std::string& accessKey, const std::string& secret) {
        const std::pair<const char*, const std::string*> entries[] = {{bucketAccounts[0], &accessKey},
                                                                       {bucketAccounts[1], &secret}};
        for (const auto& [account, value] : entries) {
            const std::string command =
                std::string("secret-tool store --label=Miravo service app.miravo.mac.tokens account ") + account;
            FILE* tool = ::popen(command.c_str(), "w");
            if (!tool) return false;
            std::fputs(value->c_str(), tool);
            if (::pclose(tool) != 0) return false;
        }
        return true;
    }
    static void forgetBucketKeys() {
        for (const char* account : bucketAccounts) platform::Keychain::system().remove("app.miravo.mac.tokens", account);
    }
    static constexpr const char* bucketAccounts[] = {"object-storage-access-key-id", "object-storage-secret-access-key"};

    fs::path logPath() const { return home.path() / "state" / "Miravo" / "Miravo.log"; }
    // A file's text, empty while it does not exist.
    static std::string contents(const fs::path& file) { return platform::readFileContents(file).value_or(""); }
    std::string logFile() const { return contents(logPath()); }

    // The lines holding `text` that the log gained since the counter was made. Each count reads only
    // what came after the last whole line it read, so a poll stays cheap however long the log grows.
    class LogLineCounter {
    public:
        LogLineCounter(fs::path file, std::string text) : file(std::move(file)), text(std::move(text)) {
            std::error_code absent;
            const auto size = fs::file_size(this->file, absent);
            offset = absent ? 0 : size;
        }
        std::size_t count() {
            std::ifstream in(file, std::ios::binary);
            if (!in.seekg(std::streamoff(offset))) return found;
            std::string line;
            // A last line without its end is still being written: it is read whole on a later count.
            while (std::getline(in, line) && !in.eof()) {
                offset += line.size() + 1;
                if (line.find(text) != std::string::npos) ++found;
            }
            return found;
        }

    private:
        fs::path file;
        std::string text;
        std::uintmax_t offset = 0;
        std::size_t found = 0;
    };
    LogLineCounter newLogLines(std::string text) const { return {logPath(), std::move(text)}; }

    platform::testing::ScratchFolder home{"shell-session"};
    std::vector<std::string> variables;
    // Where a launched copy's standard output and error go; empty: the test's own.
    fs::path terminal;
    std::vector<pid_t> started;
};

}  // namespace shell_session
