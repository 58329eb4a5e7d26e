/*
 * Builds weighted byte transducers with OpenFst and turns them into grammars. Leaves such as
 * `accept`, `chars` and `tsv` are joined by operations that each take or copy a machine, change it
 * and wrap the result as a new value, so a shared operand is never altered. Labels are bytes, with
 * 0 as the empty label, and weights are costs that add up along a path. `optimize` shrinks a
 * machine, `finish` trims and sorts it, and `binary`, `gzip_member` and `to_grammar` carry it out
 * of the builder. `problems`, `outputs` and `best_paths` inspect the result.
 */
#include "textnorm/grammars/builder/Grammar.h"

#include <fst/arc-map.h>
#include <fst/arcsort.h>
#include <fst/closure.h>
#include <fst/compose.h>
#include <fst/concat.h>
#include <fst/connect.h>
#include <fst/determinize.h>
#include <fst/difference.h>
#include <fst/encode.h>
#include <fst/invert.h>
#include <fst/minimize.h>
#include <fst/project.h>
#include <fst/rmepsilon.h>
#include <fst/shortest-path.h>
#include <fst/union.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "textnorm/src/fst/engine/grammar_impl.h"
#include "textnorm/src/fst/engine/utf8.h"

namespace textnorm::grammar {

using ::fst::StdArc;
using VF = ::fst::StdVectorFst;
using W = StdArc::Weight;

struct Fst::Impl {
    VF f;
};

namespace {

// The new `Impl` has a single owner at this point, which is what later lets `mine` move the
// machine out of a temporary and not copy it.
Fst wrap(VF f) {
    auto impl = std::make_shared<Fst::Impl>();
    impl->f = std::move(f);
    return Fst(std::move(impl));
}

// Borrows the machine: the reference is good only while some value still holds the `Impl`, so for
// a temporary it must not outlive the full expression.
const VF& of(const Fst& a) { return a.impl().f; }

// The machine of a value an operation may change: a copy, or the temporary's own when nothing else shares it.
VF mine(const Fst& a) { return of(a); }
// A count of 1 means the local pointer is the last owner and nobody can see the machine being
// emptied. With any other holder the machine must be copied, or that holder's grammar would change
// under it.
VF mine(Fst&& a) {
    std::shared_ptr<Fst::Impl> impl = std::move(a).take();
    if (impl.use_count() == 1) return std::move(impl->f);
    return impl->f;
}

// The characters of a UTF-8 text, each as its bytes.
std::vector<std::string> characters(std::string_view set) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < set.size()) {
        const std::size_t n = textnorm::fst::utf8::valid_at(set, i);
        // Besides rejecting bad bytes, the throw ends the loop: a length of 0 would leave `i`
        // where it is for ever.
        if (n == 0) throw std::invalid_argument("character set is not UTF-8");
        out.emplace_back(set.substr(i, n));
        i += n;
    }
    return out;
}

// A deterministic trie acceptor of byte strings, then minimised.
VF trie(const std::vector<std::string>& strings) {
    VF f;
    const int start = f.AddState();
    f.SetStart(start);
    // Maps a state and a byte to the child state, so strings with a common beginning share its
    // path and no state gets two arcs with one label. With C3 A9 and C3 A8 the byte C3 gets one
    // arc, and the two endings branch after it.
    std::map<std::pair<int, int>, int> next;
    for (const auto& s : strings) {
        int state = start;
        for (unsigned char b : s) {
            auto [it, added] = next.try_emplace({state, b}, 0);
            if (added) {
                it->second = f.AddState();
                f.AddArc(state, StdArc(b, b, W::One(), it->second));
            }
            state = it->second;
        }
        // An empty string makes the start state final, and a duplicate only marks the same state
        // again.
        f.SetFinal(state, W::One());
    }
    ::fst::ArcSort(&f, ::fst::ILabelCompare<StdArc>());
    ::fst::Minimize(&f);
    return f;
}

// Composition finds matching arcs through this order, and `problems` reports a machine that lacks
// it.
void sort_input(VF* f) { ::fst::ArcSort(f, ::fst::ILabelCompare<StdArc>()); }

// Blanks one side of every arc and leaves states and weights alone. Without output labels the
// machine reads its text and writes nothing; without input labels it writes without reading.
VF map_labels(const VF& a, bool keep_input, bool keep_output) {
    VF f = a;
    for (int s = 0; s < f.NumStates(); ++s) {
        for (::fst::MutableArcIterator<VF> it(&f, s); !it.Done(); it.Next()) {
            StdArc arc = it.Value();
            if (!keep_input) arc.ilabel = 0;
            if (!keep_output) arc.olabel = 0;
            it.SetValue(arc);
        }
    }
    return f;
}

}  // namespace

// The default value has no states at all and so matches nothing. That differs from `accept("")`,
// which matches the empty text.
Fst::Fst() : impl_(std::make_shared<Impl>()) {}

Fst nothing() { return Fst(); }

// A chain with one arc per byte, so a text of n bytes takes n + 1 states; for the empty text the
// start state is itself final.
Fst accept(std::string_view text) {
    VF f;
    int state = f.AddState();
    f.SetStart(state);
    for (unsigned char b : text) {
        // Label 0 means "no symbol" to OpenFst, so a NUL byte would turn into an arc that reads
        // nothing.
        if (b == 0) throw std::invalid_argument("grammar text holds a NUL byte");
        const int next = f.AddState();
        f.AddArc(state, StdArc(b, b, W::One(), next));
        state = next;
    }
    f.SetFinal(state, W::One());
    return wrap(std::move(f));
}

