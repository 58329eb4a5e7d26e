#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "textnorm/src/fst/engine/grammar_impl.h"
#include "textnorm/src/fst/engine/utf8.h"

namespace textnorm::fst {

namespace engine {
namespace {

using ::fst::StdArc;

// Composed states by their (text position, grammar state) pair, numbered in the order they are first
// reached: open addressing over 64-bit keys.
class StateNumbers {
public:
    StateNumbers() : keys_(1 << 12, kEmpty), numbers_(1 << 12) {}

    // The number of the pair, or `next` (then recorded) when the pair is new.
    int find_or_add(std::uint64_t key, int next) {
        if (2 * (count_ + 1) > keys_.size()) grow();
        std::size_t i = slot(key);
        while (keys_[i] != kEmpty) {
            if (keys_[i] == key) return numbers_[i];
            i = (i + 1) & (keys_.size() - 1);
        }
        keys_[i] = key;
        numbers_[i] = next;
        ++count_;
        return next;
    }

private:
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

    std::size_t slot(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 32) & (keys_.size() - 1);
    }

    void grow() {
        std::vector<std::uint64_t> keys(keys_.size() * 2, kEmpty);
        std::vector<int> numbers(keys.size());
        keys.swap(keys_);
        numbers.swap(numbers_);
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (keys[k] == kEmpty) continue;
            std::size_t i = slot(keys[k]);
            while (keys_[i] != kEmpty) i = (i + 1) & (keys_.size() - 1);
            keys_[i] = keys[k];
            numbers_[i] = numbers[k];
        }
    }

    std::vector<std::uint64_t> keys_;
    std::vector<int> numbers_;
    std::size_t count_ = 0;
};

struct ComposedArc {
    int target;
    int olabel;
    float weight;
};

// The composition of the text's chain acceptor with the grammar, as the transducer library's lazy
// composition (sequence filter, sorted matchers) builds it when it is expanded state by state in number
// order: the same states with the same numbers and each state's arcs in the same order, so the path search
// below breaks ties exactly as it would on that machine. At each state the grammar's input-epsilon arcs
// come first, then its arcs that read the next byte (found by binary search; a byte 0 of the text is an
// epsilon of the chain, which moves on alone and blocks the grammar's epsilons there). States that reach
// no final state are kept: nothing from them reaches a state that does, so they change no result.
struct Composition {
    std::vector<int> first_arc;  // per state, then one past the last arc
    std::vector<ComposedArc> arcs;
    std::vector<float> finals;   // per state; infinity where not final
};

Composition compose(const detail::BodyFstImpl& grammar, std::string_view text) {
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    Composition c;
    const int grammar_start = grammar.Start();
    if (grammar_start == ::fst::kNoStateId) return c;
    const std::size_t length = text.size();
    std::vector<std::pair<std::uint32_t, int>> tuples;  // (text position, grammar state) per composed state
    StateNumbers numbers;
    const auto key = [](std::uint32_t position, int state) {
        return static_cast<std::uint64_t>(position) << 32 | static_cast<std::uint32_t>(state);
    };
    const auto reach = [&](std::uint32_t position, int state) {
        const int next = static_cast<int>(tuples.size());
        const int number = numbers.find_or_add(key(position, state), next);
        if (number == next) tuples.emplace_back(position, state);
        return number;
    };
    reach(0, grammar_start);
    for (std::size_t s = 0; s < tuples.size(); ++s) {
        const auto [position, state] = tuples[s];
        c.first_arc.push_back(static_cast<int>(c.arcs.size()));
        c.finals.push_back(position == length ? grammar.Final(state).Value() : kInfinity);
        if (position < length && text[position] == 0) {
            c.arcs.push_back({reach(position + 1, state), 0, 0.0f});
            continue;
        }
        const StdArc* arcs = grammar.Arcs(state);
        const StdArc* const end = arcs + grammar.NumArcs(state);
        const StdArc* arc = arcs;
        for (; arc != end && arc->ilabel == 0; ++arc) {
            const int target = reach(position, arc->nextstate);
            c.arcs.push_back({target, arc->olabel, arc->weight.Value()});
        }
        if (position == length) continue;
        const int byte = static_cast<unsigned char>(text[position]);
        arc = std::lower_bound(arc, end, byte, [](const StdArc& a, int label) { return a.ilabel < label; });
        for (; arc != end && arc->ilabel == byte; ++arc) {
            const int target = reach(position + 1, arc->nextstate);
            c.arcs.push_back({target, arc->olabel, arc->weight.Value()});
        }
    }
    c.first_arc.push_back(static_cast<int>(c.arcs.size()));
    return c;
}

}  // namespace

// The builder guarantees no input-epsilon cycle, so the composition with a chain is acyclic and one
// relaxation pass in depth-first order finds the least-weight path.
std::optional<std::string> apply(const Grammar& grammar, std::string_view text) {
    const Composition composed = compose(grammar.fst.impl(), text);
    const int count = static_cast<int>(composed.finals.size());
    if (count == 0) return std::nullopt;
    const int start = 0;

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
        for (int a = composed.first_arc[state]; a < composed.first_arc[state + 1]; ++a)
            if (!visited[composed.arcs[a].target]) stack.emplace_back(composed.arcs[a].target, false);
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
        for (int a = composed.first_arc[state]; a < composed.first_arc[state + 1]; ++a) {
            const ComposedArc& arc = composed.arcs[a];
            const float candidate = here + arc.weight;
            if (candidate < distance[arc.target]) {
                distance[arc.target] = candidate;
                back[arc.target] = {state, arc.olabel};
            }
        }
    }

    int end = -1;
    float best = kInfinity;
    for (int state = 0; state < count; ++state) {
        const float final_weight = composed.finals[state];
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
