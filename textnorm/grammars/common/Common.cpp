/*
 * Builds the shared parts of normalization grammars: token classifiers, the matching verbalizer,
 * number readers, and complete cardinal and decimal rules. Each ClassRule has two halves:
 * `classify` turns text into tagged fields and `verbalize` reads those same fields back, so field
 * names and their order must agree between them. The two classifier builders wrap the `classify`
 * halves in tokens and let them compete by path weight with a plain name token, while `verbalizer`
 * joins the `verbalize` halves with a reader for names. Word lists passed to the cardinal and
 * decimal rules already write spoken words, so their verbalizers mostly copy values. Caches live
 * within a single call.
 */
#include "textnorm/grammars/common/Common.h"

#include <map>
#include <tuple>

namespace textnorm::grammar {

namespace {

// The Unicode White_Space characters.
const char* const kWhiteSpace =
    "\t\n\v\f\r \u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200A\u2028"
    "\u2029\u202F\u205F\u3000";

// The straight quotes stand in both sets because the same character opens and closes a quotation.
const char* const kOpening = "([{\"'\u00AB\u300C";
const char* const kClosing = ".,;:!?)]}\"'\u00BB\u300D\u3002\u3001\uFF01\uFF1F";

// Pads with zeros on the left, so 5 at width 3 gives "005". The value must be non-negative and
// have at most `width` digits, or the count of zeros goes below zero.
std::string pad(int value, int width) {
    std::string s = std::to_string(value);
    return std::string(width - static_cast<int>(s.size()), '0') + s;
}

// The result is an int, so `n` must stay at 9 or below.
int power10(int n) {
    int p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

}  // namespace

Fst white_space() { return chars(kWhiteSpace); }

Fst digit() { return range(U'0', U'9'); }

// Stops before the closing quote of a field and needs at least one character, so an empty value
// has no path.
Fst copy_value() { return plus(any_except("\"")); }

// Each mark around the value becomes a name token of its own: "(12)," gives "(", the block for 12,
// ")" and ",". The block itself therefore never has to accept punctuation.
Fst spaced_form(const Fst& block) {
    return star(token(field("name", chars(kOpening))) + sep()) + token(block) + star(sep() + token(field("name", chars(kClosing))));
}

// Differs from `spaced_form` in the final `plus`: at least one closing mark must follow the block.
Fst closed_form(const Fst& block) {
    return star(token(field("name", chars(kOpening))) + sep()) + token(block) + plus(sep() + token(field("name", chars(kClosing))));
}

Fst name_token(const Fst& word) { return weight(token(field("name", word)), kWordCost); }

// A run of several white space characters comes out as one blank, and an empty gap has no path.
Fst phrase_gap() { return cross(plus(white_space()), accept(" ")); }

Fst copied_digit_groups() {
    // Cheaper than any two readings side by side, dearer than one reading of the whole.
    const Fst letter = range(U'A', U'Z') | range(U'a', U'z') | range(U'\u00C0', U'\u024F');
    const Fst group = chars(" \u00A0\u202F") + digit() + digit() + digit();
    // Digit runs after the groups belong to them ("12 345 6789"): copying only the groups would read the rest.
    const Fst blank = chars(" \u00A0\u202F");
    // The first group has one to three digits and no leading zero, and at least one full group of
    // three must follow: "12 345" matches, "12 34" does not. The text goes into a name field, so
    // it is kept as written.
    const Fst groups = opt(chars("-\u2212$€£¥₹")) + range(U'1', U'9') + repeat(digit(), 0, 2) + plus(group) +
                       star(blank + plus(digit())) + star(letter | chars("€$£%"));
    return weight(spaced_form(field("name", groups)), kClassCost + 0.5f);
}

// A rule's `classify` gets its token wrapper here, but `phrases` are joined as they are and so
// must write complete tokens themselves.
Fst spaced_classifier(const std::vector<ClassRule>& rules, const std::vector<Fst>& phrases) {
    const Fst word = plus(any_except(kWhiteSpace));
    std::vector<Fst> classes;
    for (const auto& rule : rules) classes.push_back(rule.classify);
    Fst one = optimize(name_token(word)) | spaced_form(any_of(classes)) | copied_digit_groups();
    if (!phrases.empty()) one = one | any_of(phrases);
    // Tokens begin only after white space: a token that could end anywhere inside a word would open every
    // class's tags again at each of its bytes. The last token is followed by a blank as the others are,
    // whether or not the text has one after it.
    return remove(star(white_space())) + separated(one, phrase_gap(), sep());
}

Fst unspaced_classifier(const std::vector<ClassRule>& rules, const Fst& name_char) {
    const Fst name = weight(token(field("name", plus(name_char))), kWordCost);
    std::vector<Fst> classes;
    for (const auto& rule : rules) classes.push_back(rule.classify);
    // Two recognised forms never stand side by side: "25:00" is no 2 followed by the time 5:00, and
    // "2024/2/31" no date followed by a 1. Every character but a digit may be a word's, and every run of
    // digits is one number, so every text still has a reading; a form that could begin right after another
    // would be begun again at every digit of a long number.
    return alternating(optimize(name) + sep(), token(any_of(classes)) + sep(), std::nullopt);
}

Fst verbalizer(const std::vector<ClassRule>& rules) {
    // Names are read with `any_char` rather than `copy_value`, because a quotation mark split off
    // by `spaced_form` is itself a name and holds the character at which `copy_value` stops.
    std::vector<Fst> bodies{vfield("name", plus(any_char()))};
    for (const auto& rule : rules) bodies.push_back(rule.verbalize);
    return vtokens(any_of(bodies));
}

// Deletes the blank before a closing mark: "Hi , you" becomes "Hi, you". The three cases exclude
// one another, so a text has one result. A blank must be followed by a non-blank character;
// doubled or final blanks have no path.
Fst close_up_punctuation(const std::string& closing) {
    const Fst kept = any_except(" ");
    const Fst spaced = accept(" ") + any_except(" " + closing);
    const Fst closed = remove(accept(" ")) + chars(closing);
    return optimize(star(kept | spaced | closed));
}

// `sizes` lists digit counts from the lowest group up. With sizes {3, 3}, 12005 is read as leading
// group "12" at position 1 and "005" at position 0. Only lower groups are padded, so a number with
// leading zeros has no path.
Fst read_number(const std::vector<int>& sizes, const GroupWords& words, const std::optional<std::string>& zero) {
    using Key = std::tuple<int, bool, bool, bool, bool>;  // position, leading, zero, above, next above
    // The same group recurs in many patterns, so each word list is built once per key. `words`
    // must depend on nothing beyond its arguments.
    std::map<Key, Fst> cache;
    const auto group_map = [&](int position, bool leading, bool is_zero, bool above, bool next_above) {
        const Key key{position, leading, is_zero, above, next_above};
        if (auto it = cache.find(key); it != cache.end()) return it->second;
        const int width = sizes[position];
        std::vector<Row> rows;
        if (is_zero) {
            rows.push_back({std::string(width, '0'), words({0, position, false, above, next_above, width})});
        } else {
            // Zero is left out because it has its own map, which lets `words` treat an empty group
            // differently. The list grows tenfold with each digit of width.
            for (int v = 1; v < power10(width); ++v)
                rows.push_back({leading ? std::to_string(v) : pad(v, width),
                                words({v, position, leading, above, next_above, width})});
        }
        Fst map = string_map(rows);
        cache.emplace(key, map);
        return map;
    };
    std::vector<Fst> alternatives;
    const int count = static_cast<int>(sizes.size());
    for (int groups = 1; groups <= count; ++groups) {
        // Every pattern of zero and non-zero groups below the leading one.
        for (int pattern = 0; pattern < (1 << (groups - 1)); ++pattern) {
            const int top = groups - 1;
            Fst number = group_map(top, true, false, false, false);
            bool above = true, next_above = true;
            for (int position = top - 1; position >= 0; --position) {
                // A set bit means a zero group: for two groups, pattern 1 reads 12000 and pattern
                // 0 reads 12001 to 12999 among others.
                const bool is_zero = (pattern >> position) & 1;
                // `number` starts out sharing its machine with the cache, so the first
                // concatenation has to work on a copy; later ones may extend it in place.
                number = std::move(number) + group_map(position, false, is_zero, above, next_above);
                // Tells the next lower group whether its immediate neighbour is non-zero, whereas
                // `above` stays true below the leading group.
                next_above = !is_zero;
            }
            alternatives.push_back(std::move(number));
        }
    }
    if (zero) alternatives.push_back(cross("0", *zero));
    return optimize(any_of(alternatives));
}

// Builds one alternative per length and zero pattern, because the word for a digit may depend on
// which other digits are zero. `words` sees that pattern, not the other digits' values. The
// alternatives double with each added digit.
Fst read_by_digits(int max_digits, const DigitWords& words, const std::string& zero) {
    // Most digits read alike in many of the numbers' zero patterns: each word list is built once.
    std::map<std::vector<std::pair<std::string, std::string>>, Fst> maps;
    const auto map_of = [&maps](const std::vector<Row>& rows) {
        // Weights can stay out of the key since the rows built here all keep the default weight.
        std::vector<std::pair<std::string, std::string>> key;
        for (const Row& row : rows) key.emplace_back(row.input, row.output);
        auto it = maps.find(key);
        if (it == maps.end()) it = maps.emplace(std::move(key), string_map(rows)).first;
        return it->second;
    };
    std::vector<Fst> alternatives{cross("0", zero)};
    for (int length = 1; length <= max_digits; ++length) {
        for (int pattern = 0; pattern < (1 << (length - 1)); ++pattern) {
            std::vector<bool> nonzero(length, true);
            // Index 0 is the leading digit and is never zero. Here a set bit means non-zero, the
            // reverse of `read_number`: length 3 with pattern 2 covers numbers such as 105.
            for (int i = 1; i < length; ++i) nonzero[i] = (pattern >> (i - 1)) & 1;
            Fst number = accept("");
            for (int i = 0; i < length; ++i) {
                std::vector<Row> rows;
                if (!nonzero[i]) {
                    rows.push_back({"0", words(nonzero, i, 0)});
                } else {
                    for (int d = 1; d <= 9; ++d) rows.push_back({std::to_string(d), words(nonzero, i, d)});
                }
                number = std::move(number) + map_of(rows);
            }
            alternatives.push_back(std::move(number));
        }
    }
    return optimize(any_of(alternatives));
}

Fst grouped_digits(const Fst& separator, int max_digits) {
    const Fst d = digit();
    std::vector<Fst> grouped;
    // With `max_digits` 9 this gives one or two groups after the leading one to three digits, so
    // "1,234" and "123,456,789" both lose their separators.
    for (int groups = 1; 3 * groups < max_digits; ++groups) {
        Fst g = range(U'1', U'9') + repeat(d, 0, 2);
        for (int i = 0; i < groups; ++i) g = g + remove(separator) + d + d + d;
        grouped.push_back(g);
    }
    return any_of(grouped);
}

// Both branches write bare digits, so later steps see one form. Neither accepts a leading zero,
// nor "0" itself.
Fst ungroup(const Fst& separator, int max_digits) {
    const Fst plain = range(U'1', U'9') + repeat(digit(), 0, max_digits - 1);
    return optimize(plain | grouped_digits(separator, max_digits));
}

// `words` needs ten entries, indexed by digit. The joiner goes only between digits, and an empty
// string has no path.
Fst spell_digits(const std::vector<std::string>& words, const std::string& joiner) {
    std::vector<Row> rows;
    for (int i = 0; i < 10; ++i) rows.push_back({std::to_string(i), words[i]});
    const Fst one = string_map(rows);
    return optimize(one + star(insert(joiner) + one));
}

Fst digit_string(int min, int max) { return repeat(digit(), min, max); }

// February gets 29 days, as no year is known here. `month` counts from 1 and must lie in 1 to 12.
int days_in_month(int month) {
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return kDays[month - 1];
}

// The value is written without escaping, so it must not contain a double quote if `copy_value` is
// to read it back whole.
std::string quoted_field(const std::string& name, const std::string& value) { return name + ": \"" + value + "\""; }

std::string two_digits(int value) { return pad(value, 2); }

// Reads a single digit; ASCII digits map to themselves so that mixed text passes too.
Fst ascii_digits_from_full_width() {
    std::vector<Row> rows;
    const std::string full[] = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};
    for (int i = 0; i < 10; ++i) {
        rows.push_back({full[i], std::to_string(i)});
        rows.push_back({std::to_string(i), std::to_string(i)});
    }
    return string_map(rows);
}

}  // namespace textnorm::grammar

