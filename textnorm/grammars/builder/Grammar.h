#pragma once
// A small grammar algebra for writing the normalization grammars: every value is a weighted transducer
// over the bytes of UTF-8 text, built from strings, character sets and word lists and combined with the
// usual operations. Values are immutable and cheap to copy. The transducer library stays behind this
// header (its own headers are C++17 only).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textnorm/src/fst/engine/grammar.h"

namespace textnorm::grammar {

class Fst {
public:
    Fst();  // no path at all
    struct Impl;
    explicit Fst(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    const Impl& impl() const { return *impl_; }
    // For an operation that consumes a temporary: its machine can be changed in place when no other value
    // shares it, instead of being copied.
    std::shared_ptr<Impl> take() && { return std::move(impl_); }

private:
    std::shared_ptr<Impl> impl_;
};

// Acceptors.
Fst accept(std::string_view text);           // exactly this text (the empty text: the empty string)
Fst chars(std::string_view set);             // one of the UTF-8 characters of `set`
Fst range(char32_t first, char32_t last);    // one character in the code point range
Fst any_char();                              // one valid UTF-8 character
Fst any_except(std::string_view set);        // one valid UTF-8 character not in `set`
Fst nothing();                               // no path

// Maps.
struct Row {
    std::string input;
    std::string output;
    float weight = 0;
};
Fst string_map(const std::vector<Row>& rows);
// A TSV word list: input, output and an optional weight per line; a line of one column maps the text to
// itself. Empty lines and lines starting with "#" are skipped. Throws on an unreadable file.
Fst tsv(const std::filesystem::path& file);
std::vector<Row> read_tsv(const std::filesystem::path& file);

// Combinators.
Fst operator|(const Fst& a, const Fst& b);
Fst operator|(Fst&& a, const Fst& b);
Fst operator+(const Fst& a, const Fst& b);   // concatenation
Fst operator+(Fst&& a, const Fst& b);
Fst star(const Fst& a);
Fst star(Fst&& a);
Fst plus(const Fst& a);
Fst plus(Fst&& a);
Fst opt(const Fst& a);
Fst opt(Fst&& a);
Fst repeat(const Fst& a, int min, int max);
Fst any_of(const std::vector<Fst>& alternatives);
// One or more items, each read by `a` or by `b`, where a `b` right after another `b` costs `b_after_b` more
// (none: a `b` never follows another).
Fst alternating(const Fst& a, const Fst& b, std::optional<float> b_after_b);
// One or more items with a separator between each two, and after the last either a separator or `last`.
Fst separated(const Fst& item, const Fst& separator, const Fst& last);
Fst cross(const Fst& in, const Fst& out);    // every input of `in` to every input of `out`
Fst cross(std::string_view in, std::string_view out);
Fst insert(std::string_view text);           // reads nothing, writes text
Fst remove(const Fst& a);                    // reads what a reads, writes nothing
Fst compose(const Fst& a, const Fst& b);
Fst compose(Fst&& a, const Fst& b);
Fst compose(const Fst& a, Fst&& b);
Fst compose(Fst&& a, Fst&& b);
Fst weight(const Fst& a, float w);           // adds w to every path
Fst weight(Fst&& a, float w);
Fst diff(const Fst& a, const Fst& b);        // acceptor a without the strings of acceptor b
Fst diff(Fst&& a, const Fst& b);
Fst input_of(const Fst& a);                  // projections
Fst input_of(Fst&& a);
Fst output_of(const Fst& a);
Fst invert(const Fst& a);
Fst optimize(const Fst& a);                  // same mapping, smaller machine
Fst optimize(Fst&& a);
// `optimize` and `string_map` as the transducer library alone makes them (a word list as chains of its rows'
// bytes, then the library's own minimisation): what the two must equal byte for byte (for tests).
Fst optimize_by_library(const Fst& a);
Fst string_map_by_library(const std::vector<Row>& rows);

// Tagged-token text, classifier side: written exactly as the driver's tag parser reads it.
Fst field(std::string_view name, const Fst& value);   // name: "value"
Fst block(std::string_view cls, const Fst& fields);    // cls { fields }
Fst token(const Fst& body);                            // tokens { body }
Fst preserve_order();                                  // preserve_order: true
Fst sep();                                             // the blank between two fields

// Verbalizer side: reads the driver's candidate text (any blanks between items) and keeps the values.
Fst blanks();                                          // any run of blanks, deleted
Fst vfield(std::string_view name, const Fst& value);   // name: "value"  to  value
Fst vblock(std::string_view cls, const Fst& body);     // cls { body }  to  body
Fst vtokens(const Fst& body);                          // tokens { body }  to  body
Fst vpreserve_order();                                 // preserve_order: true  to  nothing

// Build-time checks and output.
struct Shape {
    std::size_t states = 0;
    std::size_t arcs = 0;
};
Shape shape(const Fst& a);
// What makes `a` unfit to ship as it stands, or empty: a label above 255, arcs not sorted by input label,
// a cycle of input-epsilon arcs, a state that is not both reachable and co-reachable, no start state.
std::string problems(const Fst& a);
// The machine sorted and trimmed as shipped (what `problems` then finds is a fault of the grammar).
Fst finish(const Fst& a);
Fst finish(Fst&& a);
// The OpenFst binary file of `a` (vector, standard arcs, no symbol tables).
std::string binary(const Fst& a);
// A gzip member of `body` recording `name`, modification time 0, from Unix.
std::string gzip_member(std::string_view name, std::string_view body);
// The grammar as the engine loads it, for tests.
textnorm::fst::GrammarPtr to_grammar(const Fst& a);
// Every output of `a` for `text` with its weight, for tests (the machine must be acyclic on that text).
struct Output {
    std::string text;
    float weight;
};
std::vector<Output> outputs(const Fst& a, std::string_view text);
// The `n` least-weight paths of a loaded grammar over `text`, found by the transducer library's own
// composition and shortest-path search (the reference the engine is checked and measured against).
std::vector<Output> best_paths(const textnorm::fst::Grammar& grammar, std::string_view text, int n);

}  // namespace textnorm::grammar
