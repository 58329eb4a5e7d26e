#include "textnorm/src/fst/engine/closures.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "textnorm/src/fst/engine/grammar_impl.h"

namespace textnorm::fst::detail {

namespace {

// States with more arcs than this find a byte's arcs through an index instead of a scan.
constexpr std::size_t kScanned = 12;

Closure build(const BodyFstImpl& grammar, int from) {
    using Arc = BodyFstImpl::Arc;
    // Paths are ranked as the search ranks them: by weight, and of two equal ones the one that leaves the
    // other by an earlier arc (a state's epsilon arcs come before the arcs that read). A walk that takes
    // the arcs in their order meets the paths in that order, so a state keeps the first path it is reached
    // by until a lighter one comes; an arc back to a state on the walk would close a cycle, which the
    // builder never makes, and is not taken.
    std::unordered_map<int, int> local;
    std::vector<int> states;
    std::vector<float> weight;
    std::vector<std::pair<int, std::size_t>> way;  // (from, arc) of the kept path
    std::vector<char> on_walk;
    const auto index_of = [&](int state) {
        const auto [it, added] = local.try_emplace(state, static_cast<int>(states.size()));
        if (added) {
            states.push_back(state);
            weight.push_back(Closure::kNone);
            way.push_back({-1, 0});
            on_walk.push_back(0);
        }
        return it->second;
    };
    struct Frame {
        int index;
        std::size_t next;
    };
    std::vector<Frame> walk;
    const int root = index_of(from);
    weight[root] = 0.0f;
    walk.push_back({root, 0});
    on_walk[root] = 1;
    while (!walk.empty()) {
        Frame& frame = walk.back();
        const int state = states[frame.index];
        const Arc* arcs = grammar.Arcs(state);
        const std::size_t n = grammar.NumArcs(state);
        if (frame.next < n && arcs[frame.next].ilabel == 0) {
            const std::size_t a = frame.next++;
            const int target = index_of(arcs[a].nextstate);
            const float candidate = weight[walk.back().index] + arcs[a].weight.Value();
            if (!on_walk[target] && candidate < weight[target]) {
                weight[target] = candidate;
                way[target] = {walk.back().index, a};
                on_walk[target] = 1;
                walk.push_back({target, 0});
            }
            continue;
        }
        on_walk[frame.index] = 0;
        walk.pop_back();
    }

    // The kept paths form a tree; in the paths' order, a state's end comes first, then what its epsilon arcs
    // lead to, then its own arcs that read.
    const std::size_t count = states.size();
    std::vector<std::vector<int>> below(count);
    for (std::size_t k = 0; k < count; ++k)
        if (way[k].first >= 0) below[way[k].first].push_back(static_cast<int>(k));
    for (auto& children : below)
        std::sort(children.begin(), children.end(), [&](int a, int b) { return way[a].second < way[b].second; });
    std::vector<std::string> written(count);
    Closure closure;
    struct Found {
        ClosureArc arc;
        std::string output;
    };
    std::vector<Found> found;
    struct Visit {
        int index;
        std::size_t child;
    };
    std::vector<Visit> visits{{root, 0}};
    while (!visits.empty()) {
        Visit& visit = visits.back();
        const int index = visit.index;
        const int state = states[index];
        const Arc* arcs = grammar.Arcs(state);
        if (visit.child == 0) {
            const float final_weight = grammar.Final(state).Value();
            if (final_weight != Closure::kNone && weight[index] + final_weight < closure.final) {
                closure.final = weight[index] + final_weight;
                closure.final_output = static_cast<std::uint32_t>(closure.text.size());
                closure.final_length = static_cast<std::uint32_t>(written[index].size());
                closure.text += written[index];
            }
        }
        if (visit.child < below[index].size()) {
            const int child = below[index][visit.child++];
            written[child] = written[index];
            if (const int label = arcs[way[child].second].olabel; label != 0) written[child] += static_cast<char>(label);
            visits.push_back({child, 0});
            continue;
        }
        for (std::size_t a = 0, n = grammar.NumArcs(state); a < n; ++a) {
            if (arcs[a].ilabel == 0) continue;
            Found f{{arcs[a].nextstate, weight[index] + arcs[a].weight.Value(), 0, 0, static_cast<unsigned char>(arcs[a].ilabel)},
                    written[index]};
            if (arcs[a].olabel != 0) f.output += static_cast<char>(arcs[a].olabel);
            found.push_back(std::move(f));
        }
        visits.pop_back();
    }

    // Of the ways to one state on one byte only the first of the lightest can be on a best path; the others
    // are dropped and the rest keep their order, byte by byte.
    std::unordered_map<std::uint64_t, std::size_t> winner;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const std::uint64_t key = std::uint64_t{found[i].arc.byte} << 32 | static_cast<std::uint32_t>(found[i].arc.target);
        const auto [it, added] = winner.try_emplace(key, i);
        if (!added && found[i].arc.weight < found[it->second].arc.weight) it->second = i;
    }
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const std::uint64_t key = std::uint64_t{found[i].arc.byte} << 32 | static_cast<std::uint32_t>(found[i].arc.target);
        if (winner.at(key) == i) kept.push_back(i);
    }
    std::stable_sort(kept.begin(), kept.end(), [&](std::size_t a, std::size_t b) { return found[a].arc.byte < found[b].arc.byte; });
    for (const std::size_t i : kept) {
        ClosureArc arc = found[i].arc;
        arc.output = static_cast<std::uint32_t>(closure.text.size());
        arc.length = static_cast<std::uint32_t>(found[i].output.size());
        closure.text += found[i].output;
        closure.arcs.push_back(arc);
    }
    if (closure.arcs.size() > kScanned) {
        closure.first.assign(257, 0);
        for (const ClosureArc& arc : closure.arcs) ++closure.first[arc.byte + 1];
        for (std::size_t b = 1; b < 257; ++b) closure.first[b] += closure.first[b - 1];
    }
    return closure;
}

}  // namespace

const ClosureArc* Closure::begin(unsigned char byte) const {
    if (!first.empty()) return arcs.data() + first[byte];
    const ClosureArc* arc = arcs.data();
    const ClosureArc* const last = arc + arcs.size();
    while (arc != last && arc->byte < byte) ++arc;
    return arc;
}

const ClosureArc* Closure::end(unsigned char byte) const {
    if (!first.empty()) return arcs.data() + first[byte + 1];
    const ClosureArc* arc = begin(byte);
    const ClosureArc* const last = arcs.data() + arcs.size();
    while (arc != last && arc->byte == byte) ++arc;
    return arc;
}

Closures::Closures(std::size_t states)
    : states_(states), chunks_(new std::atomic<Slot*>[(states >> kChunkBits) + 1]()) {}

Closures::~Closures() {
    for (std::size_t c = 0; c <= (states_ >> kChunkBits); ++c) {
        Slot* chunk = chunks_[c].load(std::memory_order_acquire);
        if (!chunk) continue;
        for (std::size_t s = 0; s < (std::size_t{1} << kChunkBits); ++s) delete chunk[s].load(std::memory_order_acquire);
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
    auto made = std::make_unique<Closure>(build(grammar, state));
    if (slot.compare_exchange_strong(closure, made.get(), std::memory_order_acq_rel)) return *made.release();
    return *closure;
}

}  // namespace textnorm::fst::detail
