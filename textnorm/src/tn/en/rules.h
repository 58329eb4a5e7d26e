#pragma once
// The English written-to-spoken rules in the order a sentence span is offered to them, with the score
// each one's answer carries.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace textnorm::tn::en {

struct SpanRule {
    std::string_view name;
    int score;
    std::optional<std::string> (*parse)(std::string_view);
};

const std::array<SpanRule, 17>& span_rules();

struct SpanReading {
    std::string text;
    int score;
    std::string_view rule;
};

// The first answer in span order, or none when no rule reads the span.
std::optional<SpanReading> read_span(std::string_view span);

}  // namespace textnorm::tn::en
