#include "textnorm/src/fst/driver.h"

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <optional>

#include "textnorm/src/fst/engine/utf8.h"
#include "textnorm/src/text.h"

namespace textnorm::fst::driver {

bool Val::operator==(const Val& other) const {
    return kind == other.kind && str == other.str && fields == other.fields;
}

namespace {

std::u32string decode(std::string_view s) {
    std::u32string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t n = utf8::valid_at(s, i);
        if (n == 0) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
        char32_t c = n == 1 ? b(0) : n == 2 ? b(0) & 0x1F : n == 3 ? b(0) & 0x0F : b(0) & 0x07;
        for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (b(k) & 0x3F);
        out.push_back(c);
        i += n;
    }
    return out;
}

bool is_name_char(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_space(char32_t c) {
    std::string s;
    utf8::append(s, c);
    return text::white_space_at(s, 0) != 0;
}

std::string collapse_blanks(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out += c;
    }
    return out;
}

}  // namespace

TagParser::TagParser(std::string_view text) : chars(decode(text)) {}

void TagParser::skip_space() {
    while (pos < chars.size() && is_space(chars[pos])) ++pos;
}

std::vector<Field> TagParser::fields() {
    std::vector<Field> out;
    for (;;) {
        skip_space();
        if (pos >= chars.size() || at(U'}')) return out;
        std::string name;
        while (pos < chars.size() && is_name_char(chars[pos])) name += static_cast<char>(chars[pos++]);
        if (name.empty()) return out;
        skip_space();
        if (name == "preserve_order") {
            if (at(U':')) ++pos;
            skip_space();
            while (pos < chars.size() && chars[pos] < 0x80 && std::isalpha(static_cast<int>(chars[pos]))) ++pos;
            out.push_back({std::move(name), Val::preserve_order()});
            continue;
        }
        if (at(U':')) {
            ++pos;
            skip_space();
            if (at(U'"')) ++pos;
            std::string value;
            while (pos < chars.size()) {
                if (chars[pos] == U'"' && (pos + 1 == chars.size() || chars[pos + 1] == U' ')) {
                    ++pos;
                    break;
                }
                utf8::append(value, chars[pos++]);
            }
            out.push_back({std::move(name), Val::of_str(std::move(value))});
            continue;
        }
        if (at(U'{')) ++pos;
        std::vector<Field> nested = fields();
        skip_space();
        if (at(U'}')) ++pos;
        out.push_back({std::move(name), Val::of_fields(std::move(nested))});
    }
}

std::vector<std::vector<Field>> perms(const std::vector<Field>& list) {
    if (list.size() < 2) return {list};
    std::vector<std::vector<Field>> out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::vector<Field> rest;
        rest.reserve(list.size() - 1);
        for (std::size_t k = 0; k < list.size(); ++k)
            if (k != i) rest.push_back(list[k]);
        for (auto& ordering : perms(rest)) {
            ordering.insert(ordering.begin(), list[i]);
            out.push_back(std::move(ordering));
        }
    }
    return out;
}

std::vector<std::string> permute(const std::vector<Field>& fields) {
    const bool keep = std::any_of(fields.begin(), fields.end(), [](const Field& f) { return f.name == "preserve_order"; });
    const std::vector<std::vector<Field>> orderings = keep ? std::vector<std::vector<Field>>{fields} : perms(fields);
    std::vector<std::string> out;
    for (const auto& ordering : orderings) {
        std::vector<std::string> prefixes{""};
        for (const Field& field : ordering) {
            std::vector<std::string> next;
            switch (field.value.kind) {
                case Val::Kind::Str:
                    for (auto& p : prefixes) next.push_back(p + field.name + ": \"" + field.value.str + "\" ");
                    break;
                case Val::Kind::PreserveOrder:
                    for (auto& p : prefixes) next.push_back(p + field.name + ": true ");
                    break;
                case Val::Kind::Fields: {
                    const auto nested = permute(field.value.fields);
                    for (auto& p : prefixes)
                        for (const auto& n : nested) next.push_back(p + " " + field.name + " { " + n + " } ");
                    break;
                }
            }
            prefixes = std::move(next);
        }
        for (auto& p : prefixes) out.push_back(std::move(p));
    }
    return out;
}

