#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "textnorm/src/fst/engine/grammar_impl.h"
#include "textnorm/src/fst/engine/utf8.h"

namespace textnorm::fst::engine {

namespace {

using detail::Closure;
using detail::ClosureArc;

// Which entry of the next position's list holds a grammar state: open addressing over the few states a
// position holds. A slot counts as filled only when stamped with the current round, so a new position
// costs nothing however large the table has grown.
class Entries {
public:
    void next_round() {
        if (slots_.empty()) grow_to(64);
        if (++round_ == 0) {
            for (Slot& slot : slots_) slot.round = 0;
            round_ = 1;
        }
        count_ = 0;
    }

    // The entry's index, or `fresh` (then recorded) when the state has none yet.
    int find_or_add(int state, int fresh) {
        if (4 * (count_ + 1) > 3 * slots_.size()) grow_to(slots_.size() * 2);
        std::size_t i = index(state);
        while (slots_[i].round == round_) {
            if (slots_[i].state == state) return slots_[i].entry;
            i = (i + 1) & (slots_.size() - 1);
        }
        slots_[i] = {state, fresh, round_};
        ++count_;
        return fresh;
    }

private:
    struct Slot {
        int state;
        int entry;
        std::uint32_t round;
    };

    std::size_t index(int state) const {
        return static_cast<std::size_t>((static_cast<std::uint32_t>(state) * 0x9E3779B9u) >> 8) & (slots_.size() - 1);
    }

    void grow_to(std::size_t size) {
        std::vector<Slot> old(size, Slot{0, 0, 0});
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (slot.round != round_ || round_ == 0) continue;
            std::size_t i = index(slot.state);
            while (slots_[i].round == round_) i = (i + 1) & (slots_.size() - 1);
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::uint32_t round_ = 0;
    std::size_t count_ = 0;
};

// A path still open: the grammar state it stands in, its weight, the last step that wrote something, and
// where it came from (the open path before it and the arc of that path's closure), which orders the paths.
struct Open {
    int state;
    float weight;
    int step;
    std::uint32_t from;
    std::uint32_t arc;
};

// What a path wrote at one position, and the step before that wrote something.
struct Step {
    int before;
    std::uint32_t position;
    const char* bytes;
    std::uint32_t length;
};

// The least-weight paths into each grammar state at the position read so far: one byte at a time, each
// open path goes on by the arcs its state's closure has for that byte, and of two paths into one state
// only the lighter (the earlier of two equal ones) stays open. Steps are kept since the last place where
// one path alone was open; there everything before is handed over and forgotten.
class Search {
public:
    void start(const Grammar& grammar) {
        grammar_ = &grammar;
        open_.clear();
        steps_.clear();
        position_ = 0;
        settled_ = 0;
        const int start = grammar.fst.impl().Start();
        if (start != ::fst::kNoStateId) open_.push_back({start, 0.0f, -1, 0, 0});
    }

    bool alive() const { return !open_.empty(); }
    std::size_t position() const { return position_; }
    std::size_t settled() const { return settled_; }

    bool step(unsigned char byte) {
        if (open_.empty()) return false;
        if (byte == 0) {
            ++position_;
            return true;
        }
        const auto& grammar = grammar_->fst.impl();
        const auto& closures = grammar_->closures;
        next_.clear();
        entries_.next_round();
        bool reordered = false;
        for (std::uint32_t f = 0; f < open_.size(); ++f) {
            const Open& from = open_[f];
            const Closure& closure = closures.of(grammar, from.state);
            const ClosureArc* const end = closure.end(byte);
            for (const ClosureArc* arc = closure.begin(byte); arc != end; ++arc) {
                const float weight = from.weight + arc->weight;
                const int fresh = static_cast<int>(next_.size());
                const int entry = entries_.find_or_add(arc->target, fresh);
                const auto rank = static_cast<std::uint32_t>(arc - closure.arcs.data());
                if (entry == fresh) {
                    next_.push_back({arc->target, weight, written(from.step, closure, *arc), f, rank});
                } else if (weight < next_[entry].weight) {
                    next_[entry] = {arc->target, weight, written(from.step, closure, *arc), f, rank};
                    reordered = true;
                }
            }
        }
        // The open paths stay in the order of their paths, which decides between two of equal weight later.
        if (reordered)
            std::stable_sort(next_.begin(), next_.end(),
                             [](const Open& a, const Open& b) { return a.from != b.from ? a.from < b.from : a.arc < b.arc; });
        open_.swap(next_);
        ++position_;
        return !open_.empty();
    }