Fst chars(std::string_view set) { return wrap(trie(characters(set))); }

// Both ends are included, and a `first` beyond `last` gives a machine that matches nothing. Every
// code point becomes a string of its own before the trie merges them, so a very wide range is
// costly to build.
Fst range(char32_t first, char32_t last) {
    std::vector<std::string> strings;
    // The surrogates D800 to DFFF have no UTF-8 form and are passed over.
    for (char32_t c = first; c <= last; ++c)
        if (c < 0xD800 || c > 0xDFFF) textnorm::fst::utf8::append(strings.emplace_back(), c);
    return wrap(trie(strings));
}

Fst any_char() {
    // By byte ranges of well-formed UTF-8, so the whole code space costs a handful of states.
    VF f;
    const int start = f.AddState(), end = f.AddState();
    f.SetStart(start);
    f.SetFinal(end, W::One());
    const auto arcs = [&](int from, int lo, int hi, int to) {
        for (int b = lo; b <= hi; ++b) f.AddArc(from, StdArc(b, b, W::One(), to));
    };
    // The number in each name is how many continuation bytes are still due. For E2 82 AC the path
    // is `start`, `tail2`, `tail1`, `end`.
    const int tail1 = f.AddState(), tail2 = f.AddState(), tail3 = f.AddState();
    arcs(tail1, 0x80, 0xBF, end);
    arcs(tail2, 0x80, 0xBF, tail1);
    arcs(tail3, 0x80, 0xBF, tail2);
    // Starts at 1 because label 0 is the empty label, so NUL is not matched.
    arcs(start, 0x01, 0x7F, end);
    // C0 and C1 are left out: they could only begin an overlong form of an ASCII character.
    arcs(start, 0xC2, 0xDF, tail1);
    // These four lead bytes restrict the byte after them, so each needs a state of its own. After
    // E0 and F0 the low values would be overlong forms, after ED the high ones would be
    // surrogates, and after F4 anything above 8F would pass U+10FFFF.
    const int e0 = f.AddState(), ed = f.AddState(), f0 = f.AddState(), f4 = f.AddState();
    f.AddArc(start, StdArc(0xE0, 0xE0, W::One(), e0));
    arcs(e0, 0xA0, 0xBF, tail1);
    arcs(start, 0xE1, 0xEC, tail2);
    f.AddArc(start, StdArc(0xED, 0xED, W::One(), ed));
    arcs(ed, 0x80, 0x9F, tail1);
    arcs(start, 0xEE, 0xEF, tail2);
    f.AddArc(start, StdArc(0xF0, 0xF0, W::One(), f0));
    arcs(f0, 0x90, 0xBF, tail2);
    arcs(start, 0xF1, 0xF3, tail3);
    f.AddArc(start, StdArc(0xF4, 0xF4, W::One(), f4));
    arcs(f4, 0x80, 0x8F, tail2);
    sort_input(&f);
    return wrap(std::move(f));
}

// Matches exactly one character, not a run of them. An empty set leaves every character allowed.
Fst any_except(std::string_view set) { return diff(any_char(), chars(set)); }

