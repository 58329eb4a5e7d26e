#include <fcntl.h>
#include <poll.h>

#include <nlohmann/json.hpp>

#include "LorvanApp/tests/ShellSessionFixture.h"

// The tray item against a real StatusNotifier host on the session bus (scripts/tray-host, which reads
// items the way a panel does), and the desktop without any tray. These cases own the session's tray,
// so the program runs alone.

namespace shell_session {
namespace {

// The tray host as a child process: commands to its standard input, one JSON report a line back.
class TrayHost {
public:
    TrayHost() {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::string python = "/usr/bin/python3", script = MIRAVO_SOURCE_DIR "/scripts/tray-host";
        char* argv[] = {python.data(), script.data(), nullptr};
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~TrayHost() {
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

class TraySession : public ShellSession {};

bool isTrayWindow(const platform::DesktopWindow& w) {
    return w.width == 320;
}
bool isMainWindow(const platform::DesktopWindow& w) {
    return w.width >= 900;
}

TEST_F(TraySession, TheItemRegistersItsMenuOpensAndActivatingShowsTheTrayWindow) {
    finishSetup();
    TrayHost host;
    ASSERT_TRUE(host.await("ready", 30s));
    const pid_t app = launch();
    auto registered = host.await("registered");
    ASSERT_TRUE(registered) << logFile();
    EXPECT_EQ((*registered)["pid"], app);
    const std::string item = (*registered)["registered"];
    EXPECT_TRUE(
        eventually([&] { return logFile().find("tray item in the desktop's system tray") != std::string::npos; }));

    host.send("title " + item);
    auto title = host.await("title");
    ASSERT_TRUE(title);
    EXPECT_EQ((*title)["title"], "Miravo");

    // Recording a meeting, Help, Settings and Quit live in the tray menu on a desktop without a
    // global menu bar.
    host.send("menu " + item);
    auto menu = host.await("menu");
    ASSERT_TRUE(menu);
    EXPECT_EQ((*menu)["menu"], nlohmann::json::array({"Open Miravo", "Record meeting", "Miravo Help", "Settings\u2026",
                                                      "-", "Quit Miravo"}));

    // A finished setup opens no window at launch: the tray item is the way in.
    EXPECT_FALSE(windowOf(app));
    host.send("activate " + item + " 1200 10");
    ASSERT_TRUE(host.await("activated"));
    EXPECT_TRUE(eventually([&] { return windowOf(app, isTrayWindow).has_value(); }));
    EXPECT_FALSE(windowOf(app, isMainWindow));

    host.send("click " + item + " Open Miravo");
    ASSERT_TRUE(host.await("clicked"));
    EXPECT_TRUE(eventually([&] { return windowOf(app, isMainWindow).has_value(); }));

    host.send("click " + item + " Quit Miravo");
    ASSERT_TRUE(host.await("clicked"));
    EXPECT_EQ(exitStatus(app), 0);
}

TEST_F(TraySession, WithoutATrayTheMainWindowShowsStaysInTheTaskbarAndClosingItQuits) {
    finishSetup();
    const pid_t app = launch();
    std::optional<platform::DesktopWindow> window;
    ASSERT_TRUE(eventually([&] { return (window = windowOf(app, isMainWindow)).has_value(); })) << logFile();
    EXPECT_EQ(platform::DesktopWindows::skipsTaskbar(window->window), std::optional<bool>(false));
    EXPECT_NE(logFile().find("no system tray"), std::string::npos);

    // With no tray item a closed window would leave a running application nobody can reach.
    // A close request that arrives while the application is busy has been seen to go unanswered now
    // and then (as a user's click would): the request is repeated, as the user would click again.
    EXPECT_TRUE(eventually([&] {
        platform::DesktopWindows::requestClose(window->window);
        return exitStatus(app, 2s).has_value();
    }));
    EXPECT_NE(logFile().find("closing the main window quits"), std::string::npos);
}

}  // namespace
}  // namespace shell_session
