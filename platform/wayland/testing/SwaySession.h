#pragma once
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/AtomicFile.h"
#include "platform/process/ChildProcess.h"

namespace platform::testing {

// A wlroots compositor of its own, headless and with XWayland, inside the test session: sway with no input
// device but the virtual keyboards its clients make, and the keyboard layout it is told. sway refuses to
// run as root, so under root it runs as the unprivileged user `nobody` in a runtime folder of that user's,
// and lets root's clients onto XWayland (which admits only its own user). The seat's keyboard is a virtual
// one (platform/input/testing/keyboard_holder.cpp) with the layout's keymap, as the user's would be.
class SwaySession {
public:
    explicit SwaySession(const std::string& layout) {
        std::string pattern = "/tmp/miravo-sway-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            failure_ = "no folder for it";
            return;
        }
        folder_ = pattern;
        const bool root = ::geteuid() == 0;
        std::ofstream(folder_ / "config")
            << "xwayland enable\n"
            << "input * xkb_layout " << layout << "\n"
            << "default_border none\n"
            << "exec sh -c 'printf \"%s\\n\" \"$DISPLAY\" > " << (folder_ / "display.partial").string() << " && mv "
            << (folder_ / "display.partial").string() << " " << (folder_ / "display").string() << "'\n";
        ::chmod(folder_.c_str(), 0700);
        if (root && ::chown(folder_.c_str(), nobody, nobody) != 0) {
            failure_ = "its folder could not be given to nobody";
            return;
        }
        if (root) ::chown((folder_ / "config").c_str(), nobody, nobody);
        const platform::ChildProcess::Environment environment{
            {"XDG_RUNTIME_DIR", folder_.string()}, {"HOME", folder_.string()}, {"WLR_BACKENDS", "headless"},
            {"WLR_LIBINPUT_NO_DEVICES", "1"},      {"WLR_RENDERER", "pixman"}, {"WAYLAND_DISPLAY", ""}};
        std::vector<std::string> arguments{"-c", (folder_ / "config").string()};
        std::filesystem::path program = "/usr/bin/sway";
        if (root) {
            // A changed user clears the signal that ends a child with its parent: setpriv sets it again, so a
            // test that crashes takes its compositor along.
            arguments.insert(arguments.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", "--pdeathsig=KILL",
                                                 program.string()});
            program = "/usr/bin/setpriv";
        }
        process_ = platform::ChildProcess::launch(
            program, arguments, [](int) {}, environment);
        if (!waitFor([&] {
                return std::filesystem::exists(waylandDisplay()) && std::filesystem::exists(folder_ / "display");
            })) {
            failure_ = "sway did not come up";
            return;
        }
        // The user's keyboard, laid out as told, comes before XWayland: an XWayland started on a seat without
        // a keyboard crashes on the first keymap.
        const auto keymap = folder_ / "layout.xkb";
        const std::string compile =
            "setxkbmap -print -layout " + layout + " | xkbcomp -xkb - " + keymap.string() + " 2>/dev/null";
        if (std::system(compile.c_str()) != 0) {
            failure_ = "the layout " + layout + " could not be compiled";
            return;
        }
        const auto held = folder_ / "keyboard";
        keyboard_ = platform::ChildProcess::launch(SWAY_KEYBOARD_HOLDER, {keymap.string(), held.string()}, [](int) {},
                                                   {{"WAYLAND_DISPLAY", waylandDisplay()}});
        if (!waitFor([&] { return std::filesystem::exists(held); })) {
            failure_ = "the keyboard was not taken";
            return;
        }
        // XWayland admits only its own user; root's clients are let in by that user.
        if (root) {
            // XWayland starts with the first client and may miss it on a busy machine: sway starts it again.
            bool granted = false;
            for (int attempt = 0; attempt < 5 && !granted; ++attempt) {
                if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
                auto status = std::make_shared<std::atomic<int>>(-1);
                auto grant = platform::ChildProcess::launch(
                    "/usr/bin/setpriv",
                    {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/xhost", "+si:localuser:root"},
                    [status](int s) { status->store(s); }, {{"DISPLAY", xDisplay()}, {"XAUTHORITY", ""}});
                grant->waitUntilExit();
                granted = status->load() == 0;
            }
            if (!granted) {
                failure_ = "xhost failed on " + xDisplay();
                return;
            }
        }
        ready_ = true;
    }
    ~SwaySession() {
        // A stopped compositor could not end.
        if (stopped_) process_->sendSignal(SIGCONT);
        if (keyboard_) keyboard_->terminateAndWait(std::chrono::seconds(3));
        if (process_) process_->terminateAndWait(std::chrono::seconds(3));
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;

    // The compositor listens, has the user's keyboard and lets this process onto XWayland.
    bool ready() const { return ready_; }
    // What went wrong when it is not ready.
    const std::string& failure() const { return failure_; }
    // The socket's whole path, which a client takes as WAYLAND_DISPLAY from any runtime folder.
    std::string waylandDisplay() const { return (folder_ / "wayland-1").string(); }
    // XWayland's display (":1"), which sway starts when the first X client connects.
    std::string xDisplay() const {
        auto text = platform::readFileContents(folder_ / "display").value_or("");
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return text;
    }
    // The compositor's process, for a test that stops it (SIGSTOP) to see what a compositor that stops answering
    // without closing its socket does.
    pid_t pid() const { return process_ ? process_->pid() : 0; }
    // Stops the compositor (SIGSTOP): it answers no more and keeps its socket open, as a stuck one does. It goes
    // on when the session ends.
    bool stop() {
        stopped_ = process_ && process_->sendSignal(SIGSTOP);
        return stopped_;
    }
    // The user it runs as: this process's, or nobody's under root.
    uid_t uid() const { return ::geteuid() == 0 ? nobody : ::geteuid(); }
    // sway's control socket, for swaymsg.
    std::string controlSocket() const {
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
            if (entry.path().filename().string().rfind("sway-ipc.", 0) == 0) return entry.path().string();
        }
        return {};
    }

private:
    static bool waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 600; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    static constexpr uid_t nobody = 65534;
    bool ready_ = false;
    bool stopped_ = false;
    std::string failure_;
    std::shared_ptr<platform::ChildProcess> keyboard_;
    std::filesystem::path folder_;
    std::shared_ptr<platform::ChildProcess> process_;
};

}  // namespace platform::testing
