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
    bool reports(std::uint32_t code) const override { return !choosesKey && code <= 255; }
    std::string sourceName() const override { return name; }
    std::optional<KeySource> source() const override { return kind; }
    bool desktopChoosesKey() const override { return choosesKey; }
    std::optional<std::string> boundKey() const override { return bound; }
    void askDesktop() override { ++asked; }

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
    // The desktop ends the source for good.
    void end(const std::string& reason, bool offered = true) {
        auto ended = handlers_.ended;
        listening = false;
        handlers_ = {};
        if (ended) ended(reason, offered);
    }
    // The desktop bound another key.
    void rebind(std::optional<std::string> key) {
        bound = std::move(key);
        if (listening && handlers_.changed) handlers_.changed();
    }

    std::optional<KeyListenerError::Kind> startFailure;
    bool listening = false;
    int starts = 0;
    int stops = 0;
    int asked = 0;
    // As the desktop's shortcuts: the desktop chooses the key, and has bound `bound`.
    bool choosesKey = false;
    std::optional<std::string> bound;
    std::string name = "fake keyboard";
    std::optional<KeySource> kind;

private:
    Handlers handlers_;
};

}  // namespace platform::testing
