/*
 * Runs the English rules in both directions, on a whole text or across a sentence. The whole-text
 * functions offer the trimmed text to one rule after another and return the first reading, or the
 * trimmed text itself when no rule answers. The sentence functions cut the text with pretokenize,
 * and span_search offers runs of tokens to a tagger, InverseTagger for spoken to written and
 * ForwardTagger for written to spoken. push_detokenized then puts tokens and answers back
 * together, using the separator each token carries.
 */
#include "textnorm/src/lib/driver.h"

#include "textnorm/src/custom_rules.h"
#include "textnorm/src/itn/en/cardinal.h"
#include "textnorm/src/itn/en/date.h"
#include "textnorm/src/itn/en/decimal.h"
#include "textnorm/src/itn/en/electronic.h"
#include "textnorm/src/itn/en/fraction.h"
#include "textnorm/src/itn/en/measure.h"
#include "textnorm/src/itn/en/money.h"
#include "textnorm/src/itn/en/ordinal.h"
#include "textnorm/src/itn/en/punctuation.h"
#include "textnorm/src/itn/en/telephone.h"
#include "textnorm/src/itn/en/time.h"
#include "textnorm/src/itn/en/whitelist.h"
#include "textnorm/src/itn/en/word.h"
#include "textnorm/src/text.h"
#include "textnorm/src/tn/en/date.h"
#include "textnorm/src/tn/en/decimal.h"
#include "textnorm/src/tn/en/electronic.h"
#include "textnorm/src/tn/en/fraction.h"
#include "textnorm/src/tn/en/math.h"
#include "textnorm/src/tn/en/measure.h"
#include "textnorm/src/tn/en/money.h"
#include "textnorm/src/tn/en/number_words.h"
#include "textnorm/src/tn/en/range.h"
#include "textnorm/src/tn/en/roman.h"
#include "textnorm/src/tn/en/rules.h"
#include "textnorm/src/tn/en/telephone.h"
#include "textnorm/src/tn/en/time.h"
#include "textnorm/src/tn/en/whitelist.h"

namespace textnorm::lib {

namespace {

namespace itn = textnorm::itn::en;
namespace tn = textnorm::tn::en;

constexpr std::string_view kBlank = " ";

// Length of the UTF-8 character that starts at s[i]; a stray byte counts as one character.
std::size_t char_length(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The tests go from the highest lead byte down, so 0xE2 fails the first two and gives 3. A
    // continuation byte without its lead falls through to 1.
    const std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // A character cut short by the end of the text takes only the bytes that are there, so callers
    // can step by this length without running past the end.
    return std::min(n, s.size() - i);
}

bool is_edge_punctuation(std::string_view c) {
    return c.size() == 1 && std::string_view("!\"(),.:;?[]`{}").find(c[0]) != std::string_view::npos;
}

// Full stop, comma, colon and semicolon are absent, so "3.50" and "10:30" stay one token, while
// "don't" is cut into don, ' and t.
bool is_inner_break(std::string_view c) {
    if (c.size() == 1) return std::string_view("!'()?[]{}").find(c[0]) != std::string_view::npos;
    return c == "\u00A7" || c == "\u2013";
}

// These are the marks after which push_detokenized puts a blank before a letter or digit.
bool ends_in_closing(std::string_view out) {
    if (out.ends_with("\u2013")) return true;
    return !out.empty() && std::string_view("!)?]}").find(out.back()) != std::string_view::npos;
}

// Six bytes that start with "second" are exactly that word, in either case.
bool is_lone_second(std::string_view span) {
    const std::string_view t = text::trim(span);
    return t.size() == 6 && text::starts_with_ci(t, "second");
}

std::size_t word_count(std::string_view span) {
    std::size_t n = 0;
    bool in_word = false;
    for (std::size_t i = 0; i < span.size();) {
        const std::size_t w = text::white_space_at(span, i);
        if (w > 0) {
            in_word = false;
            i += w;
        } else {
            // Counts at the first byte of a word only, so the further bytes of a multi-byte
            // character add nothing.
            n += !in_word;
            in_word = true;
            ++i;
        }
    }
    // A blank span counts as one word.
    return n == 0 ? 1 : n;
}

enum class Kind { plain, punctuation };

// The kind tells span_search whether the blanks around a written mark may be dropped.
struct Answer {
    std::string text;
    std::uint8_t priority;
    Kind kind = Kind::plain;
};

// The spoken-to-written rules of a sentence span, in their order. Per start position it remembers that
// an address there keeps ordinary words before it: the address itself starts at a later token.
class InverseTagger {
public:
    InverseTagger(bool aviation, bool keep_lone_second) : aviation_(aviation), keep_lone_second_(keep_lone_second) {}
    // Has to run before the first span of each start position: a flag left over from an earlier
    // start would keep the address rule from being asked at the address itself.
    void start_position() { address_later_ = false; }

