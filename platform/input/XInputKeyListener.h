#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "platform/input/KeyListener.h"

namespace platform {

// Listens to raw key events of the X input extension (2.1 or later) on the root window: the events
// every client may receive without a grab, so no application loses a key. Raw events carry the key
// code of the physical key, which tells a right-hand modifier from its left twin whatever the layout
// makes of it (AltGr included). The connection is its own, read on the listener's thread.
class XInputKeyListener final : public KeyListener {
public:
    // An empty display name means $DISPLAY.
    explicit XInputKeyListener(std::string display = "");
    ~XInputKeyListener() override;

    bool isAvailable() const override { return unavailableReason().empty(); }
    std::string unavailableReason() const override;
    void start(Handlers handlers) override;
    void stop() override;
    bool reports(std::uint32_t code) const override { return code + 8 <= 255; }
    std::string unheardReason(std::uint32_t code) const override;
    std::string sourceName() const override { return "X input"; }
    std::optional<KeySource> source() const override { return KeySource::xInput; }

    // The socket of the live connection (-1 when stopped): what an X server shutdown or a network
    // failure would close under the listener.
    int connectionNumber() const;

    // The live connection's state; defined in the source file.
    struct Connection;

private:
    void run(Connection* connection, Handlers handlers);

    std::string display_;
    mutable std::mutex mutex_;
    Connection* connection_ = nullptr;
    std::thread thread_;
};

}  // namespace platform
