/*
 * Words the error thrown when a deadline passes.
 */
#include "LorvanCore/Services/Deadline.h"

#include <cmath>

namespace LorvanCore {

// Seconds are cut, not rounded: 2.9 reads as "2s" and 0.5 as "0s".
std::string TimedOutError::describe(double seconds, const std::string& label) {
    return label + " did not finish within " + std::to_string(static_cast<std::int64_t>(std::trunc(seconds))) + "s.";
}

// The base is initialised before the members, so describe reads label before it is moved from.
TimedOutError::TimedOutError(double seconds, std::string label)
    : platform::LocalizedError(describe(seconds, label)), seconds_(seconds), label_(std::move(label)) {}

}  // namespace LorvanCore
