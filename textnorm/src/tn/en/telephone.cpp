/*
 * Reads phone numbers as digit groups joined by commas. parse tries the form with capital words
 * first, then requires digits, separators and plus signs only, and spells each group that
 * split_phone_groups finds.
 */
#include "textnorm/src/tn/en/telephone.h"

#include "textnorm/src/int128.h"
#include "textnorm/src/text.h"
#include "textnorm/src/tn/en/digits.h"
#include "textnorm/src/tn/en/number_words.h"

namespace textnorm::tn::en::telephone {

namespace {

bool is_separator(char c) { return c == ' ' || c == '(' || c == ')' || c == '-' || c == '.'; }

// Needs at least three hyphenated parts, each all digits or all letters, with both kinds present
// and no lower case. Here digit parts are read as numbers, not spelled: 1-800-TAXI gives one,
// eight hundred, TAXI.
std::optional<std::string> vanity(std::string_view t) {
    const auto parts = text::split(t, '-');
    if (parts.size() < 3) return std::nullopt;
    for (char c : t)
        if (text::is_lower(c)) return std::nullopt;
    bool digits = false, letters = false;
    for (std::string_view part : parts) {
        if (text::all_digits(part)) {
            digits = true;
        } else if (text::all_alpha(part)) {
            letters = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digits || !letters) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        if (text::all_digits(parts[i])) {
            const auto v = int128::parse_i64(parts[i]);
            if (!v) return std::nullopt;
            out += number_to_words(*v);
            if (!last) out += ", ";
        } else {
            out += parts[i];
            if (!last) out += ' ';
        }
    }
    return out;
}

}  // namespace

// Separators in a row make no empty groups: (555) 123-4567 gives 555, 123 and 4567. A character
// that is neither digit nor separator is dropped without ending the group.
std::vector<std::string> split_phone_groups(std::string_view text) {
    std::vector<std::string> groups;
    std::string current;
    for (char c : text) {
        if (text::is_digit(c)) {
            current += c;
        } else if (is_separator(c) && !current.empty()) {
            groups.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) groups.push_back(std::move(current));
    return groups;
}

std::string spell_digit_group(std::string_view group) { return spell_digits(group); }

std::optional<std::string> parse(std::string_view input) {
    const std::string_view t = text::trim(input);
    // Every reading of this rule holds a number: a span without a digit is none before any work.
    if (!text::has_digit(t)) return std::nullopt;
    // No number ends in a full stop: it is the sentence's, and the span without it reads the number.
    if (t.back() == '.') return std::nullopt;
    // Has to come before the character check below, which rejects letters.
    if (t.find('-') != std::string_view::npos)
        if (auto r = vanity(t)) return r;
    std::size_t digits = 0;
    bool separator = false;
    for (char c : t) {
        if (text::is_digit(c)) {
            ++digits;
        } else if (is_separator(c)) {
            separator = true;
        } else if (c != '+') {
            return std::nullopt;
        }
    }
    // Seven digits and at least one separator are the minimum, so 555-1234 passes while a bare
    // 5551234 is left to other rules.
    if (digits < 7 || !separator) return std::nullopt;
    const bool plus = t.front() == '+';
    std::string_view rest = t;
    if (plus) {
        rest.remove_prefix(1);
        while (!rest.empty() && text::white_space_at(rest, 0) > 0) rest.remove_prefix(text::white_space_at(rest, 0));
    }
    const auto groups = split_phone_groups(rest);
    if (groups.empty()) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (i > 0) out += ", ";
        // A leading plus is spoken once, before the first group, so +1 555 123 4567 starts with
        // plus and the spelled 1, followed by a comma.
        if (i == 0 && plus) out += "plus ";
        out += spell_digit_group(groups[i]);
    }
    return out;
}

}  // namespace textnorm::tn::en::telephone