    // Where one path alone is open, hands over what it wrote since the last such place.
    template <class Sink>
    void settle(Sink&& sink) {
        if (open_.size() != 1) return;
        emit(open_[0].step, sink);
        open_[0].step = -1;
        steps_.clear();
        settled_ = position_;
    }

    // Hands over the rest of the least-weight path that ends here; false when none does.
    template <class Sink>
    bool finish(Sink&& sink) {
        const Open* best = nullptr;
        const Closure* best_closure = nullptr;
        float least = Closure::kNone;
        for (const Open& path : open_) {
            const Closure& closure = grammar_->closures.of(grammar_->fst.impl(), path.state);
            if (closure.final == Closure::kNone) continue;
            const float weight = path.weight + closure.final;
            if (weight < least) {
                least = weight;
                best = &path;
                best_closure = &closure;
            }
        }
        if (!best) return false;
        emit(best->step, sink);
        if (best_closure->final_length > 0)
            sink(position_, std::string_view(best_closure->text.data() + best_closure->final_output, best_closure->final_length));
        open_.clear();
        steps_.clear();
        settled_ = position_;
        return true;
    }

    // A search grown past this many steps (a long stretch with no settled place) gives its memory back.
    void trim() {
        constexpr std::size_t kKept = std::size_t{1} << 16;
        if (steps_.capacity() > kKept) std::vector<Step>().swap(steps_);
    }

private:
    // The step a path is at after taking `arc`: a new one when the arc writes, else the one it came from.
    int written(int before, const Closure& closure, const ClosureArc& arc) {
        if (arc.length == 0) return before;
        steps_.push_back({before, static_cast<std::uint32_t>(position_), closure.text.data() + arc.output, arc.length});
        return static_cast<int>(steps_.size()) - 1;
    }

    template <class Sink>
    void emit(int last, Sink& sink) {
        chain_.clear();
        for (int step = last; step >= 0; step = steps_[step].before) chain_.push_back(step);
        for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
            const Step& step = steps_[*it];
            sink(static_cast<std::size_t>(step.position), std::string_view(step.bytes, step.length));
        }
    }

    const Grammar* grammar_ = nullptr;
    std::vector<Open> open_, next_;
    std::vector<Step> steps_;
    std::vector<int> chain_;
    Entries entries_;
    std::size_t position_ = 0;
    std::size_t settled_ = 0;
};

}  // namespace

std::optional<std::string> apply(const Grammar& grammar, std::string_view text) {
    thread_local Search search;
    search.start(grammar);
    std::string out;
    const auto append = [&out](std::size_t, std::string_view bytes) { out += bytes; };
    bool read = true;
    for (const char c : text) {
        if (!search.step(static_cast<unsigned char>(c))) {
            read = false;
            break;
        }
        search.settle(append);
    }
    read = read && search.finish(append);
    search.trim();
    if (!read || out.empty()) return std::nullopt;
    return utf8::repair(std::move(out));
}

struct Reader::Impl {
    Search search;
    std::vector<Run> settled;
};

Reader::Reader(const Grammar& grammar) : impl_(std::make_unique<Impl>()) { impl_->search.start(grammar); }

Reader::~Reader() = default;

bool Reader::read(std::string_view bytes) {
    auto& [search, settled] = *impl_;
    const auto keep = [&settled](std::size_t position, std::string_view run) { settled.push_back({position, run}); };
    for (const char c : bytes) {
        if (!search.step(static_cast<unsigned char>(c))) return false;
        search.settle(keep);
    }
    return search.alive();
}

void Reader::take_settled(std::vector<Run>& out) {
    out.insert(out.end(), impl_->settled.begin(), impl_->settled.end());
    impl_->settled.clear();
}

bool Reader::finish(std::vector<Run>& out) {
    take_settled(out);
    return impl_->search.finish([&out](std::size_t position, std::string_view run) { out.push_back({position, run}); });
}

std::size_t Reader::position() const { return impl_->search.position(); }

std::size_t Reader::settled() const { return impl_->search.settled(); }

}  // namespace textnorm::fst::engine
