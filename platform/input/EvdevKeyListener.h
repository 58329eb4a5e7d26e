#pragma once
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/input/KeyListener.h"

namespace platform {

// Listens to the keyboards' evdev devices directly, for sessions without an X server (Wayland without
// XWayland). Needs read access to /dev/input/event* (the `input` group); the devices are read, never
// grabbed, so every application still receives each key.
class EvdevKeyListener final : public KeyListener {
public:
    using DeviceList = std::function<std::vector<std::filesystem::path>()>;

    // The keyboards found under /dev/input when started.
    EvdevKeyListener();
    // The devices the list names when started.
    explicit EvdevKeyListener(DeviceList devices);
    ~EvdevKeyListener() override;

    // event* devices in the folder that have letter keys and that this user may read, in name order.
    static std::vector<std::filesystem::path> keyboardDevices(const std::filesystem::path& folder = "/dev/input");

    bool isAvailable() const override { return !devices_().empty(); }
    std::string unavailableReason() const override { return isAvailable() ? std::string() : unreadable; }
    static constexpr const char* unreadable = "no keyboard under /dev/input can be read (the input group grants it)";
    void start(Handlers handlers) override;
    void stop() override;
    // A key some keyboard among the devices says it has (most keyboards keep Fn to themselves). A device
    // that does not answer the question (not an input device) is taken to have every key.
    bool reports(std::uint32_t code) const override;
    std::string unheardReason(std::uint32_t code) const override;
    std::string sourceName() const override { return "evdev"; }
    std::optional<KeySource> source() const override { return KeySource::evdev; }

private:
    void run(std::vector<int> devices, int wake, Handlers handlers);

    DeviceList devices_;
    std::mutex mutex_;
    std::thread thread_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
};

}  // namespace platform
