#pragma once
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/desktop/WindowFocus.h"

namespace platform {

// KWin's focus: KWin names the active window to no client, but runs scripts a client loads over the session bus.
// Ours tells this process each window KWin activates (its uuid, process and class), in a call to an object of
// ours that answers KWin's connection only. Loaded again when KWin comes back; unloaded when this ends.
class KWinWindowFocus final : public WindowFocus {
public:
    KWinWindowFocus();
    ~KWinWindowFocus() override;
    KWinWindowFocus(const KWinWindowFocus&) = delete;
    KWinWindowFocus& operator=(const KWinWindowFocus&) = delete;

    std::optional<FocusedWindow> current() const override;
    bool known() const override { return known_; }
    // This connection's unique name on the session bus, where KWin's script calls it; empty until connected.
    std::string busName() const;

    // The script KWin runs, calling `service` (our connection's unique name) at `objectPath`.
    static std::string script(const std::string& service, const std::string& objectPath);
    static constexpr const char* objectPath = "/app/miravo/WindowFocus";
    static constexpr const char* interface = "app.miravo.WindowFocus";
    static constexpr const char* pluginName = "miravo-window-focus";

private:
    struct Bus;
    void run();
    void told(std::optional<FocusedWindow> window);
    void forget();

    mutable std::mutex mutex_;
    std::optional<FocusedWindow> current_;
    std::string busName_;
    std::atomic<bool> known_{false};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace platform
