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
#include <vector>

namespace textnorm::fst::detail {

class BodyFstImpl;

// One way on from a state: the epsilon arcs taken first, then one arc reading `byte`.
struct ClosureArc {
    int target;
    float weight;          // of the whole way
    std::uint32_t output;  // what it writes: `length` bytes at this offset of the closure's `text`
    std::uint32_t length;
    unsigned char byte;
};

// Everything a state reaches through input-epsilon arcs, by the least-weight way to each state there: the
// arcs that read on from them, by byte, and the cheapest way to end. Of two ways of equal weight the one
// through the earlier arc is kept, as the search keeps the earlier of two equal paths.
struct Closure {
    static constexpr float kNone = std::numeric_limits<float>::infinity();
    std::vector<ClosureArc> arcs;  // by byte; of one byte, in the order their ways were found
    std::vector<std::uint32_t> first;  // for states with many arcs: where each byte's arcs begin (257)
    float final = kNone;
    std::uint32_t final_output = 0;
    std::uint32_t final_length = 0;
    std::string text;

    // The arcs reading `byte`.
    const ClosureArc* begin(unsigned char byte) const;
    const ClosureArc* end(unsigned char byte) const;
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
    using Slot = std::atomic<const Closure*>;
    std::size_t states_;
    std::unique_ptr<std::atomic<Slot*>[]> chunks_;
};

}  // namespace textnorm::fst::detail
