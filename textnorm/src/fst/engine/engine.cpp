#include <fst/compose.h>

#include <limits>
#include <vector>

#include "textnorm/src/fst/engine/grammar_impl.h"
#include "textnorm/src/fst/engine/utf8.h"

namespace textnorm::fst {

namespace engine {

namespace {

using ::fst::StdArc;
using ::fst::StdVectorFst;

StdVectorFst linear_acceptor(std::string_view text) {
    StdVectorFst input;
    input.ReserveStates(static_cast<int>(text.size()) + 1);
    int state = input.AddState();
    input.SetStart(state);
    for (unsigned char byte : text) {
        const int next = input.AddState();
        input.AddArc(state, StdArc(byte, byte, StdArc::Weight::One(), next));
        state = next;
    }
    input.SetFinal(state, StdArc::Weight::One());
    // A chain is sorted on both tapes; saying so spares composition a check.
    input.SetProperties(::fst::kOLabelSorted | ::fst::kILabelSorted, ::fst::kOLabelSorted | ::fst::kILabelSorted);
    return input;
}

}  // namespace

// The grammar is composed against directly, never copied: it is only read, and the transducer library
// keeps its property bits atomically. The builder guarantees no input-epsilon cycle, so the composition
// with a chain is acyclic and one relaxation pass in depth-first order finds the least-weight path; no
// epsilon removal is needed for that.
std::optional<std::string> apply(const Grammar& grammar, std::string_view text) {
    const StdVectorFst input = linear_acceptor(text);
    StdVectorFst composed;
    ::fst::Compose(input, grammar.fst, &composed);
    if (composed.Properties(::fst::kError, false)) return std::nullopt;
    const int start = composed.Start();
    const int count = composed.NumStates();
    if (count == 0 || start == ::fst::kNoStateId) return std::nullopt;

    // Depth-first order, reversed post-order: a topological order of the acyclic composition.
    std::vector<unsigned char> visited(count, 0);
    std::vector<int> order;
    order.reserve(count);
    std::vector<std::pair<int, bool>> stack;
    stack.emplace_back(start, false);
    while (!stack.empty()) {
        const auto [state, expanded] = stack.back();
        stack.pop_back();
        if (expanded) {
            order.push_back(state);
            continue;
        }
        if (visited[state]) continue;
        visited[state] = 1;
        stack.emplace_back(state, true);
        for (::fst::ArcIterator<StdVectorFst> it(composed, state); !it.Done(); it.Next())
            if (!visited[it.Value().nextstate]) stack.emplace_back(it.Value().nextstate, false);
    }

    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    struct Back {
        int from = -1;
        int label = 0;
    };
    std::vector<float> distance(count, kInfinity);
    std::vector<Back> back(count);
    distance[start] = 0.0f;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const int state = *it;
        const float here = distance[state];
        if (here == kInfinity) continue;
        for (::fst::ArcIterator<StdVectorFst> arcs(composed, state); !arcs.Done(); arcs.Next()) {
            const auto& arc = arcs.Value();
            const float candidate = here + arc.weight.Value();
            if (candidate < distance[arc.nextstate]) {
                distance[arc.nextstate] = candidate;
                back[arc.nextstate] = {state, arc.olabel};
            }
        }
    }

    int end = -1;
    float best = kInfinity;
    for (int state = 0; state < count; ++state) {
        const float final_weight = composed.Final(state).Value();
        if (final_weight == kInfinity || distance[state] == kInfinity) continue;
        const float total = distance[state] + final_weight;
        if (total < best) {
            best = total;
            end = state;
        }
    }
    if (end < 0) return std::nullopt;

    std::string bytes;
    for (int state = end; back[state].from >= 0; state = back[state].from)
        if (back[state].label != 0) bytes.push_back(static_cast<char>(back[state].label & 0xFF));
    if (bytes.empty()) return std::nullopt;
    return utf8::repair(std::string(bytes.rbegin(), bytes.rend()));
}

}  // namespace engine

}  // namespace textnorm::fst
