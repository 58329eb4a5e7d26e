#pragma once
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Clock.h"

namespace LorvanCore {

// Measures the stages of one job in milliseconds; a value (copies are independent).
class Stopwatch {
public:
    explicit Stopwatch(const platform::MonotonicClock& clock = platform::MonotonicClock::system());

    void mark(const std::string& label);
    // "label 123ms | label 45ms": each stage rounded on its own ("%.0f").
    std::string summary() const;
    // Milliseconds from the start to the last mark, unrounded; 0 without marks.
    double totalMs() const;

    const std::vector<std::pair<std::string, double>>& marks() const { return marks_; }

private:
    const platform::MonotonicClock* clock_;
    std::chrono::nanoseconds start_;
    std::vector<std::pair<std::string, double>> marks_;
};

}  // namespace LorvanCore
