/*
 * Stores each mark as the time since the start, and summary turns neighbouring marks into the
 * length of each stage.
 */
#include "LorvanCore/Services/Stopwatch.h"

#include <cstdio>

namespace LorvanCore {

// Only the clock's address is kept, so the clock must outlive the stopwatch and its copies.
Stopwatch::Stopwatch(const platform::MonotonicClock& clock) : clock_(&clock), start_(clock.now()) {}

void Stopwatch::mark(const std::string& label) {
    const auto elapsed = clock_->now() - start_;
    // Nanoseconds to milliseconds.
    marks_.emplace_back(label, static_cast<double>(elapsed.count()) / 1'000'000.0);
}

std::string Stopwatch::summary() const {
    std::string out;
    double previous = 0;
    for (const auto& [label, elapsed] : marks_) {
        char ms[64];
        // Marks at 120 and 165.4 print as "120ms" and "45ms".
        std::snprintf(ms, sizeof ms, "%.0fms", elapsed - previous);
        if (!out.empty()) out += " | ";
        out += label + " " + ms;
        previous = elapsed;
    }
    return out;
}

double Stopwatch::totalMs() const {
    return marks_.empty() ? 0 : marks_.back().second;
}

}  // namespace LorvanCore
