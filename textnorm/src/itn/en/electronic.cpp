/*
 * Joins spoken e-mail and web addresses into written ones. read tries an e-mail address first,
 * then a spelled protocol, then a spelled www, and last a bare domain; these all end in
 * build_domain, which glues words together until one cannot belong to an address. Words around the
 * address are kept as typed, and the flags in Address tell the caller that they are there.
 * Positions are found in lower-cased text and cut from the typed text, which Text keeps in line.
 */
#include "textnorm/src/itn/en/electronic.h"

#include <array>
#include <vector>

#include "textnorm/src/itn/en/cardinal.h"
#include "textnorm/src/itn/en/words.h"
#include "textnorm/src/text.h"

namespace textnorm::itn::en::electronic {

namespace {

using Words = std::vector<std::string_view>;

// The written domain; `stopped` tells whether words that are no part of an address follow it as typed.
std::string build_domain(std::string_view input, bool& stopped);

// These words end a domain and, in front of an e-mail address, mark where the ordinary sentence
// stops. Compared in lower case.
constexpr std::array<std::string_view, 36> kStopWords = {
    "or",   "an",   "is",   "in",   "on",   "at",    "to",    "of",    "by",    "as",     "and",    "the",
    "for",  "but",  "not",  "are",  "was",  "has",   "had",   "did",   "may",   "can",    "with",   "from",
    "this", "that", "were", "been", "have", "does",  "will",  "would", "could", "might",  "shall",  "should"};

struct Opening {
    std::string_view spoken;
    std::string_view written;
};
constexpr std::array<Opening, 4> kProtocols = {{{"h t t p s colon slash slash ", "https://"},
                                                {"h t t p colon slash slash ", "http://"},
                                                {"https colon slash slash ", "https://"},
                                                {"http colon slash slash ", "http://"}}};
constexpr std::array<std::string_view, 3> kWww = {"w w w dot ", "w w w. ", "w w w . "};

// A single letter is never a stop word, so a spelled "a" can be part of an address.
bool is_stop_word(std::string_view lower) {
    if (lower.size() < 2) return false;
    for (std::string_view s : kStopWords)
        if (s == lower) return true;
    return false;
}

// Only one-digit words count; ten and above give none. The letter o is left out too: local_part
// turns it into 0 itself, while a domain keeps it as a letter.
std::optional<char> number_word_digit(std::string_view lower) {
    if (lower == "oh" || lower == "zero") return '0';
    const auto v = cardinal::ones_value(lower);
    if (v && *v >= 1 && *v <= 9) return static_cast<char>('0' + *v);
    return std::nullopt;
}

// Words are joined without blanks and symbol words become their characters: john dot smith one two
// gives john.smith12.
std::string local_part(const Words& words) {
    std::string out;
    bool dotted = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string w(words[i]);
        const std::string lw = text::lower(w);
        if (lw == "dot") {
            // With nothing before it, "dot" cannot separate two parts, so it stays as a typed
            // word.
            out += i == 0 ? w + " " : std::string(".");
            continue;
        }
        std::optional<char> symbol;
        if (lw == "o") symbol = '0';
        else if (const auto d = number_word_digit(lw)) symbol = d;
        else if (lw == "dash" || lw == "hyphen") symbol = '-';
        else if (lw == "underscore") symbol = '_';
        if (symbol) {
            if (dotted && text::is_digit(*symbol)) out += ' ';
            out += *symbol;
            dotted = false;
            continue;
        }
        if (dotted) out += ' ';
        out += w;
        // Set after a word typed with its own dot; a following word or digit is then set apart by
        // a blank, while a dash or underscore still attaches directly.
        dotted = w.size() >= 2 && w.find('.') != std::string::npos;
    }
    return out;
}

// Cuts the typed text at a position found in the lower-cased one; both line up for all but a few
// letters outside ASCII, and those are matched without regard to case by the lower-cased text itself.
struct Text {
    // typed must stay declared before lowered, which is built from it. If lower-casing changes the
    // length, typed_view falls back to the lower-cased text: capitals are lost, but positions stay
    // valid. typed_view may then point into this object's own string, so a Text must not be copied
    // or moved.
    explicit Text(std::string_view input) : typed(text::trim(input)), lowered(text::lower(typed)) {
        if (lowered.size() != typed.size()) typed_view = lowered;
        else typed_view = typed;
    }
    std::string_view typed;
    std::string lowered;
    std::string_view typed_view;
};

std::optional<Address> email(const Text& t) {
    const std::string_view l = t.lowered;
    std::size_t at = std::string_view::npos;
    // Takes the last " at " that still has a " dot " behind it, with at least one word between
    // them. An earlier "at" stays among the words in front.
    for (std::size_t p = l.find(" at "); p != std::string_view::npos; p = l.find(" at ", p + 1))
        if (l.find(" dot ", p + 4) != std::string_view::npos) at = p;
    if (at == std::string_view::npos) return std::nullopt;
    const Words before = text::split_white_space(t.typed_view.substr(0, at));
    std::size_t start = 0;
    // The address starts after the last stop word: in send it to john dot smith, start is 3, and
    // "send it to " is kept in front.
    for (std::size_t i = 0; i < before.size(); ++i)
        if (is_stop_word(text::lower(before[i]))) start = i + 1;
    // A stop word right before "at" leaves no name, as in we are at example dot com, so this is no
    // e-mail address.
    if (start == before.size()) return std::nullopt;
    Address address;
    if (start > 0) {
        address.text = cardinal::join(std::span(before).first(start)) + " ";
        address.keeps_leading_words = true;
    }
    address.text += local_part(Words(before.begin() + static_cast<std::ptrdiff_t>(start), before.end()));
    address.text += "@";
    address.text += build_domain(t.typed_view.substr(at + 4), address.keeps_trailing_words);
    return address;
}

}  // namespace