    // The first rule that reads the span answers, so the order of the steps decides between rules
    // that can read the same words.
    std::optional<Answer> operator()(std::string_view span) {
        if (auto r = custom_rules::parse(span)) return Answer{std::move(*r), 110};
        // A fixed expression inside a longer span would hide every other reading of its words: only the
        // whole expression counts here.
        if (itn::whitelist::is_whole_spoken_form(span))
            if (auto r = itn::whitelist::parse(span)) return Answer{std::move(*r), 100};
        if (auto r = itn::punctuation::parse(span)) return Answer{std::move(*r), 98, Kind::punctuation};
        if (auto r = itn::money::parse(span)) return Answer{std::move(*r), 95};
        if (auto r = itn::measure::parse(span)) return Answer{std::move(*r), 90};
        // In aviation mode numbers are read here, ahead of dates and times, and the two cardinal
        // steps at the end are off.
        if (aviation_)
            if (auto r = itn::cardinal::parse_with_reading(span, itn::cardinal::words_to_number_aviation))
                return Answer{std::move(*r), 89};
        if (auto r = itn::date::parse(span)) return Answer{std::move(*r), 88};
        if (auto r = itn::time::parse(span)) return Answer{std::move(*r), 85};
        if (!address_later_)
            if (auto r = itn::electronic::read(span)) {
                // An address with words before it is left for a later start position, and shorter
                // spans from this start skip the rule. One with words after it is only passed
                // over, so that a shorter span can still end right at the address.
                if (r->keeps_leading_words) address_later_ = true;
                else if (!r->keeps_trailing_words) return Answer{std::move(r->text), 82};
            }
        if (auto r = itn::decimal::parse(span)) return Answer{std::move(*r), 80};
        if (auto r = itn::fraction::parse(span)) return Answer{std::move(*r), 78};
        const std::size_t words = word_count(span);
        // With the option on, a single "second" gets no ordinal reading, but "twenty second" still
        // reaches the rule.
        if (!(keep_lone_second_ && words == 1 && is_lone_second(span)))
            if (auto r = itn::ordinal::parse(span)) return Answer{std::move(*r), 75};
        if (!aviation_ && words <= 4)
            if (auto r = itn::cardinal::parse_with_reading(span, itn::cardinal::words_to_number))
                return Answer{std::move(*r), 70};
        // Longer spans only when all their words say one number: the short spans would cut it into wrong
        // numbers ("two hundred and fifty four" is no 250 followed by 4).
        if (!aviation_ && words > 4)
            if (auto r = itn::cardinal::parse_long(span)) return Answer{std::move(*r), 70};
        return std::nullopt;
    }

private:
    bool aviation_;
    bool keep_lone_second_;
    bool address_later_ = false;
};

// Keeps no state between spans; the empty start_position is there because span_search calls it on
// either tagger.
struct ForwardTagger {
    void start_position() {}
    std::optional<Answer> operator()(std::string_view span) const {
        auto r = tn_parse_span(span);
        if (!r) return std::nullopt;
        return Answer{std::move(r->first), r->second};
    }
};

// Compares the whole answer, so a blank is dropped only before an answer that is exactly one of
// these marks.
bool closes(std::string_view mark) {
    return mark == "." || mark == "," || mark == ";" || mark == ":" || mark == "!" || mark == "?" || mark == ")" ||
           mark == "]" || mark == "}" || mark == "...";
}
bool opens(std::string_view mark) { return mark == "(" || mark == "[" || mark == "{"; }

// The common loop of both sentence modes: at each position the longest span that a rule reads is replaced.
template <typename Tagger>
std::string span_search(const std::vector<Pretoken>& tokens, std::uint32_t max_span, Tagger tag) {
    const std::size_t n = tokens.size();
    // A limit of 0 is raised to 1, since otherwise no span would be tried and the text would pass
    // through unread.
    const std::size_t m = max_span == 0 ? 1 : max_span;
    std::string out;
    std::string span;
    bool glue_next = false;
    for (std::size_t h = 0; h < n;) {
        std::optional<Answer> best;
        std::size_t best_end = 0;
        tag.start_position();
        // e is one past the last token of the span. With five tokens, h at 1 and a limit of 3, it
        // takes the values 4, 3 and 2.
        for (std::size_t e = std::min(h + m, n); e > h; --e) {
            // The separator of the first token stays out of the span and is written separately
            // below, so a rule sees no leading blank and the answer need not carry one.
            span = tokens[h].text;
            for (std::size_t k = h + 1; k < e; ++k) {
                span += tokens[k].separator;
                span += tokens[k].text;
            }
            auto answer = tag(std::string_view(span));
            if (!answer) continue;
            const std::string_view trimmed = text::trim(answer->text);
            // A blank answer or one equal to the span counts as no reading. Otherwise a long span
            // that changes nothing would keep the shorter spans inside it from being tried.
            if (trimmed.empty() || answer->text == span) continue;
            if (!best || e > best_end || (e == best_end && answer->priority > best->priority)) {
                best = std::move(answer);
                best_end = e;
            }
            break;  // spans are tried longest first: no shorter span can win
        }
        // After an opening mark the next token loses its blank, whether or not a rule reads it.
        std::string_view separator = glue_next ? std::string_view() : tokens[h].separator;
        glue_next = false;
        if (best) {
            if (best->kind == Kind::punctuation && closes(best->text)) separator = {};
            push_detokenized(out, separator, best->text);
            glue_next = best->kind == Kind::punctuation && opens(best->text);
            // The search goes on behind the replaced tokens, so spans never overlap and an answer
            // is not read again.
            h = best_end;
        } else {
            push_detokenized(out, separator, tokens[h].text);
            ++h;
        }
    }
    return out;
}

}  // namespace

// Cuts each word into marks at its edges, marks inside it and the stretches between them.
// "(3.50)," becomes four tokens: the opening bracket, 3.50, the closing bracket and the comma.
std::vector<Pretoken> pretokenize(std::string_view input) {
    std::vector<Pretoken> tokens;
    bool first_word = true;
    for (std::string_view word : text::split_white_space(input)) {
        bool first_piece = true;
        auto emit = [&](std::string_view piece) {
            // Only the first piece of a word carries a blank, and the first word carries none. The
            // pieces of one word therefore join up again without gaps, and any run of white space
            // comes back as a single blank.
            tokens.push_back({std::string(piece), first_piece && !first_word ? kBlank : std::string_view()});
            first_piece = false;
        };
        // Cut the word into characters once.
        std::vector<std::string_view> chars;
        for (std::size_t i = 0; i < word.size();) {
            const std::size_t len = char_length(word, i);
            chars.push_back(word.substr(i, len));
            i += len;
        }
        std::size_t lead = 0, trail = chars.size();
        while (lead < chars.size() && is_edge_punctuation(chars[lead])) ++lead;
        // A word made of edge marks alone has no middle to search: "..." gives three tokens.
        if (lead == chars.size()) {
            for (std::string_view c : chars) emit(c);
        } else {
            while (trail > lead && is_edge_punctuation(chars[trail - 1])) --trail;
            for (std::size_t i = 0; i < lead; ++i) emit(chars[i]);
            // stretch_start and pos are byte offsets into word, while i counts characters; the two
            // differ once a multi-byte character has gone by. npos means that no stretch is open.
            std::size_t stretch_start = std::string_view::npos;
            std::size_t offset = 0;
            for (std::size_t i = 0; i < lead; ++i) offset += chars[i].size();
            std::size_t pos = offset;
            for (std::size_t i = lead; i < trail; ++i) {
                if (is_inner_break(chars[i])) {
                    // The open stretch goes out before the mark that ends it, which keeps the
                    // tokens in text order.
                    if (stretch_start != std::string_view::npos) emit(word.substr(stretch_start, pos - stretch_start));
                    stretch_start = std::string_view::npos;
                    emit(chars[i]);
                } else if (stretch_start == std::string_view::npos) {
                    stretch_start = pos;
                }
                pos += chars[i].size();
            }
            // A word that does not end in an inner mark still has its last stretch open here.
            if (stretch_start != std::string_view::npos) emit(word.substr(stretch_start, pos - stretch_start));
            for (std::size_t i = trail; i < chars.size(); ++i) emit(chars[i]);
        }
        first_word = false;
    }
    return tokens;
}

// A separator is written as given. Without one, a blank is still added between a closing mark and
// a letter or digit, so the tokens of "(a)b" come back as "(a) b".
void push_detokenized(std::string& out, std::string_view separator, std::string_view piece) {
    if (!separator.empty()) {
        out += separator;
    } else if (!piece.empty() && text::is_alnum(piece[0]) && ends_in_closing(out)) {
        out += ' ';
    }
    out += piece;
}

std::string normalize_inner(std::string_view input, bool keep_lone_second) {
    const std::string_view t = text::trim(input);
    using Rule = std::optional<std::string> (*)(std::string_view);
    // The first answer ends the run for the whole text. The full whitelist rule also matches
    // inside a text, so one that contains "doctor" returns from there, unless a custom rule
    // answered first, and its numbers are not read. The word and telephone rules take part here
    // but not in InverseTagger.
    static constexpr Rule kBefore[] = {&custom_rules::parse,   &itn::whitelist::parse, &itn::punctuation::parse,
                                       &itn::word::parse,      &itn::time::parse,      &itn::date::parse,
                                       &itn::money::parse,     &itn::measure::parse,   &itn::decimal::parse,
                                       &itn::telephone::parse, &itn::electronic::parse, &itn::fraction::parse};
    for (Rule rule : kBefore)
        if (auto r = rule(t)) return std::move(*r);
    // Ordinals stand outside the table because this step depends on the option.
    if (!(keep_lone_second && t.size() == 6 && text::starts_with_ci(t, "second")))
        if (auto r = itn::ordinal::parse(t)) return std::move(*r);
    if (auto r = itn::cardinal::parse_with_reading(t, itn::cardinal::words_to_number)) return std::move(*r);
    return std::string(t);
}

std::string normalize_sentence_inner(std::string_view input, std::uint32_t max_span_tokens, bool aviation,
                                     bool keep_lone_second) {
    const std::string_view t = text::trim(input);
    // White space alone gives an empty string.
    if (t.empty()) return {};
    return span_search(pretokenize(t), max_span_tokens, InverseTagger(aviation, keep_lone_second));
}

std::string tn_normalize(std::string_view input) {
    const std::string_view t = text::trim(input);
    using Rule = std::optional<std::string> (*)(std::string_view);
    // Where two rules can read the same text the earlier one wins, so moving an entry can change
    // results.
    static constexpr Rule kRules[] = {&tn::whitelist::parse, &tn::math::parse,     &tn::roman::parse,
                                      &tn::money::parse,     &tn::measure::parse,  &tn::date::parse,
                                      &tn::time::parse,      &tn::fraction::parse, &tn::electronic::parse,
                                      &tn::range::parse,     &tn::telephone::parse, &tn::ordinal::parse,
                                      &tn::decimal::parse,   &tn::cardinal::parse};
    for (Rule rule : kRules)
        if (auto r = rule(t)) return std::move(*r);
    return std::string(t);
}

std::optional<std::pair<std::string, std::uint8_t>> tn_parse_span(std::string_view span) {
    auto reading = tn::read_span(span);
    if (!reading) return std::nullopt;
    // The cast keeps eight bits, so a score has to lie between 0 and 255 to arrive unchanged as a
    // priority.
    return std::pair{std::move(reading->text), static_cast<std::uint8_t>(reading->score)};
}

std::string tn_normalize_sentence_with_max_span(std::string_view input, std::uint32_t max_span_tokens) {
    const std::string_view t = text::trim(input);
    if (t.empty()) return {};
    // This has to come before the cut into tokens: a backtick is an edge mark, so a pair of them
    // would become two tokens instead of one quotation mark.
    const std::string quoted = text::replace_all(t, "``", "\"");
    return span_search(pretokenize(quoted), max_span_tokens, ForwardTagger{});
}

}  // namespace textnorm::lib
