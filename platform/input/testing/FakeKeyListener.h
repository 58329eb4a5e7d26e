#pragma once
#include <optional>
#include <string>

#include "platform/input/KeyListener.h"

namespace platform::testing {

// A key listener driven by the test: keys are delivered at once on the calling thread, as the real
// listener delivers them on its own.
class FakeKeyListener final : public KeyListener {
public:
    bool isAvailable() const override { return !startFailure; }
    void start(Handlers handlers) override {
        ++starts;
        if (startFailure) throw KeyListenerError(*startFailure, "scripted failure");
        handlers_ = std::move(handlers);
        listening = true;
    }
    void stop() override {
        if (listening) ++stops;
        listening = false;
        handlers_ = {};
    }
    bool reports(std::uint32_t code) const override { return code <= 255; }
    std::string sourceName() const override { return "fake keyboard"; }

    void press(std::uint32_t code, bool isRepeat = false) { send({KeyEvent::Kind::press, code, isRepeat}); }
    void release(std::uint32_t code) { send({KeyEvent::Kind::release, code, false}); }
    void send(const KeyEvent& event) {
        if (listening && handlers_.event) handlers_.event(event);
    }
    // The source goes away: the listener stops itself and says why.
    void lose(const std::string& reason) {
        auto lost = handlers_.lost;
        listening = false;
        handlers_ = {};
        if (lost) lost(reason);
    }

    std::optional<KeyListenerError::Kind> startFailure;
    bool listening = false;
    int starts = 0;
    int stops = 0;

private:
    Handlers handlers_;
};

}  // namespace platform::testing
