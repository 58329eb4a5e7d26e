#pragma once
#include <string>

namespace LorvanCore {

// The talk-share bar's length texts, also used by the meeting detail lines.
struct TalkShareBar {
    TalkShareBar() = delete;

    // Under a minute the rounded seconds ("45 s", "60 s" for 59.6), else the rounded minutes ("3 min");
    // halves round away from zero.
    static std::string minutes(double seconds);
};

}  // namespace LorvanCore
