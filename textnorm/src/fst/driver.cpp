#include "textnorm/src/fst/driver.h"

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <unordered_map>

#include "textnorm/src/fst/engine/utf8.h"
#include "textnorm/src/text.h"

namespace textnorm::fst::driver {

bool Val::operator==(const Val& other) const {
    return kind == other.kind && str == other.str && fields == other.fields;
}

namespace {

// The characters of `s` (U+FFFD for each byte that begins no valid one), and where each begins.
std::u32string decode(std::string_view s, std::vector<std::uint32_t>* starts = nullptr) {
    std::u32string out;
    std::size_t i = 0;
    while (i < s.size()) {
        if (starts) starts->push_back(static_cast<std::uint32_t>(i));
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
    if (starts) starts->push_back(static_cast<std::uint32_t>(s.size()));
    return out;
}

bool is_name_char(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_space(char32_t c) {
    if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || c == 0x20;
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

TagParser::TagParser(std::string_view text) { chars = decode(text, &starts_); }

void TagParser::skip_space() {
    while (pos < chars.size() && is_space(chars[pos])) ++pos;
}

std::vector<Field> TagParser::fields() {
    std::vector<Field> out;
    while (auto f = field()) out.push_back(std::move(*f));
    return out;
}

std::optional<Field> TagParser::field() {
    skip_space();
    if (pos >= chars.size() || at(U'}')) return std::nullopt;
    std::string name;
    while (pos < chars.size() && is_name_char(chars[pos])) name += static_cast<char>(chars[pos++]);
    if (name.empty()) return std::nullopt;
    skip_space();
    if (name == "preserve_order") {
        if (at(U':')) ++pos;
        skip_space();
        while (pos < chars.size() && chars[pos] < 0x80 && std::isalpha(static_cast<int>(chars[pos]))) ++pos;
        return Field{std::move(name), Val::preserve_order()};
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
        return Field{std::move(name), Val::of_str(std::move(value))};
    }
    if (at(U'{')) ++pos;
    std::vector<Field> nested = fields();
    skip_space();
    if (at(U'}')) ++pos;
    return Field{std::move(name), Val::of_fields(std::move(nested))};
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
    // Each character of the output, which may lose itself or gain blanks after it: its text is the character
    // (unless taken away) and then its blanks.
    struct Cell {
        char32_t c;
        bool kept;
        std::uint32_t blanks;
    };
    std::vector<Cell> out;
    for (char32_t c : decode(normalized)) out.push_back({c, true, 0});
    const auto is = [](const Cell& cell, char32_t c) {
        return c == U' ' ? (cell.kept && cell.c == U' ' && cell.blanks == 0) || (!cell.kept && cell.blanks == 1)
                         : cell.kept && cell.c == c && cell.blanks == 0;
    };
    // Where each ASCII mark stands in the input and the output, and how many output cells are that mark still.
    std::array<std::vector<std::uint32_t>, 128> in_at, out_at;
    std::array<std::size_t, 128> out_count{};
    for (std::size_t i = 0; i < in.size(); ++i)
        if (in[i] < 128) in_at[in[i]].push_back(static_cast<std::uint32_t>(i));
    for (std::size_t o = 0; o < out.size(); ++o) {
        if (out[o].c >= 128) continue;
        out_at[out[o].c].push_back(static_cast<std::uint32_t>(o));
        ++out_count[out[o].c];
    }
    const auto changed = [&](Cell& cell) {
        if (cell.kept && cell.blanks == 0 && cell.c < 128) --out_count[cell.c];
    };
    const auto clear = [&](Cell& cell) {
        changed(cell);
        cell.kept = false;
        cell.blanks = 0;
    };
    const auto add_blank = [&](Cell& cell) {
        changed(cell);
        ++cell.blanks;
    };
    for (char32_t pc = 0x21; pc <= 0x7E; ++pc) {
        if (!std::ispunct(static_cast<int>(pc)) || in_at[pc].empty()) continue;
        const bool equal = in_at[pc].size() == out_count[pc];
        const auto& ins = in_at[pc];
        const auto& outs = out_at[pc];
        std::size_t i = 0, o = 0;
        for (;;) {
            const auto next_in = std::lower_bound(ins.begin(), ins.end(), i);
            if (next_in == ins.end()) break;
            auto next_out = std::lower_bound(outs.begin(), outs.end(), o);
            while (next_out != outs.end() && !is(out[*next_out], pc)) ++next_out;
            if (next_out == outs.end()) break;
            o = *next_out;
            i = *next_in;
            const bool before = i > 0 && o > 0 && is(out[o - 1], in[i - 1]);
            const bool after = i + 1 < in.size() && o + 1 < out.size() && is(out[o + 1], in[i + 1]);
            if (!equal && !before && !after) {
                ++i;
                continue;
            }
            // A blank of the output is taken away only where the input has no white space at all: a line
            // break after a full stop still parts the sentences.
            if (i > 0 && o > 0) {
                if (is(out[o - 1], U' ') && !is_space(in[i - 1])) {
                    clear(out[o - 1]);
                } else if (!is(out[o - 1], U' ') && in[i - 1] == U' ') {
                    add_blank(out[o - 1]);
                }
            }
            if (i + 1 < in.size() && o + 1 < out.size()) {
                if (is(out[o + 1], U' ') && !is_space(in[i + 1])) {
                    clear(out[o + 1]);
                } else if (!is(out[o + 1], U' ') && in[i + 1] == U' ') {
                    add_blank(out[o]);
                }
            }
            ++o;
            ++i;
        }
    }
    std::string joined;
    joined.reserve(normalized.size() + 16);
    for (const Cell& cell : out) {
        if (cell.kept) utf8::append(joined, cell.c);
        joined.append(cell.blanks, ' ');
    }
    return collapse_blanks(joined);
}

namespace {

struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// A group's spoken form: its first field order the verbalizer reads, or nothing when it reads none.
std::string verbalized(const Field& group, const Grammar& verbalize) {
    for (const auto& candidate : permute({group})) {
        if (auto out = engine::apply(verbalize, candidate)) return std::move(*out);
    }
    return {};
}

// The same, remembered by each thread for the tagged form `tagged` of the group (the classifier's own
// text of it): most groups of a text are words already read, in it or in the texts before. The memory is
// for one verbalizer at a time and a bounded number of forms.
std::string spoken(const Field& group, std::string_view tagged, const Grammar& verbalize) {
    constexpr std::size_t kRemembered = 1 << 14;
    thread_local struct {
        std::uint64_t grammar = 0;
        std::unordered_map<std::string, std::string, Hash, std::equal_to<>> forms;
    } memory;
    if (memory.grammar != identity(verbalize)) {
        memory.forms.clear();
        memory.grammar = identity(verbalize);
    }
    if (const auto it = memory.forms.find(tagged); it != memory.forms.end()) return it->second;
    if (memory.forms.size() >= kRemembered) memory.forms.clear();
    std::string words = verbalized(group, verbalize);
    memory.forms.emplace(std::string(tagged), words);
    return words;
}

// The top-level groups of a tagged text, each spoken.
std::vector<std::string> spoken_groups(std::string_view tagged, const Grammar& verbalize) {
    TagParser parser(tagged);
    std::vector<std::string> out;
    std::size_t done = 0;
    while (auto field = parser.field()) {
        const std::size_t end = parser.byte_offset();
        std::size_t begin = done;
        while (begin < end && text::white_space_at(tagged, begin) > 0) begin += text::white_space_at(tagged, begin);
        out.push_back(spoken(*field, tagged.substr(begin, end - begin), verbalize));
        done = end;
    }
    return out;
}

// The spoken groups of `input` joined, tidied, and spaced around punctuation as `input` is.
std::string tidied(const std::vector<std::string>& spoken, const Grammar* post, std::string_view input,
                   std::string_view joiner) {
    std::string joined;
    for (std::size_t g = 0; g < spoken.size(); ++g) {
        if (g > 0) joined += joiner;
        joined += spoken[g];
    }
    std::string result(text::trim(collapse_blanks(joined)));
    if (post) {
        if (auto out = engine::apply(*post, result)) result = std::move(*out);
    }
    for (std::string_view mark : {" .", " ,", " !", " ?", " ;", " :"})
        if (result.find(mark) != std::string::npos) result = text::replace_all(result, mark, mark.substr(1));
    return post_process_punct(input, result);
}

}  // namespace

std::string normalize_whole(const Grammar& classify, const Grammar& verbalize, const Grammar* post,
                            std::string_view input, std::string_view joiner) {
    const auto tagged = engine::apply(classify, input);
    if (!tagged) return std::string(input);
    return tidied(spoken_groups(*tagged, verbalize), post, input, joiner);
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

constexpr std::string_view kSentence[] = {".", "!", "?", "\u2026", "\u0964", "\u3002", "\uFF01", "\uFF0E", "\uFF1F"};
constexpr std::string_view kClause[] = {",", ";", ":", "\u3001", "\uFF0C", "\uFF1B", "\uFF1A"};

// What ends before `end`, behind any closing quotes or brackets: 2 for a sentence (a full stop, question or
// exclamation mark, the danda, the ideographic full stop and their full-width forms), 1 for a clause (a
// comma, semicolon or colon, and their ideographic and full-width forms), 0 for anything else.
int ending_before(std::string_view s, std::size_t end) {
    static constexpr std::string_view kClosing[] = {")", "]", "\"", "'", "\u201D", "\u2019", "\u00BB", "\u300D", "\u300F"};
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

// A long text read in one pass of the classifier, spoken piece by piece (see `Pieces`).
class LongText {
public:
    LongText(const Grammar& classify, const Grammar& verbalize, const Grammar* post, std::string_view text,
             std::string_view joiner, const Pieces& pieces)
        : classify_(classify),
          verbalize_(verbalize),
          post_(post),
          text_(text),
          joiner_(joiner),
          spaced_(!joiner.empty()),
          target_(std::max<std::size_t>(pieces.target, 2)),
          limit_(std::max(pieces.limit, target_)) {}

    std::string read() {
        // Spoken text is rarely shorter than written text: one allocation for most of it.
        out_.reserve(text_.size() + text_.size() / 2);
        restart(0);
        while (read_to_ < text_.size()) {
            const std::size_t stop = next_stop(read_to_);
            if (!reader_->read(text_.substr(read_to_, stop - read_to_))) {
                unread(stop);
                continue;
            }
            read_to_ = stop;
            take_settled();
            parse(false);
            while (const auto group = cut()) cut_after(*group);
            // A rest of the text within the limit stays one piece where no settled place parts it.
            if (read_to_ < text_.size() && read_to_ - start_ >= limit_ && text_.size() - start_ > limit_) end_here();
        }
        if (start_ < text_.size()) end_here();
        // White space alone has no reading: it comes back as written.
        if (out_.empty() && text::trim(text_).empty()) return std::string(text_);
        return std::move(out_);
    }

private:
    // A top-level group of the reading, the bytes of `pending_` it ends at, and where in the text it was
    // begun and closed.
    struct Group {
        std::string spoken;
        std::size_t tags_end;
        std::size_t begin;
        std::size_t end;
    };
    // Where the run of settled output at byte `offset` of `pending_` was written in the text.
    struct Mark {
        std::size_t offset;
        std::size_t position;
    };

    void restart(std::size_t at) {
        finished_ = false;
        origin_ = start_ = read_to_ = at;
        reader_ = std::make_unique<engine::Reader>(classify_);
        pending_.clear();
        marks_.clear();
        groups_.clear();
        parsed_ = 0;
    }

    // The next place to read to, about `kStep` bytes on: past a run of white space in text with blanks
    // between words, past a stop or a comma in text without them, else wherever a character ends.
    std::size_t next_stop(std::size_t from) const {
        constexpr std::size_t kStep = 64;
        const std::size_t near = std::min(text_.size(), from + kStep), end = std::min(text_.size(), from + 2 * kStep);
        bool blank = false;
        for (std::size_t i = char_start(text_, near); i < end;) {
            const std::size_t ws = text::white_space_at(text_, i);
            if (spaced_) {
                if (ws == 0 && blank) return i;
                blank = ws > 0;
            } else if (ending_before(text_, i) > 0) {
                return i;
            }
            i += ws > 0 ? ws : char_length(text_, i);
        }
        const std::size_t at = char_start(text_, end);
        return at > from ? at : std::min(text_.size(), from + char_length(text_, from));
    }

    void take_settled() {
        runs_.clear();
        reader_->take_settled(pending_, runs_);
        mark(runs_);
    }

    void mark(const std::vector<engine::Reader::Run>& runs) {
        for (const auto& run : runs) marks_.push_back({run.offset, origin_ + run.position});
    }

    std::size_t position_of(std::size_t offset) const {
        const auto it = std::upper_bound(marks_.begin(), marks_.end(), offset,
                                         [](std::size_t o, const Mark& m) { return o < m.offset; });
        return it == marks_.begin() ? origin_ : std::prev(it)->position;
    }

    // Moves the complete groups of `pending_` into `groups_`: every group but one that reaches the end of
    // what is settled, which may go on; all of them once the reading has ended.
    void parse(bool all) {
        const std::string_view rest = std::string_view(pending_).substr(parsed_);
        TagParser parser(rest);
        std::size_t done = 0;
        while (true) {
            std::optional<Field> field = parser.field();
            const std::size_t end = parser.byte_offset();
            if (!field) {
                // A character no group begins with: read past it, as the groups after it are still there.
                if (!all || end >= rest.size()) break;
                parser.pos += 1;
                done = parser.byte_offset();
                continue;
            }
            if (!all && end >= rest.size()) break;
            std::size_t begin = done;
            while (begin < end && text::white_space_at(rest, begin) > 0) begin += text::white_space_at(rest, begin);
            groups_.push_back({spoken(*field, rest.substr(begin, end - begin), verbalize_), parsed_ + end, position_of(parsed_ + begin),
                               position_of(parsed_ + end - 1)});
            done = end;
        }
        parsed_ += done;
    }

    // The group after which the piece ends, once the block it ends in is settled: in the first block of the
    // piece with such a place, after a sentence rather than a clause, a clause rather than a word, the farthest
    // back of its kind. At the limit every settled place counts.
    std::optional<std::size_t> cut() const {
        if (text_.size() - start_ <= target_) return std::nullopt;
        const bool at_limit = read_to_ - start_ >= limit_;
        const std::size_t settled = finished_ ? text_.size() : origin_ + reader_->settled();
        for (std::size_t block = 0;; ++block) {
            const std::size_t lo = start_ + (block == 0 ? target_ / 2 : block * target_);
            if (lo >= start_ + limit_) return std::nullopt;
            const std::size_t hi = std::min(start_ + limit_, start_ + (block + 1) * target_);
            if (!at_limit && settled < hi) return std::nullopt;
            std::optional<std::size_t> best;
            int best_rank = -1;
            for (std::size_t g = 0; g + 1 < groups_.size(); ++g) {
                const std::size_t left_end = groups_[g].end, right_start = groups_[g + 1].begin;
                if (left_end <= lo || left_end > hi || (spaced_ && left_end >= right_start)) continue;
                const int rank = ending_before(text_, left_end);
                if (rank >= best_rank) {
                    best = g;
                    best_rank = rank;
                }
            }
            if (best) return best;
        }
    }

    void cut_after(std::size_t g) {
        const std::size_t left_end = groups_[g].end, right_start = groups_[g + 1].begin;
        std::vector<std::string> piece;
        for (std::size_t k = 0; k <= g; ++k) piece.push_back(std::move(groups_[k].spoken));
        add(tidied(piece, post_, text_.substr(start_, left_end - start_), joiner_), blank_before_);
        blank_before_ = spaced_ && left_end < right_start;
        start_ = right_start;
        // What is left of the reading starts after the group.
        const std::size_t dropped = groups_[g].tags_end;
        pending_.erase(0, dropped);
        auto keep = std::upper_bound(marks_.begin(), marks_.end(), dropped,
                                     [](std::size_t o, const Mark& m) { return o < m.offset; });
        if (keep != marks_.begin()) --keep;
        marks_.erase(marks_.begin(), keep);
        for (Mark& mark : marks_) mark.offset = mark.offset > dropped ? mark.offset - dropped : 0;
        groups_.erase(groups_.begin(), groups_.begin() + static_cast<std::ptrdiff_t>(g) + 1);
        for (Group& group : groups_) group.tags_end -= dropped;
        parsed_ -= dropped;
    }

    // The piece ends where the reading has got to, as if the text ended there; the reading starts again.
    // A piece with no reading stays as written, as a text with none does, but white space alone only
    // parts the pieces around it.
    void end_here() {
        runs_.clear();
        if (!reader_->finish(pending_, runs_)) {
            const std::string_view piece = text_.substr(start_, read_to_ - start_);
            if (text::trim(piece).empty()) {
                blank_before_ = blank_before_ || !piece.empty();
            } else {
                add(std::string(piece), blank_before_);
                blank_before_ = false;
            }
            restart(read_to_);
            return;
        }
        std::size_t left_end = read_to_;
        if (spaced_ && read_to_ < text_.size()) {
            while (left_end > start_ && text::white_space_at(text_, char_start(text_, left_end - 1)) > 0)
                left_end = char_start(text_, left_end - 1);
        }
        mark(runs_);
        parse(true);
        // At the text's end the rest is cut where it is settled, as the pieces before it were.
        finished_ = read_to_ == text_.size();
        if (finished_)
            while (const auto group = cut()) cut_after(*group);
        std::vector<std::string> piece;
        for (Group& group : groups_) piece.push_back(std::move(group.spoken));
        add(tidied(piece, post_, text_.substr(start_, left_end - start_), joiner_), blank_before_);
        blank_before_ = left_end < read_to_;
        restart(read_to_);
    }

    // The classifier found no way through the text before `stop`: what it has not settled is read again on
    // its own, as a text that ends at `stop`.
    void unread(std::size_t stop) {
        add(normalize_whole(classify_, verbalize_, post_, text_.substr(start_, stop - start_), joiner_), blank_before_);
        blank_before_ = false;
        restart(stop);
    }

    // The pieces are joined as the groups of one reading are: with the joiner, which in text with blanks
    // between words stands where the text had white space.
    void add(const std::string& piece, bool blank_before) {
        gap_ = gap_ || blank_before;
        if (piece.empty()) return;
        if (gap_ && spaced_ && !out_.empty()) out_ += joiner_;
        out_ += piece;
        gap_ = false;
    }

    const Grammar& classify_;
    const Grammar& verbalize_;
    const Grammar* post_;
    std::string_view text_;
    std::string_view joiner_;
    bool spaced_;
    std::size_t target_;
    std::size_t limit_;

    std::unique_ptr<engine::Reader> reader_;
    std::size_t origin_ = 0;   // where the reader began
    std::size_t start_ = 0;    // where the piece begins
    std::size_t read_to_ = 0;  // how far the reader has read
    bool finished_ = false;    // the reader has read to the text's end and handed everything over
    std::string pending_;      // settled output not yet spoken
    std::vector<Mark> marks_;
    std::vector<Group> groups_;
    std::size_t parsed_ = 0;  // bytes of `pending_` in `groups_`
    std::vector<engine::Reader::Run> runs_;
    bool blank_before_ = false;
    bool gap_ = false;
    std::string out_;
};

}  // namespace

std::string normalize(const Grammar& classify, const Grammar& verbalize, const Grammar* post, std::string_view text,
                      std::string_view joiner, const Pieces& pieces) {
    if (text.size() <= pieces.target) return normalize_whole(classify, verbalize, post, text, joiner);
    return LongText(classify, verbalize, post, text, joiner, pieces).read();
}

}  // namespace textnorm::fst::driver