std::string post_process_punct(std::string_view input_text, std::string_view normalized) {
    std::string input(input_text);
    if (input.find("``") != std::string::npos && normalized.find("``") == std::string_view::npos)
        input = text::replace_all(input, "``", "\"");
    const std::u32string in = decode(input);
    std::vector<std::string> out;
    for (char32_t c : decode(normalized)) {
        std::string s;
        utf8::append(s, c);
        out.push_back(std::move(s));
    }
    std::array<char, 32> marks{};
    std::size_t count = 0;
    for (char c = 0x21; c <= 0x7E; ++c)
        if (std::ispunct(static_cast<unsigned char>(c))) marks[count++] = c;
    for (char p : marks) {
        const char32_t pc = static_cast<unsigned char>(p);
        if (std::find(in.begin(), in.end(), pc) == in.end()) continue;
        const std::string ps(1, p);
        const bool equal = std::count(in.begin(), in.end(), pc) == std::count(out.begin(), out.end(), ps);
        std::size_t i = 0, o = 0;
        for (;;) {
            const auto next_in = std::find(in.begin() + std::min(i, in.size()), in.end(), pc);
            if (next_in == in.end()) break;
            const auto next_out = std::find(out.begin() + std::min(o, out.size()), out.end(), ps);
            if (next_out == out.end()) break;
            o = static_cast<std::size_t>(next_out - out.begin());
            i = static_cast<std::size_t>(next_in - in.begin());
            const auto same = [&](std::size_t oi, std::size_t ii) {
                std::string c;
                utf8::append(c, in[ii]);
                return out[oi] == c;
            };
            const bool before = i > 0 && o > 0 && same(o - 1, i - 1);
            const bool after = i + 1 < in.size() && o + 1 < out.size() && same(o + 1, i + 1);
            if (!equal && !before && !after) {
                ++i;
                continue;
            }
            // A blank of the output is taken away only where the input has no white space at all: a line
            // break after a full stop still parts the sentences.
            if (i > 0 && o > 0) {
                if (out[o - 1] == " " && !is_space(in[i - 1])) {
                    out[o - 1].clear();
                } else if (out[o - 1] != " " && in[i - 1] == U' ') {
                    out[o - 1] += ' ';
                }
            }
            if (i + 1 < in.size() && o + 1 < out.size()) {
                if (out[o + 1] == " " && !is_space(in[i + 1])) {
                    out[o + 1].clear();
                } else if (out[o + 1] != " " && in[i + 1] == U' ') {
                    out[o] += ' ';
                }
            }
            ++o;
            ++i;
        }
    }
    std::string joined;
    for (const auto& s : out) joined += s;
    return collapse_blanks(joined);
}

std::string normalize_whole(const Grammar& classify, const Grammar& verbalize, const Grammar* post,
                            std::string_view input, std::string_view joiner) {
    const auto tagged = engine::apply(classify, input);
    if (!tagged) return std::string(input);
    TagParser parser(*tagged);
    const std::vector<Field> groups = parser.fields();
    std::string joined;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        std::string spoken;
        for (const auto& candidate : permute({groups[g]})) {
            if (auto out = engine::apply(verbalize, candidate)) {
                spoken = std::move(*out);
                break;
            }
        }
        if (g > 0) joined += joiner;
        joined += spoken;
    }
    std::string result(text::trim(collapse_blanks(joined)));
    if (post) {
        if (auto out = engine::apply(*post, result)) result = std::move(*out);
    }
    for (std::string_view mark : {" .", " ,", " !", " ?", " ;", " :"})
        result = text::replace_all(result, mark, mark.substr(1));
    return post_process_punct(input, result);
}


namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The start of the character that holds byte `at` (the text's end stays the end).
std::size_t char_start(std::string_view s, std::size_t at) {
    if (at >= s.size()) return s.size();
    while (at > 0 && continuation(s[at])) --at;
    return at;
}

std::size_t char_length(std::string_view s, std::size_t at) {
    const std::size_t n = utf8::valid_at(s, at);
    return n == 0 ? 1 : n;
}

// What ends before `end`, behind any closing quotes or brackets: 2 for a sentence (a full stop, question or
// exclamation mark, the danda, the ideographic full stop and their full-width forms), 1 for a clause (a
// comma, semicolon or colon, and their ideographic and full-width forms), 0 for anything else.
int ending_before(std::string_view s, std::size_t end) {
    static constexpr std::string_view kClosing[] = {")", "]", "\"", "'", "\u201D", "\u2019", "\u00BB", "\u300D", "\u300F"};
    static constexpr std::string_view kSentence[] = {".", "!", "?", "\u2026", "\u0964", "\u3002", "\uFF01", "\uFF0E", "\uFF1F"};
    static constexpr std::string_view kClause[] = {",", ";", ":", "\u3001", "\uFF0C", "\uFF1B", "\uFF1A"};
    const auto ends_with = [&](std::string_view mark) { return end >= mark.size() && s.substr(end - mark.size(), mark.size()) == mark; };
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (std::string_view c : kClosing) {
            if (ends_with(c)) {
                end -= c.size();
                stripped = true;
                break;
            }
        }
    }
    if (std::any_of(std::begin(kSentence), std::end(kSentence), ends_with)) return 2;
    return std::any_of(std::begin(kClause), std::end(kClause), ends_with) ? 1 : 0;
}

struct Cut {
    std::size_t left_end;     // the piece before the cut ends here
    std::size_t right_start;  // and the next one starts here
    bool blank;               // white space lies between them
};