namespace {

// The input then the output of each row, one byte per arc, after an empty arc carrying the row's weight:
// what `optimize` makes minimal.
VF string_chains(const std::vector<Row>& rows) {
    VF f;
    const int start = f.AddState();
    f.SetStart(start);
    for (const Row& row : rows) {
        int state = start;
        const auto chain = [&](std::string_view text, bool input) {
            for (unsigned char b : text) {
                const int next = f.AddState();
                // The row "ab" to "x" with weight 2 becomes four arcs: an empty one of weight 2,
                // then a and b that write nothing, then one that reads nothing and writes x.
                f.AddArc(state, StdArc(input ? b : 0, input ? 0 : b, W::One(), next));
                state = next;
            }
        };
        const int first = f.AddState();
        f.AddArc(start, StdArc(0, 0, W(row.weight), first));
        state = first;
        chain(row.input, true);
        chain(row.output, false);
        f.SetFinal(state, W::One());
    }
    return f;
}

// What the transducer library's minimisation makes of a connected, deterministic and acyclic acceptor whose
// arcs are sorted by label, without its sorted maps of states (most of the grammar build went there):
// equivalent states are found bottom up by their arcs, and each class keeps the state the library keeps
// (within one height, the class of the highest state keeps that state, every other class its lowest), so
// the states come out in the same order. Nothing when the machine has a cycle.
std::optional<VF> minimal_acyclic(const VF& dfa) {
    const int n = dfa.NumStates();
    // Heights (the longest path to a state without arcs), by an explicit depth-first search.
    std::vector<int> height(n, -1);
    // 0 is unvisited, 1 is on the current path, 2 is finished with its height known.
    std::vector<char> colour(n, 0);
    std::vector<std::pair<int, ::fst::ArcIterator<VF>>> stack;
    for (int root = 0; root < n; ++root) {
        if (colour[root]) continue;
        colour[root] = 1;
        stack.emplace_back(root, ::fst::ArcIterator<VF>(dfa, root));
        while (!stack.empty()) {
            auto& [state, it] = stack.back();
            if (it.Done()) {
                height[state] = std::max(height[state], 0);
                colour[state] = 2;
                // `state` refers into the stack entry that the next statement removes, so its
                // value is saved first.
                const int done = state;
                stack.pop_back();
                // A child reached for the first time passes its height to its parent here; one
                // that was already finished does so at the arc itself.
                if (!stack.empty()) height[stack.back().first] = std::max(height[stack.back().first], height[done] + 1);
                continue;
            }
            const int next = it.Value().nextstate;
            // Advance before the push below: growing the stack may move its entries and leave
            // `state` and `it` dangling.
            it.Next();
            // An arc back to a state on the current path closes a cycle, and heights would have no
            // meaning.
            if (colour[next] == 1) return std::nullopt;
            if (colour[next] == 2) {
                height[state] = std::max(height[state], height[next] + 1);
            } else {
                colour[next] = 1;
                stack.emplace_back(next, ::fst::ArcIterator<VF>(dfa, next));
            }
        }
    }
    int max_height = 0;
    for (const int h : height) max_height = std::max(max_height, h);
    std::vector<std::vector<int>> by_height(max_height + 1);
    for (int state = 0; state < n; ++state) by_height[height[state]].push_back(state);
    // Affects speed only: the map compares whole signatures, so two that share a hash are still
    // told apart.
    struct Hash {
        std::size_t operator()(const std::vector<std::int64_t>& v) const {
            std::size_t h = v.size();
            for (const std::int64_t x : v) h = h * 1000003u ^ static_cast<std::size_t>(x);
            return h;
        }
    };
    std::vector<int> cls(n, -1), keeper;
    std::unordered_map<std::vector<std::int64_t>, int, Hash> classes;
    std::vector<std::int64_t> signature;
    // An arc always leads to a lower height, so going upwards the classes of all targets are known
    // when a signature is built.
    for (const std::vector<int>& states : by_height) {
        // Equivalent states have the same longest path, so no match can come from another height
        // and the map may start afresh. Class numbers still run on, because they are taken from
        // the size of `keeper`.
        classes.clear();
        for (const int state : states) {
            signature.clear();
            signature.push_back(static_cast<std::int64_t>(dfa.Final(state).Hash()));
            for (::fst::ArcIterator<VF> it(dfa, state); !it.Done(); it.Next()) {
                signature.push_back(it.Value().ilabel);
                signature.push_back(cls[it.Value().nextstate]);
            }
            const auto [entry, added] = classes.try_emplace(signature, static_cast<int>(keeper.size()));
            if (added) keeper.push_back(state);  // states run upwards: the lowest of its class
            cls[state] = entry->second;
        }
        // With states 2, 5 and 9 at one height and 2 equal to 5, the states kept are 2 and 9. Were
        // 5 equal to 9 instead, 9 would replace 5 as the keeper of their class.
        if (!states.empty()) keeper[cls[states.back()]] = states.back();
    }
    // All kept states are numbered before any arc is copied, since an arc may lead to a state with
    // a higher number.
    std::vector<int> number(n, -1);
    VF out;
    for (int state = 0; state < n; ++state)
        if (keeper[cls[state]] == state) number[state] = out.AddState();
    for (int state = 0; state < n; ++state) {
        if (number[state] < 0) continue;
        out.SetFinal(number[state], dfa.Final(state));
        for (::fst::ArcIterator<VF> it(dfa, state); !it.Done(); it.Next()) {
            StdArc arc = it.Value();
            arc.nextstate = number[keeper[cls[arc.nextstate]]];
            out.AddArc(number[state], arc);
        }
    }
    if (dfa.Start() != ::fst::kNoStateId) out.SetStart(number[keeper[cls[dfa.Start()]]]);
    // The library's merge leaves the order of the states unknown, and the properties it knows are written
    // with the machine.
    out.SetProperties(0, ::fst::kAcyclic | ::fst::kCyclic | ::fst::kInitialAcyclic | ::fst::kInitialCyclic |
                             ::fst::kTopSorted | ::fst::kNotTopSorted | ::fst::kILabelSorted |
                             ::fst::kNotILabelSorted | ::fst::kOLabelSorted | ::fst::kNotOLabelSorted);
    return out;
}

// `::fst::Minimize` of a determinised, label-encoded acceptor, the acyclic ones the faster way.
void minimize_encoded(VF* dfa) {
    ::fst::Connect(dfa);
    // Trimming can leave nothing when no path reaches a final state; that case, like a machine
    // with a cycle, goes to the library.
    if (dfa->Start() != ::fst::kNoStateId) {
        if (auto minimal = minimal_acyclic(*dfa)) {
            *dfa = std::move(*minimal);
            return;
        }
    }
    ::fst::Minimize(dfa);
}

// The minimal machine `optimize` makes of `string_chains(rows)`, built without that machine: large word
// lists took most of the grammar build in removing its empty arcs and determinising it. The encoded
// labels are numbered in the order the encoder meets them in the chains once their empty arcs are gone,
// and the prefix tree of the rows' encoded arcs is numbered breadth first in label order, as
// determinisation numbers it; minimisation then gives the same machine, state for state.
VF string_tree(const std::vector<Row>& rows) {
    using Label = StdArc::Label;
    ::fst::EncodeMapper<StdArc> encoder(::fst::kEncodeLabels | ::fst::kEncodeWeights, ::fst::ENCODE);
    // Calling this has an effect: the encoder gives the next number to a combination it has not
    // met before. The order of the calls therefore fixes the label order and, through it, the
    // state numbers. A missing next state is how OpenFst's encoder marks a final weight.
    const auto label = [&encoder](int in, int out, W w, bool final) {
        return encoder(StdArc(in, out, w, final ? ::fst::kNoStateId : 0)).ilabel;
    };
    // The arcs of a row in order: input bytes that write nothing, then output bytes that read
    // nothing. The casts keep bytes from 0x80 up from becoming negative labels.
    const auto arc_of = [](const Row& row, std::size_t j) {
        return j < row.input.size() ? std::pair<int, int>{static_cast<unsigned char>(row.input[j]), 0}
                                    : std::pair<int, int>{0, static_cast<unsigned char>(row.output[j - row.input.size()])};
    };
    // The start state's arcs (each row's first arc, with the row's weight), then its final weight (rows
    // with nothing to read or write), then the rest of each row in order, ending at the final state.
    std::vector<std::vector<Label>> seqs(rows.size());
    W start_final = W::Zero();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        // Such a row has no arcs and ends in the start state. Several of them collapse into the
        // cheapest, as `Plus` takes the lower weight, and their empty sequence makes the later
        // loops skip them.
        if (row.input.empty() && row.output.empty()) {
            start_final = ::fst::Plus(start_final, W(row.weight));
            continue;
        }
        const auto [in, out] = arc_of(row, 0);
        // The weight is part of the label, so two rows share their first arc only when both byte
        // and weight agree.
        seqs[r].push_back(label(in, out, W(row.weight), false));
    }
    // The encoder numbers from 1, which leaves 0 free to mean that the start state is not final.
    const Label start_final_label = start_final == W::Zero() ? 0 : label(0, 0, start_final, true);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (seqs[r].empty()) continue;
        const std::size_t length = rows[r].input.size() + rows[r].output.size();
        for (std::size_t j = 1; j < length; ++j) {
            const auto [in, out] = arc_of(rows[r], j);
            seqs[r].push_back(label(in, out, W::One(), false));
        }
        // The closing label has no byte on either side, so it equals no other label in a sequence.
        // Hence no row is a prefix of another: "ab" and "abc" part at the third label, where one
        // ends and the other reads c.
        seqs[r].push_back(label(0, 0, W::One(), true));
    }
    // Breadth first over the prefix tree; every row's last label leads to one shared final state.
    VF det;
    struct Node {
        std::size_t begin, end;  // its rows in `members`
        std::size_t depth;
    };
    // Every node owns a range of this list. New ranges are appended while older ones are read, so
    // nodes hold positions and not iterators.
    std::vector<int> members;
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (!seqs[r].empty()) members.push_back(static_cast<int>(r));
    // The entry at index n describes state n of `det`, so the two must always grow together.
    std::vector<Node> nodes{{0, members.size(), 0}};
    det.AddState();
    det.SetStart(0);
    int final_state = -1;
    const auto final_target = [&] {
        if (final_state < 0) {
            final_state = det.AddState();
            // A dummy entry that keeps `nodes` in step with the states; the loop passes over it.
            nodes.push_back({0, 0, 0});
            det.SetFinal(final_state, W::One());
        }
        return final_state;
    };
    std::vector<int> group;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        if (static_cast<int>(n) == final_state) continue;
        // Copied, because adding children may move the storage of `nodes`.
        const Node node = nodes[n];
        group.assign(members.begin() + node.begin, members.begin() + node.end);
        // Brings rows with the same label together, so each run becomes one arc. Rows "a" to "x"
        // and "a" to "y" of weight 0 encode as 1 2 3 and 1 4 3: one arc leaves state 0, state 1
        // branches to 2 and 3, and both go on to the final state 4. Minimisation then merges 2 and
        // 3.
        std::stable_sort(group.begin(), group.end(), [&](int a, int b) { return seqs[a][node.depth] < seqs[b][node.depth]; });
        std::vector<std::pair<Label, int>> arcs;
        if (n == 0 && start_final_label) arcs.emplace_back(start_final_label, -1);
        for (std::size_t i = 0; i < group.size();) {
            const Label l = seqs[group[i]][node.depth];
            std::size_t j = i;
            while (j < group.size() && seqs[group[j]][node.depth] == l) ++j;
            arcs.emplace_back(l, static_cast<int>(i));
            i = j;
        }
        // The runs are already in label order; only the start state's final label, put in front,
        // may have to move.
        std::stable_sort(arcs.begin(), arcs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [l, from] : arcs) {
            int target;
            // Looking at the first row of the run is enough: if it ends here the shared label is
            // the closing one, so the others are duplicates that end here too.
            if (from < 0 || node.depth + 1 == seqs[group[from]].size()) {
                target = final_target();
            } else {
                const std::size_t begin = members.size();
                for (std::size_t k = from; k < group.size() && seqs[group[k]][node.depth] == l; ++k) members.push_back(group[k]);
                target = det.AddState();
                nodes.push_back({begin, members.size(), node.depth + 1});
            }
            det.AddArc(static_cast<int>(n), StdArc(l, l, W::One(), target));
        }
    }
    minimize_encoded(&det);
    ::fst::Decode(&det, encoder);
    // Decoding replaces the encoder's numbers with bytes, which follow a different order.
    sort_input(&det);
    return det;
}

}  // namespace

