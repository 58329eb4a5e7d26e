#pragma once
// Tag-then-verbalize: a classifier grammar writes the text as tagged token groups, each group is written
// back in the field orders its verbalizer grammar may accept until one is accepted, and the spoken groups
// are joined and tidied.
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

private:
    void skip_space();
    bool at(char32_t c) const { return pos < chars.size() && chars[pos] == c; }
};

// Every ordering of the list, the list itself first.
std::vector<std::vector<Field>> perms(const std::vector<Field>& list);
// The candidate texts of a field list, in the order the verbalizer is offered them.
std::vector<std::string> permute(const std::vector<Field>& fields);
// The normalized text with the spacing around ASCII punctuation made to match the input's.
std::string post_process_punct(std::string_view input, std::string_view normalized);

// The whole text at once: one composition of the text with the classifier, so its memory and time grow
// with the text's length (tens of kilobytes a byte against the larger classifiers).
std::string normalize_whole(const Grammar& classify, const Grammar& verbalize, const Grammar* post,
                            std::string_view text, std::string_view joiner);

// How a long text is cut into pieces that are normalized one after the other. A cut is taken where the
// text around it, `context` bytes each side, reads the same whole as in two: no form the grammars read
// whole (a date, an amount, a phrase around an ordinal) lies across it. Sentence ends are tried first,
// then clause ends, then the blanks between words (any character boundary in text written without blanks), at most
// `checks` places per stretch of `target` bytes; a piece with no such place in `limit` bytes is cut at
// the first place tried, so memory never depends on the text's length.
struct Pieces {
    std::size_t target = 512;
    std::size_t limit = 1024;
    std::size_t context = 48;
    std::size_t checks = 6;
};

// The spoken form of `text`: a text up to `pieces.target` bytes whole, a longer one piece by piece.
std::string normalize(const Grammar& classify, const Grammar& verbalize, const Grammar* post, std::string_view text,
                      std::string_view joiner, const Pieces& pieces = {});

}  // namespace textnorm::fst::driver
