/*
 * Turns an address-like span into spoken words by trying one shape after another, with the bare
 * domain last. `parse` picks the shape, the render functions cut the text at its separators,
 * `render_label` cuts a label into letter runs, digits and symbols, and `case_word` gives each
 * letter run its case. The `address` and `last` flags travel down this chain and decide that case.
 * The word sets hold lower-case keys, so text is lowered before a lookup.
 */
#include "textnorm/src/tn/en/electronic.h"

#include <array>
#include <vector>

#include "textnorm/src/text.h"
#include "textnorm/src/tn/en/digits.h"

namespace textnorm::tn::en::electronic {

namespace {

bool in(const WordSet& set, std::string_view word) { return set.find(word) != set.end(); }

std::string_view symbol_word(char c) {
    switch (c) {
        case '&': return "ampersand";
        case '+': return "plus";
        case '-': return "dash";
        case '_': return "underscore";
        case '~': return "tilde";
        default: return {};
    }
}

// Covers the word with the longest members of `words()` from the front, or gives nothing.
std::vector<std::string_view> split_compound(std::string_view word) {
    std::vector<std::string_view> pieces;
    std::size_t i = 0;
    while (i < word.size()) {
        std::size_t best = 0;
        // Longest first, with no way back: "programaccess" gives "program" and "access", while
        // taking "pro" first would strand "gramaccess". Lengths below 2 are not tried, so a single
        // leftover letter fails the whole split.
        for (std::size_t len = word.size() - i; len >= 2; --len) {
            if (in(words(), word.substr(i, len))) {
                best = len;
                break;
            }
        }
        if (best == 0) return {};
        pieces.push_back(word.substr(i, best));
        i += best;
    }
    // The pieces are views into `word`, so the caller must keep that text alive.
    return pieces;
}

}  // namespace

const WordSet& protocol_upper() {
    static const WordSet set = {"http", "https", "www", "ftp"};
    return set;
}

const WordSet& gtld() {
    static const WordSet set = {"com", "org", "net", "edu", "gov", "mil", "int", "info", "biz", "io"};
    return set;
}

const WordSet& cctld() {
    static const WordSet set = {"de", "fr", "it", "sm", "uk", "us", "ca", "au", "jp", "cn", "ru", "es",
                                "nl", "se", "no", "fi", "dk", "pl", "br", "in", "mx", "kr", "ch", "at",
                                "be", "pt", "gr", "ie", "cz", "hu", "ro", "tr", "za", "nz", "sg", "hk"};
    return set;
}

const WordSet& brand() {
    static const WordSet set = {"nvidia", "cuda", "dgx", "rtx", "basepod"};
    return set;
}

const WordSet& ext_upper() {
    static const WordSet set = {"html", "htm", "xml", "css", "json", "php", "asp", "sql"};
    return set;
}

const WordSet& words() {
    static const WordSet set = {"drive", "sim",   "early", "access",     "program",  "rtx",
                                "developer", "basepod", "cuda", "cv", "enterprise", "services",
                                "nvidia", "dgx",   "pro",   "help"};
    return set;
}

std::string_view digit_word(char c) { return tn::en::digit_word(c); }

std::string case_word(std::string_view word, bool address, bool last) {
    const std::string w = text::ascii_lower(word);
    // The top label is never split. One piece is no compound, so a plain member of `words()` falls
    // through to the rules below; "earlyaccess" gives "early access".
    if (address && !last) {
        const auto pieces = split_compound(w);
        if (pieces.size() >= 2) {
            std::string out;
            for (std::string_view piece : pieces)
                text::append_word(out, in(brand(), piece) ? text::ascii_upper(piece) : std::string(piece));
            return out;
        }
    }
    if (w == "jpg") return "jpeg";
    if (in(protocol_upper(), w)) return text::ascii_upper(w);
    if (address && in(brand(), w)) return text::ascii_upper(w);
    // In a bare domain a country code is raised only as the top label: "it.com" gives "it dot
    // com", "com.it" gives "com dot IT". In an address it is raised in either position.
    if (in(cctld(), w)) return !address && !last ? w : text::ascii_upper(w);
    // A top label outside these sets is put in capitals in an address and in lower case in a bare
    // domain: "ABC" against "abc".
    if (last) {
        if (in(gtld(), w)) return w;
        return address ? text::ascii_upper(w) : w;
    }
    return w;
}

std::string render_label(std::string_view label, bool address, bool last) {
    if (label.empty()) return {};
    // Only a label made of letters alone passes `last` on; letter runs inside a mixed label are
    // treated as inner ones.
    if (text::all_alpha(label)) return case_word(label, address, last);
    std::string out;
    std::size_t i = 0;
    while (i < label.size()) {
        if (text::is_alpha(label[i])) {
            const std::size_t start = i;
            while (i < label.size() && text::is_alpha(label[i])) ++i;
            text::append_word(out, case_word(label.substr(start, i - start), address, false));
            continue;
        }
        // Digits are spoken one at a time and characters without a word are dropped: "sim-42"
        // gives "sim dash four two".
        if (text::is_digit(label[i])) {
            text::append_word(out, digit_word(label[i]));
        } else if (const std::string_view w = symbol_word(label[i]); !w.empty()) {
            text::append_word(out, w);
        }
        ++i;
    }
    return out;
}

std::string render_remainder(std::string_view input, bool address) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        const char c = input[i];
        if (c != '.' && c != '/' && c != ':') continue;
        // An empty stretch between separators adds no piece, so "://" gives "colon slash slash".
        if (i > start) pieces.push_back(render_label(input.substr(start, i - start), address, false));
        pieces.emplace_back(c == '.' ? "dot" : c == '/' ? "slash" : "colon");
        start = i + 1;
    }
    if (start < input.size()) pieces.push_back(render_label(input.substr(start), address, false));
    // A known file ending is raised only as the last piece and right after a dot: "index.html"
    // gives "index dot HTML". `case_word` has already lowered it, hence this second pass.
    if (pieces.size() >= 2 && pieces[pieces.size() - 2] == "dot" &&
        in(ext_upper(), text::ascii_lower(pieces.back())))
        pieces.back() = text::ascii_upper(pieces.back());
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) out += ' ';
        out += pieces[i];
    }
    return out;
}