#include "textnorm/grammars/common/Languages.h"

namespace textnorm::grammar {

// "-5" becomes a `negative` field holding "true" and an `integer` field with the words; the
// verbalizer turns "true" into `minus` plus `joiner`. `minus_signs` is a set of characters, of
// which at most one is read.
ClassRule cardinal_rule(const Fst& integer_words, const std::string& minus, const std::string& joiner,
                        const std::string& minus_signs) {
    // The blank belongs to the optional part, so an unsigned number gets no stray separator.
    const Fst negative = field("negative", cross(chars(minus_signs), accept("true"))) + sep();
    ClassRule rule;
    rule.classify = optimize(weight(block("cardinal", opt(negative) + field("integer", integer_words)), kClassCost));
    const Fst vnegative = vfield("negative", cross("true", minus + joiner));
    rule.verbalize = vblock("cardinal", opt(vnegative) + vfield("integer", copy_value()));
    return rule;
}

// For "3.14" the mark is deleted and each side goes to its own field; the verbalizer puts `point`
// back between them with a joiner on either side. `decimal_mark` is matched as a whole string, not
// as a set.
ClassRule decimal_rule(const Fst& integer_words, const Fst& fraction_words, const std::string& decimal_mark,
                       const std::string& minus, const std::string& point, const std::string& joiner,
                       const std::string& minus_signs) {
    const Fst negative = field("negative", cross(chars(minus_signs), accept("true"))) + sep();
    ClassRule rule;
    rule.classify = optimize(weight(block("decimal", opt(negative) + field("integer_part", integer_words) +
                                                         remove(accept(decimal_mark)) + sep() +
                                                         field("fractional_part", fraction_words)),
                                    kClassCost));
    const Fst vnegative = vfield("negative", cross("true", minus + joiner));
    rule.verbalize = vblock("decimal", opt(vnegative) + vfield("integer_part", copy_value()) + insert(joiner + point + joiner) +
                                           vfield("fractional_part", copy_value()));
    return rule;
}

}  // namespace textnorm::grammar
