#pragma once
// A grammar as the engine walks it: every state seen through its input-epsilon arcs. Most of a normalization
// grammar's states only write (the tags of every class a token may open), and walking them state by state
// cost a few hundred composed states for each byte of text where a handful read it. Each state's view is
// made the first time a text reaches it and kept for the grammar's life; only C++17 units include this.
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>

namespace textnorm::fst::detail {

class BodyFstImpl;

// One way on from a state: the epsilon arcs of the way to tree node `node` first, then one arc reading
// `byte`, which writes `label` (0: nothing).
struct ClosureArc {
    int target;
    float weight;  // of the whole way
    std::uint16_t node;
    unsigned char label;
    unsigned char byte;
};

// The tree of the ways a closure keeps: each node is a state reached, with the node before it, what the
// arc between them writes, and how many bytes the way from the closure's own state writes.
struct ClosureNode {
    std::uint16_t before;
    std::uint16_t length;
    unsigned char label;
};

// Everything a state reaches through input-epsilon arcs, by the least-weight way to each state there: the
// arcs that read on from them, by byte, and the cheapest way to end. Of two ways of equal weight the one
// through the earlier arc is kept, as the search keeps the earlier of two equal paths. One block of memory:
// this header, then (for states with many arcs) where each byte's arcs begin, the arcs (by byte; of one
// byte, in the order of their ways) and the tree. A stretch of numbers reaches tens of thousands of these,
// more than the caches hold: the part one byte needs is a fetch or two, and what a way writes is kept
// once in the tree instead of once for every arc at its end.
struct Closure {
    static constexpr float kNone = std::numeric_limits<float>::infinity();
    float final = kNone;
    std::uint16_t final_node = 0;
    std::uint32_t arc_count = 0;
    std::uint32_t index_count = 0;  // 257 or 0
    std::uint32_t node_count = 0;

    const std::uint16_t* index() const { return reinterpret_cast<const std::uint16_t*>(this + 1); }
    const ClosureArc* arcs() const {
        const auto* after_index = reinterpret_cast<const char*>(index() + index_count);
        return reinterpret_cast<const ClosureArc*>(after_index + padding(after_index, alignof(ClosureArc)));
    }
    const ClosureNode* nodes() const {
        const auto* after_arcs = reinterpret_cast<const char*>(arcs() + arc_count);
        return reinterpret_cast<const ClosureNode*>(after_arcs + padding(after_arcs, alignof(ClosureNode)));
    }

    // The arcs reading `byte`, as [first, second).
    std::pair<const ClosureArc*, const ClosureArc*> reading(unsigned char byte) const {
        const ClosureArc* all = arcs();
        if (index_count != 0) return {all + index()[byte], all + index()[byte + 1]};
        const ClosureArc* arc = all;
        const ClosureArc* const last = all + arc_count;
        while (arc != last && arc->byte < byte) ++arc;
        const ClosureArc* end = arc;
        while (end != last && end->byte == byte) ++end;
        return {arc, end};
    }
    // Whether the way to `node`, then `label`, writes anything; and appends what it writes.
    bool writes(std::uint16_t node, unsigned char label) const { return label != 0 || nodes()[node].length != 0; }
    void write(std::uint16_t node, unsigned char label, std::string& out) const;

    static std::size_t padding(const char* at, std::size_t alignment) {
        const std::size_t misalign = reinterpret_cast<std::uintptr_t>(at) % alignment;
        return misalign ? alignment - misalign : 0;
    }
};

// The closures of one grammar, made once each on first use from any thread and never changed afterwards.
class Closures {
public:
    explicit Closures(std::size_t states);
    ~Closures();
    Closures(const Closures&) = delete;
    Closures& operator=(const Closures&) = delete;

    const Closure& of(const BodyFstImpl& grammar, int state) const;

private:
    static constexpr int kChunkBits = 10;
    static void release(const Closure* closure);
    using Slot = std::atomic<const Closure*>;
    std::size_t states_;
    std::unique_ptr<std::atomic<Slot*>[]> chunks_;
};

}  // namespace textnorm::fst::detail
