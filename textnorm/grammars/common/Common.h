#pragma once
// What every language's grammars share: the sentence around the recognised forms, the plain-word token,
// the number readers built group by group, and the post-processing that closes up punctuation.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "textnorm/grammars/builder/Grammar.h"

namespace textnorm::grammar {

// The grammars of one language as the generator writes them.
struct Language {
    std::string code;
    Fst classify;
    Fst verbalize;
    std::optional<Fst> post;
};

// One recognised class: the classifier side writes its block (`cardinal { integer: "…" }`), the
// verbalizer side reads that block and writes the spoken words.
struct ClassRule {
    Fst classify;
    Fst verbalize;
};

constexpr float kWordCost = 100;
constexpr float kClassCost = 1;
// Forms that carry words or marks around their number ("第3", "25元", "5月3日"). In text written without
// blanks the plain words next to them could take those marks at no extra cost, so these forms must cost
// less than the bare number inside them.
constexpr float kMarkedCost = 0.5;

Fst white_space();             // one Unicode White_Space character
Fst digit();                   // 0-9
Fst copy_value();              // a field value as written (no double quote)

// Sentences whose tokens are separated by white space (de, en, es, fr, hi): every token is a recognised
// form, with punctuation glued to it split off, or a plain word. `phrases` are runs of whole tokens read
// together, for forms whose reading depends on a neighbouring word; each writes its own tokens and reads
// the blanks inside it with `phrase_gap`.
Fst spaced_classifier(const std::vector<ClassRule>& rules, const std::vector<Fst>& phrases = {});
// Digits in blank-separated groups of three ("1 000", "1 000 000 000e") as one plain token, copied: where no
// class reads the whole, reading a part of it would say another number.
Fst copied_digit_groups();
// A recognised block in its token, with punctuation glued before and after it split off.
Fst spaced_form(const Fst& block);
// The same where punctuation must follow the block: a form that reads so only at the end of a clause.
Fst closed_form(const Fst& block);
// A plain word's token at its usual price.
Fst name_token(const Fst& word);
// The blanks between two tokens of a phrase, written as one.
Fst phrase_gap();
// Sentences written without blanks (ja, zh): recognised forms and the runs of text between them.
Fst unspaced_classifier(const std::vector<ClassRule>& rules, const Fst& name_char);
Fst verbalizer(const std::vector<ClassRule>& rules);
// Removes the blank before the closing marks given.
Fst close_up_punctuation(const std::string& closing);

// Number reading group by group, lowest group first in `sizes` (3,3,3 for thousands; 3,2,2 for the
// Indian scale). The words of each group come from `words`, which sees the group's place and neighbours.
struct Group {
    int value;              // the group's value
    int position;           // 0 for the lowest group
    bool leading;           // the first group written
    bool nonzero_above;     // some higher group is not zero
    bool next_above_nonzero;// the group right above is not zero
    int width;              // digits in this group
};
using GroupWords = std::function<std::string(const Group&)>;
// Digit strings without a leading zero (and "0" itself when `zero` is given), plain or with `separator`
// between groups of `sizes`, to their words.
Fst read_number(const std::vector<int>& sizes, const GroupWords& words, const std::optional<std::string>& zero);
// The same for readings where a digit's words depend only on the digit and on which digits of the
// number are zero (kanji numerals): `words(nonzero, index, digit)`, index 0 the first written digit.
using DigitWords = std::function<std::string(const std::vector<bool>& nonzero, int index, int digit)>;
Fst read_by_digits(int max_digits, const DigitWords& words, const std::string& zero);
// A plain digit string, or one with `separator` between groups of three (the first group one to three
// digits), to the plain digit string.
Fst ungroup(const Fst& separator, int max_digits);
// Only the forms with at least one `separator`.
Fst grouped_digits(const Fst& separator, int max_digits);
// Digits to words one by one, `joiner` between them.
Fst spell_digits(const std::vector<std::string>& words, const std::string& joiner);
// The digit strings of 1 to `max_digits` digits (no other restriction).
Fst digit_string(int min, int max);
// The days a month may have (February 29).
int days_in_month(int month);
// A field as the classifier writes it: name: "value".
std::string quoted_field(const std::string& name, const std::string& value);
// 0 to 99 with a leading zero below ten.
std::string two_digits(int value);
// Full-width digits to ASCII ones.
Fst ascii_digits_from_full_width();

}  // namespace textnorm::grammar
