#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace LorvanInject {

// The push-to-talk key: one modifier on the right-hand side of the keyboard, or Fn. Settings store
// the raw value; the key picker lists allCases with their names and symbols.
enum class HotkeyTrigger { rightOption, rightCommand, rightControl, fn };

struct HotkeyTriggers {
    HotkeyTriggers() = delete;

    static constexpr std::array<HotkeyTrigger, 4> allCases{HotkeyTrigger::rightOption, HotkeyTrigger::rightCommand,
                                                           HotkeyTrigger::rightControl, HotkeyTrigger::fn};

    static std::string rawValue(HotkeyTrigger trigger);
    // Nothing for a value that is not in the table ("leftOption" among them).
    static std::optional<HotkeyTrigger> fromRawValue(std::string_view raw);
    // As the keyboard labels the key ("Right Alt").
    static std::string displayName(HotkeyTrigger trigger);
    static std::string symbol(HotkeyTrigger trigger);
    // The Linux input key code of the key itself; its left twin has another code and never counts.
    static std::uint32_t keyCode(HotkeyTrigger trigger);
};

}  // namespace LorvanInject