// The long way round, through the full chain machine and the library's own minimiser, to the
// machine `string_map` is meant to give.
Fst string_map_by_library(const std::vector<Row>& rows) { return optimize_by_library(wrap(string_chains(rows))); }

Fst string_map(const std::vector<Row>& rows) {
    // A NUL byte would be label 0, which `string_tree` counts as a symbol of the row while epsilon
    // removal drops it. Rows with one, and an empty list, therefore take the general route.
    bool plain = !rows.empty();
    for (const Row& row : rows)
        plain = plain && row.input.find('\0') == std::string::npos && row.output.find('\0') == std::string::npos;
    return plain ? wrap(string_tree(rows)) : optimize(wrap(string_chains(rows)));
}

// Columns are input, output and weight. A line with one column maps the text to itself, and
// columns past the third are ignored.
std::vector<Row> read_tsv(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read word list " + file.string());
    std::vector<Row> rows;
    std::string line;
    while (std::getline(in, line)) {
        // `getline` leaves the carriage return of a CRLF line, which would otherwise become part
        // of the last column.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> columns;
        std::size_t from = 0;
        // Empty columns are kept: a, two tabs and 2 give an empty output with weight 2, a row that
        // deletes a. Only an empty weight column counts as absent.
        for (;;) {
            const auto tab = line.find('\t', from);
            columns.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        Row row;
        row.input = columns[0];
        row.output = columns.size() > 1 ? columns[1] : columns[0];
        if (columns.size() > 2 && !columns[2].empty()) row.weight = std::stof(columns[2]);
        rows.push_back(std::move(row));
    }
    return rows;
}

Fst tsv(const std::filesystem::path& file) { return string_map(read_tsv(file)); }

namespace {
// Forwarding picks the overload of `mine`: a named operand is copied, a temporary is taken over,
// so a long chain of `|` or `+` need not copy its growing left side at each step.
template <class A>
Fst union_of(A&& a, const Fst& b) {
    VF f = mine(std::forward<A>(a));
    ::fst::Union(&f, of(b));
    return wrap(std::move(f));
}
template <class A>
Fst concat_of(A&& a, const Fst& b) {
    VF f = mine(std::forward<A>(a));
    ::fst::Concat(&f, of(b));
    return wrap(std::move(f));
}
template <class A>
Fst closure_of(A&& a, ::fst::ClosureType type) {
    VF f = mine(std::forward<A>(a));
    ::fst::Closure(&f, type);
    return wrap(std::move(f));
}
}  // namespace

Fst operator|(const Fst& a, const Fst& b) { return union_of(a, b); }
Fst operator|(Fst&& a, const Fst& b) { return union_of(std::move(a), b); }

Fst operator+(const Fst& a, const Fst& b) { return concat_of(a, b); }
Fst operator+(Fst&& a, const Fst& b) { return concat_of(std::move(a), b); }

Fst star(const Fst& a) { return closure_of(a, ::fst::CLOSURE_STAR); }
Fst star(Fst&& a) { return closure_of(std::move(a), ::fst::CLOSURE_STAR); }

Fst plus(const Fst& a) { return closure_of(a, ::fst::CLOSURE_PLUS); }
Fst plus(Fst&& a) { return closure_of(std::move(a), ::fst::CLOSURE_PLUS); }

// Skipping costs nothing, since the empty alternative has no weight.
Fst opt(const Fst& a) { return a | accept(""); }
Fst opt(Fst&& a) { return std::move(a) | accept(""); }

namespace {
// Copies `part` into `f` with an empty arc from each of its final states (carrying the final weight) to
// `done`; the copy's start, or -1 when `part` has none.
int copy_into(VF& f, const VF& part, int done) {
    // The part's state numbers are shifted by this much; as the first operand of `alternating`,
    // after three states, its state 0 becomes 3.
    const int offset = f.NumStates();
    for (int s = 0; s < part.NumStates(); ++s) f.AddState();
    for (int s = 0; s < part.NumStates(); ++s) {
        for (::fst::ArcIterator<VF> it(part, s); !it.Done(); it.Next()) {
            StdArc arc = it.Value();
            arc.nextstate += offset;
            f.AddArc(offset + s, arc);
        }
        // The copied state itself is not made final, so a match can end only in states the caller
        // marks.
        if (part.Final(s) != W::Zero()) f.AddArc(offset + s, StdArc(0, 0, part.Final(s), done));
    }
    return part.Start() == ::fst::kNoStateId ? -1 : offset + part.Start();
}
}  // namespace

// Reads one or more items, in any order except that two `b` in a row need `b_after_b`, whose value
// is charged for each such pair: with 0.5, three `b` in a row cost 1.0 on top of their own
// weights.
Fst alternating(const Fst& a, const Fst& b, std::optional<float> b_after_b) {
    // Each operand is copied in once: the state after an item remembers which operand read it.
    VF f;
    const int start = f.AddState(), after_a = f.AddState(), after_b = f.AddState();
    f.SetStart(start);
    f.SetFinal(after_a, W::One());
    f.SetFinal(after_b, W::One());
    const int a_start = copy_into(f, of(a), after_a), b_start = copy_into(f, of(b), after_b);
    // The start state is left non-final above, so at least one item must be read. An operand that
    // matches nothing has no start and gets no arcs.
    for (const int from : {start, after_a, after_b}) {
        if (a_start >= 0) f.AddArc(from, StdArc(0, 0, W::One(), a_start));
        if (b_start >= 0 && (from != after_b || b_after_b))
            f.AddArc(from, StdArc(0, 0, from == after_b ? W(*b_after_b) : W::One(), b_start));
    }
    return wrap(std::move(f));
}

// Accepts items that are each followed by a separator, or such a list closed by one more item and
// `last`. With a, comma and full stop, "a," and "a,a." match, but "a" and "aa" do not.
Fst separated(const Fst& item, const Fst& separator, const Fst& last) {
    // Each operand copied in once. The state after an item leads only into a separator or to the end, so
    // no two items ever stand side by side.
    VF f;
    const int start = f.AddState(), after_item = f.AddState(), after_separator = f.AddState(), end = f.AddState();
    f.SetStart(start);
    f.SetFinal(after_separator, W::One());
    f.SetFinal(end, W::One());
    const int item_start = copy_into(f, of(item), after_item);
    const int separator_start = copy_into(f, of(separator), after_separator);
    const int last_start = copy_into(f, of(last), end);
    if (item_start >= 0) {
        f.AddArc(start, StdArc(0, 0, W::One(), item_start));
        f.AddArc(after_separator, StdArc(0, 0, W::One(), item_start));
    }
    if (separator_start >= 0) f.AddArc(after_item, StdArc(0, 0, W::One(), separator_start));
    if (last_start >= 0) f.AddArc(after_item, StdArc(0, 0, W::One(), last_start));
    return wrap(std::move(f));
}

// The optional copies are nested, so `repeat(a, 2, 4)` is a a (a (a)?)? and each count has one way
// through; optional copies in a row would offer several. A `max` below `min` gives exactly `min`
// copies.
Fst repeat(const Fst& a, int min, int max) {
    Fst out = accept("");
    for (int i = 0; i < min; ++i) out = std::move(out) + a;
    Fst tail = accept("");
    for (int i = min; i < max; ++i) tail = opt(a + tail);
    return std::move(out) + tail;
}

Fst any_of(const std::vector<Fst>& alternatives) {
    if (alternatives.empty()) return nothing();
    VF f = of(alternatives[0]);
    // All at once: one union at a time reserves room for exactly the states so far, copying the whole
    // machine again for every alternative.
    std::vector<const ::fst::Fst<StdArc>*> rest;
    // These pointers borrow from `alternatives`, which stays alive until the union is done.
    for (std::size_t i = 1; i < alternatives.size(); ++i) rest.push_back(&of(alternatives[i]));
    ::fst::Union(&f, rest);
    return wrap(std::move(f));
}

// Reads all of `in` before writing any of `out`, so every input is paired with every output and
// the weights of both count. For `1` to `one` the arcs are 1 without output, then o, n and e
// without input.
Fst cross(const Fst& in, const Fst& out) {
    return wrap(map_labels(of(in), true, false)) + wrap(map_labels(of(out), false, true));
}

Fst cross(std::string_view in, std::string_view out) { return cross(accept(in), accept(out)); }

Fst insert(std::string_view text) { return wrap(map_labels(of(accept(text)), false, true)); }

Fst remove(const Fst& a) { return wrap(map_labels(of(a), true, false)); }

namespace {
// Feeds what `left` writes into `right`. Matching needs left's arcs ordered by output and right's
// by input, and both are taken by value so that sorting leaves the operands alone.
Fst compose_of(VF left, VF right) {
    ::fst::ArcSort(&left, ::fst::OLabelCompare<StdArc>());
    sort_input(&right);
    VF out;
    ::fst::Compose(left, right, &out);
    return wrap(std::move(out));
}
}  // namespace

Fst compose(const Fst& a, const Fst& b) { return compose_of(mine(a), mine(b)); }
Fst compose(Fst&& a, const Fst& b) { return compose_of(mine(std::move(a)), mine(b)); }
Fst compose(const Fst& a, Fst&& b) { return compose_of(mine(a), mine(std::move(b))); }
Fst compose(Fst&& a, Fst&& b) { return compose_of(mine(std::move(a)), mine(std::move(b))); }

namespace {
// Adds `w` to every final weight, since `Times` adds costs. A path ends in one final state, so it
// pays `w` once however long it is.
Fst weight_of(VF f, float w) {
    if (f.Start() == ::fst::kNoStateId) return wrap(std::move(f));
    for (int s = 0; s < f.NumStates(); ++s)
        if (f.Final(s) != W::Zero()) f.SetFinal(s, ::fst::Times(f.Final(s), W(w)));
    return wrap(std::move(f));
}
}  // namespace

Fst weight(const Fst& a, float w) { return weight_of(mine(a), w); }
Fst weight(Fst&& a, float w) { return weight_of(mine(std::move(a)), w); }

namespace {
// OpenFst subtracts only an unweighted, deterministic acceptor without empty arcs. Those arcs go
// first, because determinising would treat them as ordinary labels and keep them.
Fst diff_of(VF left, const Fst& b) {
    VF subtrahend = of(b);
    ::fst::RmEpsilon(&subtrahend);
    VF det;
    ::fst::Determinize(subtrahend, &det);
    sort_input(&det);
    ::fst::RmEpsilon(&left);
    ::fst::ArcSort(&left, ::fst::OLabelCompare<StdArc>());
    VF out;
    ::fst::Difference(left, det, &out);
    return wrap(std::move(out));
}
}  // namespace

Fst diff(const Fst& a, const Fst& b) { return diff_of(mine(a), b); }
Fst diff(Fst&& a, const Fst& b) { return diff_of(mine(std::move(a)), b); }

namespace {
// Puts the input label on both sides, which leaves an acceptor of the texts the machine reads;
// weights stay.
Fst input_of_(VF f) {
    ::fst::Project(&f, ::fst::ProjectType::INPUT);
    return wrap(std::move(f));
}
}  // namespace

Fst input_of(const Fst& a) { return input_of_(mine(a)); }
Fst input_of(Fst&& a) { return input_of_(mine(std::move(a))); }

Fst output_of(const Fst& a) {
    VF f = of(a);
    ::fst::Project(&f, ::fst::ProjectType::OUTPUT);
    return wrap(std::move(f));
}

// Afterwards the arcs are no longer ordered by input label in general, so `finish` or `optimize`
// has to sort them before the machine is written.
Fst invert(const Fst& a) {
    VF f = of(a);
    ::fst::Invert(&f);
    return wrap(std::move(f));
}

namespace {
// Encoding turns each combination of input, output and weight into one symbol, so determinising
// works on any transducer and always ends. The result may still have several arcs for one input
// byte where output or weight differs. The same encoder must decode, as it holds the table of
// combinations.
Fst optimize_of(VF f, bool by_library = false) {
    ::fst::RmEpsilon(&f);
    ::fst::EncodeMapper<StdArc> encoder(::fst::kEncodeLabels | ::fst::kEncodeWeights, ::fst::ENCODE);
    ::fst::Encode(&f, &encoder);
    VF det;
    ::fst::Determinize(f, &det);
    if (by_library)
        ::fst::Minimize(&det);
    else
        minimize_encoded(&det);
    ::fst::Decode(&det, encoder);
    sort_input(&det);
    return wrap(std::move(det));
}
}  // namespace

Fst optimize(const Fst& a) { return optimize_of(mine(a)); }
Fst optimize_by_library(const Fst& a) { return optimize_of(mine(a), true); }
Fst optimize(Fst&& a) { return optimize_of(mine(std::move(a))); }

// With a value that writes 5, `token(field("n", value))` writes `tokens { n: "5" }`.
Fst field(std::string_view name, const Fst& value) {
    return insert(std::string(name) + ": \"") + value + insert("\"");
}

Fst block(std::string_view cls, const Fst& fields) {
    return insert(std::string(cls) + " { ") + fields + insert(" }");
}

Fst token(const Fst& body) { return block("tokens", body); }

Fst preserve_order() { return insert("preserve_order: true"); }

Fst sep() { return insert(" "); }

Fst blanks() { return star(remove(accept(" "))); }

// The counterpart of `field`: it skips blanks, drops the name and the quotes, and passes on what
// `value` makes of the text between them.
Fst vfield(std::string_view name, const Fst& value) {
    return blanks() + remove(accept(std::string(name) + ": \"")) + value + remove(accept("\""));
}

// Nothing here reads the blank after the opening brace; the body must, as `vfield` and `vblock` do
// with their leading `blanks`.
Fst vblock(std::string_view cls, const Fst& body) {
    return blanks() + remove(accept(std::string(cls))) + blanks() + remove(accept("{")) + body + blanks() +
           remove(accept("}"));
}

Fst vtokens(const Fst& body) { return vblock("tokens", body) + blanks(); }

Fst vpreserve_order() { return blanks() + remove(accept("preserve_order: true")); }

Shape shape(const Fst& a) {
    const VF& f = of(a);
    Shape s;
    s.states = static_cast<std::size_t>(f.NumStates());
    for (int state = 0; state < f.NumStates(); ++state) s.arcs += f.NumArcs(state);
    return s;
}

// Gives the first problem found, or an empty string when there is none.
std::string problems(const Fst& a) {
    const VF& f = of(a);
    if (f.Start() == ::fst::kNoStateId) return "has no start state";
    const int n = f.NumStates();
    std::vector<std::vector<int>> forward(n), backward(n), epsilon(n);
    for (int s = 0; s < n; ++s) {
        int previous = 0;
        for (::fst::ArcIterator<VF> it(f, s); !it.Done(); it.Next()) {
            const StdArc& arc = it.Value();
            if (arc.ilabel < 0 || arc.ilabel > 255 || arc.olabel < 0 || arc.olabel > 255)
                return "has a label above 255";
            // Equal neighbours pass, since several arcs may read the same byte.
            if (arc.ilabel < previous) return "has arcs not sorted by input label";
            previous = arc.ilabel;
            forward[s].push_back(arc.nextstate);
            backward[arc.nextstate].push_back(s);
            if (arc.ilabel == 0) epsilon[s].push_back(arc.nextstate);
        }
    }
    // Marks every state that can be reached from the given ones along the edges; run on the
    // reversed edges from the final states, it finds those that can still finish.
    const auto reach = [n](const std::vector<std::vector<int>>& edges, std::vector<int> from) {
        std::vector<char> seen(n, 0);
        for (int s : from) seen[s] = 1;
        while (!from.empty()) {
            const int s = from.back();
            from.pop_back();
            for (int t : edges[s])
                if (!seen[t]) {
                    seen[t] = 1;
                    from.push_back(t);
                }
        }
        return seen;
    };
    std::vector<int> finals;
    for (int s = 0; s < n; ++s)
        if (f.Final(s) != W::Zero()) finals.push_back(s);
    const auto reachable = reach(forward, {f.Start()});
    const auto coreachable = reach(backward, finals);
    for (int s = 0; s < n; ++s)
        if (!reachable[s] || !coreachable[s]) return "has a state that is not on a path from start to end";
    // Cycles among input-epsilon arcs: a colouring depth-first search.
    std::vector<char> colour(n, 0);
    for (int root = 0; root < n; ++root) {
        if (colour[root]) continue;
        std::vector<std::pair<int, std::size_t>> stack{{root, 0}};
        colour[root] = 1;
        while (!stack.empty()) {
            auto& [s, next] = stack.back();
            if (next == epsilon[s].size()) {
                colour[s] = 2;
                stack.pop_back();
                continue;
            }
            // The position moves on before the push below, which may move the stack and leave `s`
            // and `next` dangling. Such a cycle matters because a path could go round it without
            // reading anything, and `outputs` might never end.
            const int t = epsilon[s][next++];
            if (colour[t] == 1) return "has a cycle of input-epsilon arcs";
            if (colour[t] == 0) {
                colour[t] = 1;
                stack.emplace_back(t, 0);
            }
        }
    }
    return {};
}

namespace {
// Trims and sorts without merging states, so it costs far less than `optimize` and keeps the
// machine's shape.
Fst finish_of(VF f) {
    ::fst::Connect(&f);
    sort_input(&f);
    return wrap(std::move(f));
}
}  // namespace

Fst finish(const Fst& a) { return finish_of(mine(a)); }
Fst finish(Fst&& a) { return finish_of(mine(std::move(a))); }

std::string binary(const Fst& a) {
    std::ostringstream out;
    ::fst::FstWriteOptions options("grammar");
    of(a).Write(out, options);
    return out.str();
}

std::string gzip_member(std::string_view name, std::string_view body) {
    z_stream z{};
    // Level 7 with the default memory: on these long repetitive bodies the highest level's deeper match
    // search takes several times as long and gives members no smaller.
    if (deflateInit2(&z, 7, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflate");
    // The header keeps only a pointer, and zlib reads the name up to its NUL, so a terminated copy
    // must live until `deflate` has run.
    std::string stored_name(name);
    gz_header header{};
    header.name = reinterpret_cast<Bytef*>(stored_name.data());
    // Fixed header fields in place of the clock or the platform, so the same name and body give
    // the same bytes with the same zlib.
    header.time = 0;
    header.os = 3;
    deflateSetHeader(&z, &header);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    z.avail_in = static_cast<uInt>(body.size());
    // Room for the worst case, so that the single `deflate` call can finish; the string is cut to
    // its real length afterwards.
    std::string out(deflateBound(&z, body.size()) + stored_name.size() + 64, '\0');
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    // Runs before the status check, so the stream is released on failure too.
    deflateEnd(&z);
    if (status != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
    return out;
}

// Goes through the written form, so the result is what the loader makes of those bytes and not the
// builder's own machine.
textnorm::fst::GrammarPtr to_grammar(const Fst& a) {
    return textnorm::fst::load_body(binary(finish(a)));
}

// Lists every path that reads the whole text, in no set order. Two paths that write the same text
// give two entries.
std::vector<Output> outputs(const Fst& a, std::string_view text) {
    VF composed = of(compose(accept(text), a));
    ::fst::Connect(&composed);
    std::vector<Output> found;
    if (composed.Start() == ::fst::kNoStateId) return found;
    struct Step {
        int state;
        std::string text;
        float weight;
    };
    std::vector<Step> stack{{composed.Start(), "", 0}};
    while (!stack.empty()) {
        Step step = std::move(stack.back());
        stack.pop_back();
        // A final state ends one output but not the walk, since longer paths may go on from it.
        if (composed.Final(step.state) != W::Zero())
            found.push_back({step.text, step.weight + composed.Final(step.state).Value()});
        for (::fst::ArcIterator<VF> it(composed, step.state); !it.Done(); it.Next()) {
            const StdArc& arc = it.Value();
            std::string t = step.text;
            if (arc.olabel) t.push_back(static_cast<char>(arc.olabel));
            stack.push_back({arc.nextstate, std::move(t), step.weight + arc.weight.Value()});
        }
    }
    return found;
}

// Returns at most `n` paths, cheapest first. They differ as paths, so two may still write the same
// text.
std::vector<Output> best_paths(const textnorm::fst::Grammar& grammar, std::string_view text, int n) {
    const VF input = of(accept(text));
    VF composed;
    ::fst::Compose(input, grammar.fst, &composed);
    VF best;
    ::fst::ShortestPath(composed, &best, n);
    std::vector<Output> found;
    if (best.Start() == ::fst::kNoStateId) return found;
    // Each path leaves the start state by its own arc.
    for (::fst::ArcIterator<VF> first(best, best.Start()); !first.Done(); first.Next()) {
        Output path{"", first.Value().weight.Value()};
        if (first.Value().olabel) path.text.push_back(static_cast<char>(first.Value().olabel));
        int state = first.Value().nextstate;
        // Beyond the start each path is a plain chain, so following the first arc of every state
        // traces it to its end.
        while (best.Final(state) == W::Zero()) {
            ::fst::ArcIterator<VF> it(best, state);
            path.weight += it.Value().weight.Value();
            if (it.Value().olabel) path.text.push_back(static_cast<char>(it.Value().olabel));
            state = it.Value().nextstate;
        }
        path.weight += best.Final(state).Value();
        found.push_back(std::move(path));
    }
    // When the start state is itself final and has no arcs, the one path is empty and the loop
    // above never saw it.
    if (found.empty() && best.Final(best.Start()) != W::Zero()) found.push_back({"", best.Final(best.Start()).Value()});
    std::sort(found.begin(), found.end(), [](const Output& a, const Output& b) { return a.weight < b.weight; });
    return found;
}

}  // namespace textnorm::grammar