namespace {

// Connector words become characters and other words are glued together, so my site dot com gives
// mysite.com. The stop-word test comes first, before a word can be taken as letters.
std::string build_domain(std::string_view input, bool& stopped) {
    stopped = false;
    const Words words = text::split_white_space(input);
    std::string out;
    // Copies the words from here on as typed, but with single blanks between them, and reports
    // them through stopped.
    auto rest_unchanged = [&](std::size_t from) {
        stopped = true;
        if (!out.empty()) out += ' ';
        out += cardinal::join(std::span(words).subspan(from));
    };
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view w = words[i];
        const std::string lw = text::lower(w);
        if (is_stop_word(lw)) {
            rest_unchanged(i);
            break;
        }
        if (lw == "dot") out += '.';
        else if (lw == "dash" || lw == "hyphen") out += '-';
        else if (lw == "slash") out += '/';
        else if (lw == "colon") out += ':';
        else if (const auto d = number_word_digit(lw)) out += *d;
        else if (w.size() == 1 && text::is_alnum(w[0])) {
            // A lone letter before a longer word is its first part: g mail gives gmail. The next
            // word is consumed here without the stop-word and digit tests, so x one gives xone.
            // Connector words are excepted, or the dot after a spelled letter would be lost.
            if (text::is_alpha(w[0]) && i + 1 < words.size()) {
                const std::string_view next = words[i + 1];
                const std::string ln = text::lower(next);
                if (next.size() >= 2 && text::all_alpha(next) && ln != "dot" && ln != "dash" && ln != "slash" &&
                    ln != "colon" && ln != "hyphen") {
                    out += text::to_lower(w[0]);
                    out += next;
                    ++i;
                    continue;
                }
            }
            // Spelled letters keep their typed case: A B C dot com gives ABC.com.
            out += w[0];
        } else if (text::all_alpha(w)) {
            out += w;
        } else {
            rest_unchanged(i);
            break;
        }
    }
    return out;
}

Address with_domain(std::string text, std::string_view spoken_domain) {
    Address address{std::move(text)};
    address.text += build_domain(spoken_domain, address.keeps_trailing_words);
    return address;
}

}  // namespace

// The result may end in ordinary words kept as typed, and the flag for that is dropped here; read
// reports it.
std::string parse_domain_part_with_case(std::string_view input) {
    bool stopped;
    return build_domain(input, stopped);
}

std::optional<Address> read(std::string_view input) {
    {
        // Every form needs " dot " or a spelled opening; most spans hold neither.
        const words::Lowered quick(text::trim(input));
        const std::string_view l = quick.view();
        // A new opening that starts with a letter other than h or w has to be added here as well,
        // or it is refused before the tables are searched.
        if (l.find(" dot ") == std::string_view::npos && !l.starts_with("h") && !l.starts_with("w"))
            return std::nullopt;
    }
    const Text t(input);
    const std::string_view l = t.lowered;
    if (l.find(" at ") != std::string_view::npos)
        if (auto address = email(t)) return address;
    for (const Opening& o : kProtocols)
        if (l.starts_with(o.spoken))
            return with_domain(std::string(o.written), t.typed_view.substr(o.spoken.size()));
    for (std::string_view w : kWww)
        if (l.starts_with(w)) return with_domain("www.", t.typed_view.substr(w.size()));
    if (l.find(" dot ") != std::string_view::npos) {
        Address domain = with_domain("", t.typed_view);
        // The domain may have ended before its first dot was reached; without a dot in the result
        // there is no address.
        if (domain.text.find('.') != std::string::npos) return domain;
    }
    return std::nullopt;
}

std::optional<std::string> parse(std::string_view text) {
    auto address = read(text);
    if (!address) return std::nullopt;
    return std::move(address->text);
}

}  // namespace textnorm::itn::en::electronic
