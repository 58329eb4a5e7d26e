#pragma once
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/desktop/WindowFocus.h"

namespace platform {

// sway's focus (and that of other compositors that speak its control protocol): the focused container of its
// tree, read again at each window and workspace event. A socket served by another user than `owner` (this
// process's user, unless told) is not believed.
class SwayWindowFocus final : public WindowFocus {
public:
    explicit SwayWindowFocus(std::string socket, std::optional<uid_t> owner = std::nullopt);
    ~SwayWindowFocus() override;
    SwayWindowFocus(const SwayWindowFocus&) = delete;
    SwayWindowFocus& operator=(const SwayWindowFocus&) = delete;

    std::optional<FocusedWindow> current() const override;
    bool known() const override { return known_; }

    // How long sway may take to answer; how often the thread looks whether it is to stop.
    static constexpr std::chrono::milliseconds answerWait{500};
    static constexpr std::chrono::milliseconds stopCheck{200};

private:
    void run();

    std::string socket_;
    uid_t owner_;
    mutable std::mutex mutex_;
    std::optional<FocusedWindow> current_;
    std::atomic<bool> known_{false};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// The focused window of a tree as sway's get_tree answers it (JSON); nothing when a workspace or output has the
// focus, or the tree is not one.
std::optional<FocusedWindow> focusedInSwayTree(const std::string& tree);

}  // namespace platform
