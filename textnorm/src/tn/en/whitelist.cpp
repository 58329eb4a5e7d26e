#include "textnorm/src/tn/en/whitelist.h"

#include <algorithm>

#include "textnorm/src/text.h"

namespace textnorm::tn::en::whitelist {

namespace {

// Spans longer than every key skip the lookup.
std::size_t longest_key() {
    static const std::size_t longest = [] {
        std::size_t n = 0;
        for (const auto& [key, spoken] : table()) n = std::max(n, key.size());
        return n;
    }();
    return longest;
}

}  // namespace

const std::unordered_map<std::string_view, std::string_view>& table() {
    static const std::unordered_map<std::string_view, std::string_view> pairs = {
        {"Dr.", "doctor"},       {"Dr", "doctor"},          {"Mrs.", "misses"},     {"Mrs", "misses"},
        {"Mr.", "mister"},       {"Mr", "mister"},          {"Ms.", "miss"},        {"Ms", "miss"},
        {"St.", "saint"},        {"St", "saint"},           {"Prof.", "professor"}, {"Jr.", "junior"},
        {"Sr.", "senior"},       {"Gen.", "general"},       {"Gov.", "governor"},   {"Sgt.", "sergeant"},
        {"Capt.", "captain"},    {"Lt.", "lieutenant"},     {"Rev.", "reverend"},   {"e.g.", "for example"},
        {"i.e.", "that is"},     {"etc.", "et cetera"},     {"vs.", "versus"},      {"vs", "versus"},
        {"ft.", "feet"},         {"in.", "inches"},         {"oz.", "ounces"},      {"lb.", "pounds"},
        {"lbs.", "pounds"},      {"Ave.", "avenue"},        {"Blvd.", "boulevard"}, {"Dept.", "department"},
        {"Inc.", "incorporated"}, {"Corp.", "corporation"}, {"Ltd.", "limited"},    {"Co.", "company"},
        {"No.", "number"},       {"approx.", "approximately"}, {"tv", "TV"},        {"ssn", "SSN"},
        {"401(k)", "four oh one k"},
    };
    return pairs;
}

// Initials are capital letters each followed by one full stop, and optionally a blank, the last stop
// optional ("U.S.A.", "U. S. A.", "I.B.M"). A span that starts with a stop or holds two in a row also holds
// a sentence's own full stop: read as initials, the stop and the blank around it would vanish and glue two
// sentences together.
std::optional<std::string> merge_initials(std::string_view input) {
    std::string out;
    std::size_t i = 0;
    while (i < input.size()) {
        if (!text::is_upper(input[i])) return std::nullopt;
        out += input[i++];
        if (i == input.size()) break;
        if (input[i] != '.') return std::nullopt;
        ++i;
        if (i < input.size() && input[i] == ' ') ++i;
    }
    if (out.size() < 2) return std::nullopt;
    return out;
}

std::optional<std::string> parse(std::string_view input) {
    const std::string_view t = text::trim(input);
    const auto& pairs = table();
    if (t.size() <= longest_key())
        if (const auto it = pairs.find(t); it != pairs.end()) return std::string(it->second);
    if (t.find('.') == std::string_view::npos) return std::nullopt;
    return merge_initials(t);
}

}  // namespace textnorm::tn::en::whitelist
