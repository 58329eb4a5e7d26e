#pragma once
// The user's own spoken-to-written replacements: one process-wide store, consulted before every English
// rule in the spoken-to-written direction. Lookups share the lock; changes hold it alone, so a lookup sees
// the store before or after a change, never in between.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace textnorm::custom_rules {

// Adds the rule, or replaces the written form of the rule with the same lower-cased spoken form in place.
void add_rule(std::string_view spoken, std::string_view written);
bool remove_rule(std::string_view spoken);
void clear_rules();
std::size_t rule_count();
// The written form of the rule whose spoken form is the lower-cased, trimmed text, or none.
std::optional<std::string> parse(std::string_view text);

}  // namespace textnorm::custom_rules
