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
// reached: open addressing over 64-bit keys. A slot counts as filled only when stamped with the current
// round, so starting a new text costs nothing however large the table has grown.
class StateNumbers {
public:
    void reset() {
        if (slots_.empty()) grow_to(1 << 12);
        if (++round_ == 0) {
            for (Slot& slot : slots_) slot.round = 0;
            round_ = 1;
        }
        count_ = 0;
    }

    // The number of the pair, or `next` (then recorded) when the pair is new.
    int find_or_add(std::uint64_t key, int next) {
        if (2 * (count_ + 1) > slots_.size()) grow_to(slots_.size() * 2);
        std::size_t i = index(key);
        while (slots_[i].round == round_) {
            if (slots_[i].key == key) return slots_[i].number;
            i = (i + 1) & (slots_.size() - 1);
        }
        slots_[i] = {key, next, round_};
        ++count_;
        return next;
    }

private:
    // One slot is one memory fetch: with tens of thousands of states the table outgrows the caches.
    struct Slot {
        std::uint64_t key;
        int number;
        std::uint32_t round;
    };

    std::size_t index(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 32) & (slots_.size() - 1);
    }

    void grow_to(std::size_t size) {
        std::vector<Slot> old(size, Slot{0, 0, 0});
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (slot.round != round_) continue;
            std::size_t i = index(slot.key);
            while (slots_[i].round == round_) i = (i + 1) & (slots_.size() - 1);
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::uint32_t round_ = 0;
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

struct Back {
    int from = -1;
    int label = 0;
};

// Everything one application needs, kept by each thread between calls: a sentence against a classifier
// composes tens of thousands of states, and fetching that memory afresh for every call cost more than the
// search itself.
struct Workspace {
    Composition composed;
    std::vector<std::pair<std::uint32_t, int>> tuples;  // (text position, grammar state) per composed state
    StateNumbers numbers;
    std::vector<unsigned char> visited;
    std::vector<int> order;
    std::vector<std::pair<int, bool>> stack;
    std::vector<float> distance;
    std::vector<Back> back;
};

// A workspace grown past this many composed states (about fifteen megabytes; a long sentence against a
// classifier gets there) is given back after the call instead of kept.
constexpr std::size_t kKeptStates = std::size_t{1} << 17;

void compose(const detail::BodyFstImpl& grammar, std::string_view text, Workspace& w) {
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    Composition& c = w.composed;
    c.first_arc.clear();
    c.arcs.clear();
    c.finals.clear();
    const int grammar_start = grammar.Start();
    if (grammar_start == ::fst::kNoStateId) return;
    const std::size_t length = text.size();
    auto& tuples = w.tuples;
    tuples.clear();
    StateNumbers& numbers = w.numbers;
    numbers.reset();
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
}

// The builder guarantees no input-epsilon cycle, so the composition with a chain is acyclic and one
// relaxation pass in depth-first order finds the least-weight path.
std::optional<std::string> search(const detail::BodyFstImpl& grammar, std::string_view text, Workspace& w) {
    compose(grammar, text, w);
    const Composition& composed = w.composed;
    const int count = static_cast<int>(composed.finals.size());
    if (count == 0) return std::nullopt;
    const int start = 0;

    // Depth-first order, reversed post-order: a topological order of the acyclic composition.
    auto& visited = w.visited;
    visited.assign(count, 0);
    auto& order = w.order;
    order.clear();
    auto& stack = w.stack;
    stack.clear();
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
    auto& distance = w.distance;
    distance.assign(count, kInfinity);
    auto& back = w.back;
    back.assign(count, Back{});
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

}  // namespace

std::optional<std::string> apply(const Grammar& grammar, std::string_view text) {
    thread_local Workspace w;
    std::optional<std::string> result = search(grammar.fst.impl(), text, w);
    if (w.tuples.capacity() > kKeptStates) w = Workspace{};
    return result;
}

}  // namespace engine

}  // namespace textnorm::fst