// The places to cut at in text(lo, hi], after sentence ends first, then after clauses, each kind from the
// farthest back: in text with blanks between words the runs of white space, in text without them the
// boundaries between two characters that are not white space (which the grammars copy into the runs of
// plain text around them).
std::vector<Cut> places(std::string_view text, std::size_t pos, std::size_t lo, std::size_t hi, bool spaced) {
    std::vector<Cut> ranked[3];
    const auto keep = [&](const Cut& cut) { ranked[2 - ending_before(text, cut.left_end)].push_back(cut); };
    std::size_t i = char_start(text, lo);
    if (spaced) {
        // A run that began before `lo` belongs to the stretch before.
        while (i < text.size() && text::white_space_at(text, i) > 0) i += text::white_space_at(text, i);
        while (i < text.size() && i <= hi) {
            if (text::white_space_at(text, i) == 0) {
                i += char_length(text, i);
                continue;
            }
            const std::size_t start = i;
            while (i < text.size() && text::white_space_at(text, i) > 0) i += text::white_space_at(text, i);
            if (start > lo && start > pos && i < text.size()) keep({start, i, true});
        }
    } else {
        bool blank_before = i == 0 || text::white_space_at(text, char_start(text, i - 1)) > 0;
        while (i < text.size() && i <= hi) {
            const bool blank = text::white_space_at(text, i) > 0;
            if (i > lo && i > pos && !blank && !blank_before) keep({i, i, false});
            blank_before = blank;
            i += char_length(text, i);
        }
    }
    std::vector<Cut> out;
    for (const auto& cuts : ranked) out.insert(out.end(), cuts.rbegin(), cuts.rend());
    return out;
}

using Whole = std::function<std::string(std::string_view)>;

std::string joined(std::string left, bool blank, std::string_view right) {
    if (blank && !left.empty() && !right.empty()) left += ' ';
    left += right;
    return left;
}

// The text around the cut, up to `context` bytes each side (whole words in text with blanks), reads the same
// whole as its two halves read one after the other.
bool reads_alike(std::string_view text, std::size_t pos, const Cut& cut, bool spaced, std::size_t context,
                 const Whole& whole) {
    std::size_t from = cut.left_end > pos + context ? char_start(text, cut.left_end - context) : pos;
    std::size_t to = char_start(text, cut.right_start + context);
    if (spaced) {
        // Back to the start of a word, and on to the end of one, unless the word is longer than the context.
        const std::size_t back = cut.left_end > pos + 2 * context ? cut.left_end - 2 * context : pos;
        const std::size_t on = std::min(text.size(), cut.right_start + 2 * context);
        while (from > back && text::white_space_at(text, char_start(text, from - 1)) == 0) from = char_start(text, from - 1);
        while (to < on && text::white_space_at(text, to) == 0) to += char_length(text, to);
    }
    const std::string_view left = text.substr(from, cut.left_end - from);
    const std::string_view right = text.substr(cut.right_start, to - cut.right_start);
    return whole(text.substr(from, to - from)) == joined(whole(left), spaced && cut.blank, whole(right));
}

// Where the piece that starts at `pos` ends; none when the rest of the text may stay one piece.
std::optional<Cut> next_cut(std::string_view text, std::size_t pos, bool spaced, const Pieces& pieces, const Whole& whole) {
    const std::size_t target = std::max<std::size_t>(pieces.target, 2);
    const std::size_t reach = pieces.limit > text.size() - pos ? text.size() : pos + pieces.limit;
    std::optional<Cut> first;
    for (std::size_t block = 0;; ++block) {
        const std::size_t lo = pos + (block == 0 ? target / 2 : block * target);
        if (lo >= reach) break;
        const std::size_t hi = std::min(reach, pos + (block + 1) * target);
        const std::vector<Cut> found = places(text, pos, lo, hi, spaced);
        if (!first && !found.empty()) first = found.front();
        for (std::size_t k = 0; k < found.size() && k < pieces.checks; ++k)
            if (reads_alike(text, pos, found[k], spaced, pieces.context, whole)) return found[k];
    }
    if (text.size() - pos <= pieces.limit) return std::nullopt;
    if (first) return first;
    // One run of text without a place to cut (a long word, a long number): cut between two characters.
    std::size_t at = char_start(text, pos + target);
    if (at <= pos) at = pos + char_length(text, pos);
    return Cut{at, at, false};
}

}  // namespace

std::string normalize(const Grammar& classify, const Grammar& verbalize, const Grammar* post, std::string_view text,
                      std::string_view joiner, const Pieces& pieces) {
    const Whole whole = [&](std::string_view piece) { return normalize_whole(classify, verbalize, post, piece, joiner); };
    if (text.size() <= pieces.target) return whole(text);
    // The groups of the pieces' readings are joined as the groups of one reading are: with the joiner, which
    // in text with blanks between words stands where the text had white space.
    const bool spaced = !joiner.empty();
    std::string out;
    bool gap = false;
    const auto add = [&](const std::string& piece, bool blank_before) {
        gap = gap || blank_before;
        if (piece.empty()) return;
        if (gap && spaced && !out.empty()) out += joiner;
        out += piece;
        gap = false;
    };
    std::size_t pos = 0;
    bool blank_before = false;
    while (text.size() - pos > pieces.target) {
        const std::optional<Cut> cut = next_cut(text, pos, spaced, pieces, whole);
        if (!cut) break;
        add(whole(text.substr(pos, cut->left_end - pos)), blank_before);
        blank_before = cut->blank;
        pos = cut->right_start;
    }
    add(whole(text.substr(pos)), blank_before);
    return out;
}

}  // namespace textnorm::fst::driver
