#include "textnorm/src/fst/engine/closures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <tuple>
#include <vector>

#include "textnorm/src/fst/engine/grammar_impl.h"
#include "textnorm/src/fst/engine/stamped_map.h"

namespace textnorm::fst::detail {

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// States with more arcs than this find a byte's arcs through an index instead of a scan.
constexpr std::size_t kScanned = 6;
constexpr std::uint16_t kNoNode = std::numeric_limits<std::uint16_t>::max();

// What making a closure needs, kept by each thread: most closures are small, and allocating these afresh
// for each cost more than the making.
struct Scratch {
    StampedMap local;
    std::vector<int> states;
    std::vector<float> weight;
    std::vector<int> way_from;            // the kept way's state before, -1 for the first
    std::vector<std::uint32_t> way_arc;   // and its arc there
    std::vector<char> on_walk;
    std::vector<std::pair<int, std::size_t>> walk;  // (state, next arc)
    std::vector<std::tuple<int, std::uint32_t, int>> edges;  // (from, arc, to) of the kept ways
    std::vector<std::uint32_t> children_begin;
    std::vector<int> children;
    std::vector<std::pair<int, std::size_t>> visits;  // (state, next child)
    std::vector<ClosureNode> nodes;
    std::vector<ClosureArc> found;
    std::vector<std::uint32_t> order;
    StampedMap targets;
    std::vector<std::uint32_t> winner;
};

const Closure* build(const BodyFstImpl& grammar, int from) {
    using Arc = BodyFstImpl::Arc;
    thread_local Scratch s;
    s.local.next_round();
    s.states.clear();
    s.weight.clear();
    s.way_from.clear();
    s.way_arc.clear();
    s.on_walk.clear();
    const auto index_of = [&](int state) {
        const int fresh = static_cast<int>(s.states.size());
        const int index = s.local.find_or_add(static_cast<std::uint32_t>(state), fresh);
        if (index == fresh) {
            s.states.push_back(state);
            s.weight.push_back(Closure::kNone);
            s.way_from.push_back(-1);
            s.way_arc.push_back(0);
            s.on_walk.push_back(0);
        }
        return index;
    };
    // Paths are ranked as the search ranks them: by weight, and of two equal ones the one that leaves the
    // other by an earlier arc (a state's epsilon arcs come before the arcs that read). A walk that takes
    // the arcs in their order meets the paths in that order, so a state keeps the first path it is reached
    // by until a lighter one comes; an arc back to a state on the walk would close a cycle, which the
    // builder never makes, and is not taken.
    const int root = index_of(from);
    s.weight[root] = 0.0f;
    s.on_walk[root] = 1;
    s.walk.assign(1, {root, 0});
    while (!s.walk.empty()) {
        auto& [index, next] = s.walk.back();
        const int state = s.states[index];
        const Arc* arcs = grammar.Arcs(state);
        if (next < grammar.NumArcs(state) && arcs[next].ilabel == 0) {
            const std::size_t a = next++;
            const int here = index;
            const int target = index_of(arcs[a].nextstate);
            const float candidate = s.weight[here] + arcs[a].weight.Value();
            if (!s.on_walk[target] && candidate < s.weight[target]) {
                s.weight[target] = candidate;
                s.way_from[target] = here;
                s.way_arc[target] = static_cast<std::uint32_t>(a);
                s.on_walk[target] = 1;
                s.walk.emplace_back(target, 0);
            }
            continue;
        }
        s.on_walk[index] = 0;
        s.walk.pop_back();
    }
    const std::size_t count = s.states.size();
    if (count >= kNoNode) fail("a grammar state reaches more than 65534 states without reading");

    // The kept ways form a tree. In the order of the paths a state's end comes first, then what its epsilon
    // arcs lead to, then its own arcs that read.
    s.edges.clear();
    for (std::size_t k = 0; k < count; ++k)
        if (s.way_from[k] >= 0) s.edges.emplace_back(s.way_from[k], s.way_arc[k], static_cast<int>(k));
    std::sort(s.edges.begin(), s.edges.end());
    s.children_begin.assign(count + 1, 0);
    s.children.clear();
    for (const auto& [parent, arc, child] : s.edges) {
        ++s.children_begin[parent + 1];
        s.children.push_back(child);
    }
    for (std::size_t k = 1; k <= count; ++k) s.children_begin[k] += s.children_begin[k - 1];
    s.nodes.assign(count, ClosureNode{kNoNode, 0, 0});
    s.found.clear();
    float final_weight = Closure::kNone;
    std::uint16_t final_node = 0;
    s.visits.assign(1, {root, 0});
    while (!s.visits.empty()) {
        auto& [index, child] = s.visits.back();
        const int state = s.states[index];
        const Arc* arcs = grammar.Arcs(state);
        if (child == 0) {
            const float end = grammar.Final(state).Value();
            if (end != Closure::kNone && s.weight[index] + end < final_weight) {
                final_weight = s.weight[index] + end;
                final_node = static_cast<std::uint16_t>(index);
            }
        }
        if (s.children_begin[index] + child < s.children_begin[index + 1]) {
            const int next = s.children[s.children_begin[index] + child++];
            const auto label = static_cast<unsigned char>(arcs[s.way_arc[next]].olabel);
            s.nodes[next] = {static_cast<std::uint16_t>(index),
                             static_cast<std::uint16_t>(s.nodes[index].length + (label != 0 ? 1 : 0)), label};
            if (s.nodes[next].length == kNoNode) fail("a grammar writes more than 65534 bytes without reading");
            s.visits.emplace_back(next, 0);
            continue;
        }
        for (std::size_t a = 0, n = grammar.NumArcs(state); a < n; ++a) {
            if (arcs[a].ilabel == 0) continue;
            s.found.push_back({arcs[a].nextstate, s.weight[index] + arcs[a].weight.Value(), static_cast<std::uint16_t>(index),
                               static_cast<unsigned char>(arcs[a].olabel), static_cast<unsigned char>(arcs[a].ilabel)});
        }
        s.visits.pop_back();
    }

    // Of the ways to one state on one byte only the first of the lightest can be on a best path; the others
    // are dropped and the rest keep their order, byte by byte.
    s.targets.next_round();
    s.winner.clear();
    for (std::size_t i = 0; i < s.found.size(); ++i) {
        const int fresh = static_cast<int>(s.winner.size());
        const int key = s.targets.find_or_add(std::uint64_t{s.found[i].byte} << 32 | static_cast<std::uint32_t>(s.found[i].target), fresh);
        if (key == fresh) {
            s.winner.push_back(static_cast<std::uint32_t>(i));
        } else if (s.found[i].weight < s.found[s.winner[key]].weight) {
            s.winner[key] = static_cast<std::uint32_t>(i);
        }
    }
    s.order = s.winner;
    std::sort(s.order.begin(), s.order.end());
    std::stable_sort(s.order.begin(), s.order.end(), [&](std::uint32_t a, std::uint32_t b) { return s.found[a].byte < s.found[b].byte; });
    if (s.order.size() > std::numeric_limits<std::uint16_t>::max()) fail("a grammar state has more than 65535 ways on");

    const bool indexed = s.order.size() > kScanned;
    const std::size_t size = sizeof(Closure) + (indexed ? 257 * sizeof(std::uint16_t) : 0) + alignof(ClosureArc) +
                             s.order.size() * sizeof(ClosureArc) + alignof(ClosureNode) + count * sizeof(ClosureNode);
    auto* closure = new (::operator new(size)) Closure;
    closure->final = final_weight;
    closure->final_node = final_node;
    closure->arc_count = static_cast<std::uint32_t>(s.order.size());
    closure->index_count = indexed ? 257 : 0;
    closure->node_count = static_cast<std::uint32_t>(count);
    auto* arcs = const_cast<ClosureArc*>(closure->arcs());
    for (std::size_t i = 0; i < s.order.size(); ++i) arcs[i] = s.found[s.order[i]];
    if (indexed) {
        auto* index = const_cast<std::uint16_t*>(closure->index());
        std::fill(index, index + 257, 0);
        for (std::size_t i = 0; i < s.order.size(); ++i) ++index[arcs[i].byte + 1];
        for (std::size_t b = 1; b < 257; ++b) index[b] = static_cast<std::uint16_t>(index[b] + index[b - 1]);
    }
    std::copy(s.nodes.begin(), s.nodes.end(), const_cast<ClosureNode*>(closure->nodes()));
    return closure;
}

}  // namespace

