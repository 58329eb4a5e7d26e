/*
 * Pure functions of elapsed and quiet seconds decide whether a recording stops and what warning
 * precedes it; both test the length limit before silence, and nothing is remembered between calls.
 */
#include "LorvanCore/Live/MeetingAutoStop.h"

#include <cmath>

namespace LorvanCore::MeetingAutoStop {

std::optional<Reason> reason(double elapsed, double quietFor, std::optional<double> silenceLimit, double maximum) {
    if (elapsed >= maximum) return Reason::longest();
    // A missing, zero or negative limit turns the silence stop off.
    if (silenceLimit && *silenceLimit > 0 && *silenceLimit <= quietFor) return Reason::silence(*silenceLimit);
    return std::nullopt;
}

std::optional<std::string> warning(double elapsed, double quietFor, std::optional<double> silenceLimit,
                                   double maximum) {
    if (elapsed >= maximum - maximumLengthWarningLead) {
        // Rounded up: 61 s left gives 2 minutes, 60 s gives 1. At or past the maximum the result
        // is zero or less, shown as 1.
        const auto minutes = static_cast<long long>(std::ceil((maximum - elapsed) / 60));
        const long long shown = minutes < 2 ? 1 : minutes;
        return "This recording stops in " + std::to_string(shown) + " minute" + (minutes >= 2 ? "s" : "") +
               ", at its longest length of " + std::to_string(static_cast<long long>(maximum / 3600)) + " hours.";
    }
    if (!silenceLimit || !(*silenceLimit > 0) || quietFor < *silenceLimit - warningLead) return std::nullopt;
    return "Nobody has been heard for " + std::to_string(static_cast<long long>(quietFor / 60)) +
           " minutes \u2014 the recording stops in a minute unless somebody speaks.";
}

}  // namespace LorvanCore::MeetingAutoStop
