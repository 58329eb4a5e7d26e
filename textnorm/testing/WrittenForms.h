#pragma once
// The English written-to-spoken rules for the benchmarks of other modules, which may not include the
// library's private headers; callers of the library use its C interface instead.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace textnorm::testing {

struct SpanReading {
    std::string text;
    int score;
};

// The number of rules and one rule's answer, in the order a sentence span is offered to them.
std::size_t ruleCount();
std::optional<std::string> tryRule(std::size_t index, std::string_view text);

// The first rule's answer for the span, with its score, as the sentence driver will take it.
std::optional<SpanReading> readSpan(std::string_view span);

// The span without its surrounding Unicode white space.
std::string_view trim(std::string_view text);

}  // namespace textnorm::testing