void Closure::write(std::uint16_t node, unsigned char label, std::string& out) const {
    const ClosureNode* tree = nodes();
    const std::size_t at = out.size(), length = tree[node].length;
    out.resize(at + length + (label != 0 ? 1 : 0));
    std::size_t k = at + length;
    for (std::uint16_t i = node; k > at; i = tree[i].before)
        if (tree[i].label != 0) out[--k] = static_cast<char>(tree[i].label);
    if (label != 0) out[at + length] = static_cast<char>(label);
}

Closures::Closures(std::size_t states)
    : states_(states), chunks_(new std::atomic<Slot*>[(states >> kChunkBits) + 1]()) {}

Closures::~Closures() {
    for (std::size_t c = 0; c <= (states_ >> kChunkBits); ++c) {
        Slot* chunk = chunks_[c].load(std::memory_order_acquire);
        if (!chunk) continue;
        for (std::size_t s = 0; s < (std::size_t{1} << kChunkBits); ++s) release(chunk[s].load(std::memory_order_acquire));
        delete[] chunk;
    }
}

const Closure& Closures::of(const BodyFstImpl& grammar, int state) const {
    std::atomic<Slot*>& place = chunks_[static_cast<std::size_t>(state) >> kChunkBits];
    Slot* chunk = place.load(std::memory_order_acquire);
    if (!chunk) {
        auto fresh = std::unique_ptr<Slot[]>(new Slot[std::size_t{1} << kChunkBits]());
        if (place.compare_exchange_strong(chunk, fresh.get(), std::memory_order_acq_rel)) chunk = fresh.release();
    }
    Slot& slot = chunk[static_cast<std::size_t>(state) & ((std::size_t{1} << kChunkBits) - 1)];
    const Closure* closure = slot.load(std::memory_order_acquire);
    if (closure) return *closure;
    const Closure* made = build(grammar, state);
    if (slot.compare_exchange_strong(closure, made, std::memory_order_acq_rel)) return *made;
    release(made);
    return *closure;
}

void Closures::release(const Closure* closure) {
    if (!closure) return;
    closure->~Closure();
    ::operator delete(const_cast<Closure*>(closure));
}

}  // namespace textnorm::fst::detail
