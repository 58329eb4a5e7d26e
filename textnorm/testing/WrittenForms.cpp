/*
 * Passes calls straight to the English span rules and copies their answers into types that need no
 * private header.
 */
#include "textnorm/testing/WrittenForms.h"

#include "textnorm/src/text.h"
#include "textnorm/src/tn/en/rules.h"

namespace textnorm::testing {

std::size_t ruleCount() { return tn::en::span_rules().size(); }

// The index must be below ruleCount().
std::optional<std::string> tryRule(std::size_t index, std::string_view text) {
    return tn::en::span_rules().at(index).parse(text);
}

std::optional<SpanReading> readSpan(std::string_view span) {
    // Held by value, so its text can be moved out below.
    auto reading = tn::en::read_span(span);
    if (!reading) return std::nullopt;
    return SpanReading{std::move(reading->text), reading->score};
}

std::string_view trim(std::string_view text) { return text::trim(text); }

}  // namespace textnorm::testing
