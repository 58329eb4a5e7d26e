#pragma once
#include <string>

namespace LorvanApp {

// What dictation is doing, as the panel, the tray and the main window show it. `notice` and `error`
// carry their text; two states are equal when their case and text are.
struct DictationState {
    enum class Kind { idle, recording, transcribing, polishing, notice, error };

    Kind kind = Kind::idle;
    std::string text;  // notice and error only

    static DictationState idle() { return {Kind::idle, {}}; }
    static DictationState recording() { return {Kind::recording, {}}; }
    static DictationState transcribing() { return {Kind::transcribing, {}}; }
    static DictationState polishing() { return {Kind::polishing, {}}; }
    static DictationState notice(std::string text) { return {Kind::notice, std::move(text)}; }
    static DictationState error(std::string text) { return {Kind::error, std::move(text)}; }

    bool is(Kind k) const { return kind == k; }
    bool operator==(const DictationState&) const = default;

    // The case's name as the log writes it ("transcribing").
    static const char* caseName(Kind kind) {
        switch (kind) {
            case Kind::idle:
                return "idle";
            case Kind::recording:
                return "recording";
            case Kind::transcribing:
                return "transcribing";
            case Kind::polishing:
                return "polishing";
            case Kind::notice:
                return "notice";
            case Kind::error:
                break;
        }
        return "error";
    }
};

}  // namespace LorvanApp
