#include "inject/HotkeyTrigger.h"

#include "platform/foundation/PlatformWording.h"
#include "platform/input/KeyListener.h"

namespace LorvanInject {

namespace {
struct Row {
    HotkeyTrigger trigger;
    std::string_view raw;
    // The names the key picker was first written with; PlatformWording gives the keyboard's own.
    std::string_view displayName;
    std::string_view symbol;
    std::uint32_t keyCode;
};

// Right Option is the right Alt key (AltGr on many layouts), Command the Super key; Fn is the evdev
// Fn key, which only some keyboards report.
constexpr Row rows[] = {
    {HotkeyTrigger::rightOption, "rightOption", "Right Option (⌥)", "⌥", platform::keycode::rightAlt},
    {HotkeyTrigger::rightCommand, "rightCommand", "Right Command (⌘)", "⌘", platform::keycode::rightMeta},
    {HotkeyTrigger::rightControl, "rightControl", "Right Control (⌃)", "⌃", platform::keycode::rightControl},
    {HotkeyTrigger::fn, "fn", "Fn / Globe", "fn", platform::keycode::fn},
};

const Row& row(HotkeyTrigger trigger) {
    for (const auto& r : rows) {
        if (r.trigger == trigger) return r;
    }
    return rows[0];
}
}  // namespace

std::string HotkeyTriggers::rawValue(HotkeyTrigger trigger) {
    return std::string(row(trigger).raw);
}

std::optional<HotkeyTrigger> HotkeyTriggers::fromRawValue(std::string_view raw) {
    for (const auto& r : rows) {
        if (r.raw == raw) return r.trigger;
    }
    return std::nullopt;
}

std::string HotkeyTriggers::displayName(HotkeyTrigger trigger) {
    return std::string(platform::PlatformWording::text(row(trigger).displayName));
}

std::string HotkeyTriggers::symbol(HotkeyTrigger trigger) {
    return std::string(platform::PlatformWording::text(row(trigger).symbol));
}

std::uint32_t HotkeyTriggers::keyCode(HotkeyTrigger trigger) {
    return row(trigger).keyCode;
}

}  // namespace LorvanInject
