#pragma once
// Tag-then-verbalize: a classifier grammar writes the text as tagged token groups, each group is written
// back in the field orders its verbalizer grammar may accept until one is accepted, and the spoken groups
// are joined and tidied.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textnorm/src/fst/engine/grammar.h"

namespace textnorm::fst::driver {

struct Field;

struct Val {
    enum class Kind { Str, Fields, PreserveOrder };
    Kind kind = Kind::Str;
    std::string str;
    std::vector<Field> fields;

    static Val of_str(std::string s);
    static Val of_fields(std::vector<Field> f);
    static Val preserve_order();
    bool operator==(const Val&) const;
};

struct Field {
    std::string name;
    Val value;
    bool operator==(const Field&) const = default;
};

// Defined once Field is complete: a Val made inline destroys a vector of Fields.
inline Val Val::of_str(std::string s) { return {Kind::Str, std::move(s), {}}; }
inline Val Val::of_fields(std::vector<Field> f) { return {Kind::Fields, {}, std::move(f)}; }
inline Val Val::preserve_order() { return {Kind::PreserveOrder, {}, {}}; }

// Reads a tagged text, one Unicode scalar value at a time.
struct TagParser {
    std::u32string chars;
    std::size_t pos = 0;

    explicit TagParser(std::string_view text);
    std::vector<Field> fields();
    // The next field of the list being read; none at the list's end (a right curly bracket, a character
    // that begins no name, or the end of the text).
    std::optional<Field> field();
    // Where in the text the character at `pos` begins.
    std::size_t byte_offset() const { return starts_[pos]; }

private:
    void skip_space();
    bool at(char32_t c) const { return pos < chars.size() && chars[pos] == c; }
    std::vector<std::uint32_t> starts_;  // of each character, then the text's length
};

// Every ordering of the list, the list itself first.
std::vector<std::vector<Field>> perms(const std::vector<Field>& list);
// The candidate texts of a field list, in the order the verbalizer is offered them.
std::vector<std::string> permute(const std::vector<Field>& fields);
// The normalized text with the spacing around ASCII punctuation made to match the input's.
std::string post_process_punct(std::string_view input, std::string_view normalized);

// The whole text at once: the classifier's reading of it, each group verbalized, joined and tidied.
std::string normalize_whole(const Grammar& classify, const Grammar& verbalize, const Grammar* post,
                            std::string_view text, std::string_view joiner);

// How a long text is read. The classifier reads it once from end to end, as it would read it whole, and
// its groups are verbalized and tidied piece by piece, so that memory stays that of a piece: a piece ends
// between two groups whose reading is settled (no path still open could change it), after a sentence if
// one ends `target` / 2 to `target` bytes into the piece, else after a clause, else between words (any
// two groups in text written without blanks), and so on for each next `target` bytes. A piece that finds
// no such place in `limit` bytes (a number or a word that long, text whose reading stays open) ends where
// the reading has got to, between words where it can, as if the text ended there, and the text after it
// is read as if it began there.
struct Pieces {
    std::size_t target = 512;
    std::size_t limit = 1024;
};

// The spoken form of `text`: a text up to `pieces.target` bytes whole, a longer one piece by piece.
std::string normalize(const Grammar& classify, const Grammar& verbalize, const Grammar* post, std::string_view text,
                      std::string_view joiner, const Pieces& pieces = {});

}  // namespace textnorm::fst::driver
