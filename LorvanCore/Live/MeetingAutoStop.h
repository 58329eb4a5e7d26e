#pragma once
#include <array>
#include <optional>
#include <string>

namespace LorvanCore {

// When a recording stops by itself (its longest length, or a chosen stretch of silence) and the
// sentence shown shortly before. Pure functions of seconds the meeting controller measures.
namespace MeetingAutoStop {

inline constexpr double maximumLength = 14400;
inline constexpr double warningLead = 60;
inline constexpr double maximumLengthWarningLead = 300;
// Minutes; 0 means no silence stop.
inline constexpr std::array<int, 6> silenceChoices{0, 5, 10, 15, 30, 60};

struct Reason {
    enum class Kind { silence, maximumLength };
    Kind kind = Kind::maximumLength;
    double silenceLimit = 0;  // the limit reached, for `silence`

    static Reason silence(double limit) { return {Kind::silence, limit}; }
    static Reason longest() { return {Kind::maximumLength, 0}; }
    bool operator==(const Reason&) const = default;
};

std::optional<Reason> reason(double elapsed, double quietFor, std::optional<double> silenceLimit, double maximum);
std::optional<std::string> warning(double elapsed, double quietFor, std::optional<double> silenceLimit, double maximum);

}  // namespace MeetingAutoStop

}  // namespace LorvanCore