std::string render_domain_path(std::string_view input, bool address) {
    const std::size_t slash = input.find('/');
    const auto labels = text::split(input.substr(0, slash), '.');
    std::string out;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (i > 0) out += " dot ";
        out += render_label(labels[i], address, i + 1 == labels.size());
    }
    if (slash == std::string_view::npos) return out;
    return out + " slash " + render_remainder(input.substr(slash + 1), address);
}

// Needs two or more non-empty labels, a top label of two to four letters, and a letter in some
// earlier label. That last rule keeps "5.km" out, while "a5.km" passes. The path after a slash is
// not looked at.
bool is_bare_domain(std::string_view input) {
    const auto labels = text::split(input.substr(0, input.find('/')), '.');
    if (labels.size() < 2) return false;
    for (std::string_view label : labels)
        if (label.empty()) return false;
    const std::string_view top = labels.back();
    if (top.size() < 2 || top.size() > 4 || !text::all_alpha(top)) return false;
    for (std::size_t i = 0; i + 1 < labels.size(); ++i)
        for (char c : labels[i])
            if (text::is_alpha(c)) return true;
    return false;
}

std::optional<std::string> parse_email(std::string_view input) {
    const std::size_t at = input.find('@');
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view local = input.substr(0, at);
    const std::string_view domain = input.substr(at + 1);
    if (local.empty() || domain.empty() || domain.find('@') != std::string_view::npos) return std::nullopt;
    std::string out;
    bool first = true;
    for (std::string_view piece : text::split(local, '.')) {
        if (!first) out += " dot ";
        first = false;
        out += render_label(piece, true, false);
    }
    return out + " at " + render_domain_path(domain, true);
}

std::optional<std::string> parse_ipv4(std::string_view input) {
    const auto parts = text::split(input, '.');
    if (parts.size() != 4) return std::nullopt;
    for (std::string_view part : parts)
        if (part.size() > 3 || !text::all_digits(part)) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += " dot ";
        out += spell_digits(parts[i]);
    }
    return out;
}

// Reads letter-only parts, with blanks allowed around a slash: "Yes / No" gives "yes slash no". A
// dot or '@' leaves the span to the other shapes, and "and/or" in any case is refused.
std::optional<std::string> parse_slash_words(std::string_view input) {
    if (input.find('/') == std::string_view::npos || input.find('.') != std::string_view::npos ||
        input.find('@') != std::string_view::npos || (input.size() == 6 && text::starts_with_ci(input, "and/or")))
        return std::nullopt;
    const auto parts = text::split(input, '/');
    if (parts.size() < 2) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string_view part = text::trim(parts[i]);
        if (!text::all_alpha(part)) return std::nullopt;
        if (i > 0) out += " slash ";
        out += text::ascii_lower(part);
    }
    return out;
}

std::optional<std::string> parse(std::string_view input) {
    const std::string_view t = text::trim(input);
    if (t.empty() || !text::is_alnum(t.front()) || !(text::is_alnum(t.back()) || t.back() == '/'))
        return std::nullopt;
    // This has to run before the white-space test, which would turn "Yes / No" away.
    if (auto r = parse_slash_words(t)) return r;
    if (text::contains_white_space(t)) return std::nullopt;
    if (auto r = parse_ipv4(t)) return r;
    // With an '@' the e-mail result is final: a failure does not fall through to the URL shapes.
    if (t.find('@') != std::string_view::npos) return parse_email(t);
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kProtocols = {{
        {"https", "HTTPS"}, {"http", "HTTP"}, {"ftp", "FTP"}, {"file", "file"},
    }};
    for (const auto& [name, spoken] : kProtocols) {
        if (text::starts_with_ci(t, name) && t.size() > name.size() && t[name.size()] == ':')
            return std::string(spoken) + " " + render_remainder(t.substr(name.size()), true);
    }
    if (text::starts_with_ci(t, "www.")) return render_remainder(t, true);
    if (is_bare_domain(t)) return render_domain_path(t, false);
    return std::nullopt;
}

}  // namespace textnorm::tn::en::electronic
