/*
 * Turns English number words into integers or digit text. Words are lower-cased and split, then
 * read as a row of digits ("one two three" is 123), by adding and multiplying ("two hundred five"
 * is 205), or, for aviation, by writing spoken groups side by side. read_words chooses between the
 * first two and is called back for what follows "nineteen hundred". parse_with_reading puts sign
 * handling and printing around a reader its caller picks, while parse_long first checks that the
 * words form one number. An unknown word or a computed value beyond the signed 128-bit range gives
 * no value.
 */
#include "textnorm/src/itn/en/cardinal.h"

#include <array>
#include <limits>

#include "textnorm/src/itn/en/words.h"
#include "textnorm/src/text.h"

namespace textnorm::itn::en::cardinal {

namespace {

// The index is the value, so the order must not change.
constexpr std::array<std::string_view, 20> kOnes = {
    "zero",    "one",     "two",     "three",     "four",     "five",     "six",
    "seven",   "eight",   "nine",    "ten",       "eleven",   "twelve",   "thirteen",
    "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
constexpr std::array<std::string_view, 8> kTens = {"twenty", "thirty",  "forty",  "fifty",
                                                   "sixty",  "seventy", "eighty", "ninety"};

struct ScaleWord {
    std::string_view word;
    int exponent;
};
// "hundred" is listed so that scale_value knows it, but the readers below treat it apart: it
// multiplies the current group instead of closing it.
constexpr std::array<ScaleWord, 10> kScales = {{{"hundred", 2},
                                                {"thousand", 3},
                                                {"lakh", 5},
                                                {"million", 6},
                                                {"crore", 7},
                                                {"billion", 9},
                                                {"trillion", 12},
                                                {"quadrillion", 15},
                                                {"quintillion", 18},
                                                {"sextillion", 21}}};

constexpr i128 kMax = static_cast<i128>(~static_cast<int128::u128>(0) >> 1);

i128 power_of_ten(int exponent) {
    i128 v = 1;
    for (int i = 0; i < exponent; ++i) v *= 10;
    return v;
}

// The word list both readers start from: lower-cased, split on white space, "a" and "and" dropped.
struct WordList {
    // The words are views that may point into `lowered`, so they are to be used only while this
    // list lives.
    explicit WordList(std::string_view text) : lowered(text) {
        for (std::string_view w : text::split_white_space(lowered.view()))
            if (w != "a" && w != "and") words.push_back(w);
    }
    words::Lowered lowered;
    std::vector<std::string_view> words;
};

// The bound is checked while the value is still unsigned, so the cast cannot turn a large number
// negative.
std::optional<i128> read_digit_string(std::string_view digits) {
    const auto value = int128::parse_u128(digits);
    if (!value || *value > static_cast<int128::u128>(kMax)) return std::nullopt;
    return static_cast<i128>(*value);
}

// The digits of a list made only of digit words, or none when a word is no digit word.
std::optional<std::string> digit_string(std::span<const std::string_view> words) {
    std::string digits;
    for (std::string_view w : words) {
        const auto d = single_digit_char(w);
        if (!d) return std::nullopt;
        digits += *d;
    }
    return digits;
}

std::optional<i128> read_words(std::span<const std::string_view> words) {
    if (words.empty()) return std::nullopt;
    // A lone word skips the digit reading, so "oh" or "o" by itself is no number, although "oh
    // five" reads as 5.
    if (words.size() == 1) return grammatical_words_to_number(words);
    if (const auto digits = digit_string(words)) return read_digit_string(*digits);
    return grammatical_words_to_number(words);
}

}  // namespace

// Compares exactly, as the other word lookups do: callers pass lower-case words.
std::optional<int> ones_value(std::string_view word) {
    for (std::size_t i = 0; i < kOnes.size(); ++i)
        if (kOnes[i] == word) return static_cast<int>(i);
    return std::nullopt;
}

std::optional<int> tens_value(std::string_view word) {
    for (std::size_t i = 0; i < kTens.size(); ++i)
        if (kTens[i] == word) return static_cast<int>(20 + 10 * i);
    return std::nullopt;
}

std::optional<i128> scale_value(std::string_view word) {
    for (const ScaleWord& s : kScales)
        if (s.word == word) return power_of_ten(s.exponent);
    return std::nullopt;
}

std::optional<char> single_digit_char(std::string_view word) {
    if (word == "oh" || word == "o") return '0';
    const auto v = ones_value(word);
    if (v && *v <= 9) return static_cast<char>('0' + *v);
    return std::nullopt;
}

bool is_number_word(std::string_view w) {
    return ones_value(w) || tens_value(w) || scale_value(w) || w == "oh" || w == "o";
}

std::optional<i128> grammatical_words_to_number(std::span<const std::string_view> words) {
    // "Nineteen hundred" style: eleven to nineteen, or a tens word, before "hundred". The rest is
    // read on its own, so it may be digit words: "nineteen hundred oh five" is 1900 + 5, though
    // the loop below knows no "oh". Smaller multipliers go to the loop, which lets "two hundred
    // thousand" become 200000. The recursion ends because each round drops two words.
    if (words.size() >= 2 && words[1] == "hundred") {
        std::optional<int> x;
        if (const auto o = ones_value(words[0]); o && *o >= 11) x = o;
        else x = tens_value(words[0]);
        if (x) {
            if (words.size() == 2) return static_cast<i128>(*x) * 100;
            if (const auto v = read_words(words.subspan(2))) {
                i128 sum;
                if (!__builtin_add_overflow(static_cast<i128>(*x) * 100, *v, &sum)) return sum;
            }
        }
    }
    // Overflow leaves the signed range: no reading, as for any other words that are no number.
    i128 total = 0, group = 0;
    bool seen = false;
    // `group` collects the part below the next scale word and `total` the parts already scaled.
    // "two hundred five thousand six" takes group through 2, 200 and 205, moves 205000 to total,
    // then ends with group 6: 205006. The order of words is not checked here, so "twenty thirty"
    // adds up to 50; parse_long screens for that beforehand.
    for (std::string_view w : words) {
        if (const auto o = ones_value(w)) {
            if (__builtin_add_overflow(group, *o, &group)) return std::nullopt;
        } else if (const auto t = tens_value(w)) {
            if (__builtin_add_overflow(group, *t, &group)) return std::nullopt;
        } else if (w == "hundred") {
            // With no multiplier before it, a scale word counts once: "hundred" alone is 100. The
            // same holds for the larger scales below.
            if (__builtin_mul_overflow(group > 1 ? group : 1, 100, &group)) return std::nullopt;
        } else if (const auto s = scale_value(w)) {
            i128 product;
            if (__builtin_mul_overflow(group > 1 ? group : 1, *s, &product) ||
                __builtin_add_overflow(total, product, &total))
                return std::nullopt;
            group = 0;
        } else {
            return std::nullopt;
        }
        seen = true;
    }
    // Only an empty list gets here unseen; it is no number rather than 0.
    if (!seen) return std::nullopt;
    i128 sum;
    if (__builtin_add_overflow(total, group, &sum)) return std::nullopt;
    return sum;
}

std::optional<i128> words_to_number(std::string_view text) {
    const WordList list(text);
    return read_words(list.words);
}

std::optional<i128> words_to_number_aviation(std::string_view text) {
    const WordList list(text);
    const auto& words = list.words;
    if (words.empty()) return std::nullopt;
    // Two or more digit words are a plain row, and this is the only place here where "oh" counts:
    // "seven oh seven" is 707.
    if (words.size() >= 2)
        if (const auto digits = digit_string(words)) return read_digit_string(*digits);
    // One scale word anywhere means the number is spoken in full, so nothing is written side by
    // side.
    for (std::string_view w : words)
        if (scale_value(w)) return grammatical_words_to_number(words);
    std::string groups;
    std::size_t count = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (const auto t = tens_value(words[i])) {
            int value = *t;
            if (i + 1 < words.size())
                if (const auto o = ones_value(words[i + 1]); o && *o >= 1 && *o <= 9) {
                    value += *o;
                    ++i;
                }
            groups += std::to_string(value);
        } else if (const auto o = ones_value(words[i])) {
            groups += std::to_string(*o);
        } else {
            return grammatical_words_to_number(words);
        }
        ++count;
    }
    // A single group has nothing to join, so the ordinary reading decides.
    if (count >= 2) return read_digit_string(groups);
    return grammatical_words_to_number(words);
}

std::optional<std::string> parse_with_reading(std::string_view input, Reader reader) {
    const std::string_view trimmed = text::trim(input);
    const words::Lowered lowered(trimmed);
    const std::string_view l = lowered.view();
    // These two come back as written, capitals included: "Zero" stays "Zero" and "Twelve" stays
    // "Twelve", but "twelve" goes on to the reader.
    if (l == "zero") return std::string(trimmed);
    if (l == "twelve" && !trimmed.empty() && text::is_upper(trimmed[0])) return std::string(trimmed);
    bool negative = false;
    std::string_view rest = l;
    if (l.starts_with("minus ")) {
        negative = true;
        rest = l.substr(6);
    } else if (l.size() > 8 && l.starts_with("negative ")) {
        negative = true;
        rest = l.substr(9);
    }
    // Every word the readers keep is a number word: the last one decides for most spans.
    const std::string_view last = last_word(rest);
    // The words "a" and "and" pass because WordList drops them, so they don't show whether a
    // number came before.
    if (!is_number_word(last) && last != "a" && last != "and") return std::nullopt;
    const auto value = reader(rest);
    if (!value) return std::nullopt;
    return (negative ? "-" : "") + int128::to_string(*value);
}

namespace {

// Whether the words (lower case, "a" and "and" kept) say one number the way it is said in full: groups below
// a thousand, each made of an optional "N hundred" and a rest below a hundred, with scale words of falling
// size between them ("and" only after "hundred" or a scale word, "a" only before the first of them). Words
// of two numbers ("twenty thirty", "one hundred two hundred") are not one.
bool says_one_number(std::span<const std::string_view> words) {
    // The cursor shared by both lambdas. below_hundred moves it only past words it accepts, so
    // after a failure the same word can still be tried as a scale word.
    std::size_t i = 0;
    const auto at = [&](std::string_view w) { return i < words.size() && words[i] == w; };
    // The words below a hundred at i (one to ninety nine), or none.
    const auto below_hundred = [&]() -> std::optional<int> {
        if (i >= words.size()) return std::nullopt;
        if (const auto t = tens_value(words[i])) {
            ++i;
            if (i < words.size())
                if (const auto o = ones_value(words[i]); o && *o >= 1 && *o <= 9) {
                    ++i;
                    return *t + *o;
                }
            return *t;
        }
        if (const auto o = ones_value(words[i]); o && *o >= 1) {
            ++i;
            return *o;
        }
        return std::nullopt;
    };
    // Starts above every exponent, so the first scale word may be of any size.
    int previous_exponent = std::numeric_limits<int>::max();
    for (bool first = true;; first = false) {
        std::optional<int> multiplier;
        if (first && at("a")) {
            ++i;
            // "a" stands for one only directly before a scale word: "a hundred" passes, "a five"
            // does not.
            if (i == words.size() || !scale_value(words[i])) return false;
            multiplier = 1;
        } else {
            multiplier = below_hundred();
        }
        if (!multiplier) return false;
        if (at("hundred")) {
            // "nineteen hundred" and "twenty five hundred" only say a whole number of hundreds and its rest.
            if (*multiplier > 9 && !first) return false;
            ++i;
            if (at("and")) {
                ++i;
                if (!below_hundred()) return false;
            } else {
                // The result is ignored because the rest is optional: in "two hundred thousand"
                // nothing is taken and "thousand" is tried next.
                below_hundred();
            }
            if (*multiplier > 9) return i == words.size();
        }
        if (i == words.size()) return true;
        int exponent = 0;
        for (const ScaleWord& sw : kScales)
            if (sw.word == words[i] && sw.exponent > 2) exponent = sw.exponent;
        // Zero means the word is no scale above "hundred", which is how "twenty thirty" fails at
        // "thirty". The comparison rejects equal or rising scales, as in "two thousand three
        // million".
        if (exponent == 0 || exponent >= previous_exponent) return false;
        previous_exponent = exponent;
        ++i;
        if (i == words.size()) return true;
        if (at("and")) {
            ++i;
            if (i == words.size()) return false;
        }
    }
}

}  // namespace

std::optional<std::string> parse_long(std::string_view input) {
    const words::Lowered lowered(text::trim(input));
    std::vector<std::string_view> words;
    for (std::string_view w : text::split_white_space(lowered.view())) words.push_back(w);
    if (words.empty()) return std::nullopt;
    // Digit words are returned as text, so leading zeros stay and no 128-bit limit applies: "oh oh
    // seven" gives "007".
    if (const auto digits = digit_string(words)) return digits;
    std::span<const std::string_view> rest(words);
    const bool negative = rest.front() == "minus" || rest.front() == "negative";
    if (negative) rest = rest.subspan(1);
    if (rest.empty() || !says_one_number(rest)) return std::nullopt;
    // Dropped only now: says_one_number needs "a" and "and" to judge the phrase, but
    // grammatical_words_to_number rejects them as unknown words.
    std::vector<std::string_view> kept;
    for (std::string_view w : rest)
        if (w != "a" && w != "and") kept.push_back(w);
    const auto value = grammatical_words_to_number(kept);
    if (!value) return std::nullopt;
    return (negative ? "-" : "") + int128::to_string(*value);
}

std::optional<std::int64_t> read_i64(std::string_view text) {
    const auto v = words_to_number(text);
    // Compared in 128 bits before narrowing: "ten quintillion" is a valid reading but too large
    // for 64 bits, so it gives no value.
    if (!v || *v > std::numeric_limits<std::int64_t>::max() || *v < std::numeric_limits<std::int64_t>::min())
        return std::nullopt;
    return static_cast<std::int64_t>(*v);
}

std::string_view first_word(std::string_view t) {
    // Blank text leaves both positions at the end and yields an empty word.
    std::size_t start = 0;
    while (start < t.size() && text::white_space_at(t, start) > 0) start += text::white_space_at(t, start);
    std::size_t end = start;
    while (end < t.size() && text::white_space_at(t, end) == 0) ++end;
    return t.substr(start, end - start);
}

std::string_view last_word(std::string_view t) {
    // Without this, a trailing blank would be the last white space found and the word after it
    // would be empty.
    t = text::trim_end(t);
    const auto [blank, size] = text::last_white_space(t);
    return blank == std::string_view::npos ? text::trim(t) : t.substr(blank + size);
}

std::string join(std::span<const std::string_view> words) {
    std::string out;
    for (std::string_view w : words) text::append_word(out, w);
    return out;
}

}  // namespace textnorm::itn::en::cardinal
