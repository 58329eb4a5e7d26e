#pragma once
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/AtomicFile.h"
#include "platform/process/ChildProcess.h"
#include "platform/windows/ActiveWindow.h"

namespace LorvanInject::testing {

// A window of another program (paste_target.cpp) with the given WM_CLASS, which records what is pasted
// into it; with `withPid` false it sets no _NET_WM_PID, as some programs do not. Needs the session's
// X server with a window manager and xdotool.
class PasteTarget {
public:
    // Runs the caller's event loop until the condition holds; false when it gave up.
    using Until = std::function<bool(const std::function<bool()>&)>;

    PasteTarget(const std::filesystem::path& folder, const std::string& windowClass, bool withPid, Until until)
        : output_(folder / (windowClass + "-" + std::to_string(++count_) + ".txt")), until_(std::move(until)) {
        std::vector<std::string> arguments{output_.string(), windowClass};
        if (withPid) arguments.push_back("--pid");
        process_ = platform::ChildProcess::launch(INJECT_PASTE_TARGET, arguments, [](int) {});
    }
    // Waits until the window is mapped and makes it the active window, as a click on it would.
    bool bringToFront() {
        const auto idFile = output_.string() + ".id";
        if (!until_([&] { return std::filesystem::exists(idFile); })) return false;
        window_ = std::stoull(platform::readFileContents(idFile).value_or("0"));
        if (std::system(("xdotool windowactivate --sync " + std::to_string(window_) + " >/dev/null 2>&1").c_str()) != 0)
            return false;
        return until_([&] {
            auto front = platform::ActiveWindow::read();
            return front && front->window == window_;
        });
    }
    // Everything pasted so far.
    std::string received() const { return platform::readFileContents(output_).value_or(""); }
    std::uint64_t window() const { return window_; }

private:
    static inline int count_ = 0;
    std::filesystem::path output_;
    Until until_;
    std::shared_ptr<platform::ChildProcess> process_;
    std::uint64_t window_ = 0;
};

}  // namespace LorvanInject::testing
