#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "textnorm/src/fst/engine/grammar_impl.h"
#include "textnorm/src/fst/engine/stamped_map.h"
#include "textnorm/src/fst/engine/utf8.h"

namespace textnorm::fst::engine {

namespace {

using detail::Closure;
using detail::ClosureArc;

// Up to this many open paths are looked through for a state, more are found through a table.
constexpr int kLookedThrough = 16;

// A path still open: the grammar state it stands in, its weight, the last step that wrote something, and
// where it came from (the open path before it and the arc of that path's closure), which orders the paths.
struct Open {
    int state;
    float weight;
    int step;
    std::uint32_t from;
    std::uint32_t arc;
    const Closure* closure;  // of `state`
};

// What a path wrote at one position (the way to `node` of a closure, then `label`), and the step before
// that wrote something.
struct Step {
    int before;
    std::uint32_t position;
    const Closure* closure;
    std::uint16_t node;
    unsigned char label;
};

// Where a search hands over what it settles: the bytes, and the position at which each run of them was
// written (none when the positions are not wanted).
struct Sink {
    std::string* bytes;
    std::vector<Reader::Run>* runs;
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
        if (start != ::fst::kNoStateId) open_.push_back({start, 0.0f, -1, 0, 0, &grammar.closures.of(grammar.fst.impl(), start)});
    }

    bool alive() const { return !open_.empty(); }
    std::size_t position() const { return position_; }
    std::size_t settled() const { return settled_; }

    // Reads `byte`; `ahead` is the byte after it where known, whose arcs the new open paths will look up.
    bool step(unsigned char byte, int ahead = -1) {
        if (open_.empty()) return false;
        if (byte == 0) {
            ++position_;
            return true;
        }
        const auto& grammar = grammar_->fst.impl();
        const auto& closures = grammar_->closures;
        if (open_.size() == 1) {
            // One path going on by one arc (a word being copied, most of a verbalizer's reading): no choice.
            Open& path = open_[0];
            const Closure& closure = *path.closure;
            const auto [first, end] = closure.reading(byte);
            if (end - first == 1) {
                path = {first->target, path.weight + first->weight, written(path.step, closure, *first), 0,
                        static_cast<std::uint32_t>(first - closure.arcs()), &closures.of(grammar, first->target)};
                prefetch(*path.closure, ahead);
                ++position_;
                return true;
            }
        }
        next_.clear();
        bool hashed = false;  // a few entries are found by looking through them, more through the table
        const auto entry_of = [&](int state) {
            const int fresh = static_cast<int>(next_.size());
            if (hashed) return entries_.find_or_add(static_cast<std::uint32_t>(state), fresh);
            for (int e = 0; e < fresh; ++e)
                if (next_[e].state == state) return e;
            if (fresh == kLookedThrough) {
                hashed = true;
                entries_.next_round();
                for (int e = 0; e < fresh; ++e) entries_.find_or_add(static_cast<std::uint32_t>(next_[e].state), e);
                return entries_.find_or_add(static_cast<std::uint32_t>(state), fresh);
            }
            return fresh;
        };
        bool reordered = false;
        for (std::uint32_t f = 0; f < open_.size(); ++f) {
            const Open& from = open_[f];
            const Closure& closure = *from.closure;
            const auto [first, end] = closure.reading(byte);
            for (const ClosureArc* arc = first; arc != end; ++arc) {
                const float weight = from.weight + arc->weight;
                const int entry = entry_of(arc->target);
                const auto rank = static_cast<std::uint32_t>(arc - closure.arcs());
                if (entry == static_cast<int>(next_.size())) {
                    next_.push_back({arc->target, weight, written(from.step, closure, *arc), f, rank, &closures.of(grammar, arc->target)});
                    prefetch(*next_.back().closure, ahead);
                } else if (weight < next_[entry].weight) {
                    next_[entry] = {arc->target, weight, written(from.step, closure, *arc), f, rank, next_[entry].closure};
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
    void settle(const Sink& sink) {
        if (open_.size() != 1) return;
        emit(open_[0].step, sink);
        open_[0].step = -1;
        steps_.clear();
        settled_ = position_;
    }

    // Hands over the rest of the least-weight path that ends here; false when none does.
    bool finish(const Sink& sink) {
        const Open* best = nullptr;
        float least = Closure::kNone;
        for (const Open& path : open_) {
            if (path.closure->final == Closure::kNone) continue;
            const float weight = path.weight + path.closure->final;
            if (weight < least) {
                least = weight;
                best = &path;
            }
        }
        if (!best) return false;
        emit(best->step, sink);
        if (best->closure->writes(best->closure->final_node, 0)) {
            if (sink.runs) sink.runs->push_back({position_, sink.bytes->size()});
            best->closure->write(best->closure->final_node, 0, *sink.bytes);
        }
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
    // In a stretch of numbers a text reaches tens of thousands of closures, more than the caches hold: the
    // next byte's part of each new path's closure is fetched while the other paths are read.
    static void prefetch(const Closure& closure, int ahead) {
        const char* at = reinterpret_cast<const char*>(&closure);
        __builtin_prefetch(at);
        if (ahead >= 0 && closure.index_count != 0) {
            __builtin_prefetch(closure.index() + ahead);
        } else {
            __builtin_prefetch(at + 64);
        }
    }

    // The step a path is at after taking `arc`: a new one when the arc writes, else the one it came from.
    int written(int before, const Closure& closure, const ClosureArc& arc) {
        if (!closure.writes(arc.node, arc.label)) return before;
        steps_.push_back({before, static_cast<std::uint32_t>(position_), &closure, arc.node, arc.label});
        return static_cast<int>(steps_.size()) - 1;
    }

    void emit(int last, const Sink& sink) {
        chain_.clear();
        for (int step = last; step >= 0; step = steps_[step].before) chain_.push_back(step);
        for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
            const Step& step = steps_[*it];
            if (sink.runs) sink.runs->push_back({step.position, sink.bytes->size()});
            step.closure->write(step.node, step.label, *sink.bytes);
        }
    }

    const Grammar* grammar_ = nullptr;
    std::vector<Open> open_, next_;
    std::vector<Step> steps_;
    std::vector<int> chain_;
    detail::StampedMap entries_;  // which entry of the next position holds a state
    std::size_t position_ = 0;
    std::size_t settled_ = 0;
};

}  // namespace

std::optional<std::string> apply(const Grammar& grammar, std::string_view text) {
    thread_local Search search;
    search.start(grammar);
    std::string out;
    const Sink sink{&out, nullptr};
    bool read = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int ahead = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : -1;
        if (!search.step(static_cast<unsigned char>(text[i]), ahead)) {
            read = false;
            break;
        }
        search.settle(sink);
    }
    read = read && search.finish(sink);
    search.trim();
    if (!read || out.empty()) return std::nullopt;
    return utf8::repair(std::move(out));
}

struct Reader::Impl {
    Search search;
    std::string bytes;
    std::vector<Run> runs;
};

Reader::Reader(const Grammar& grammar) : impl_(std::make_unique<Impl>()) { impl_->search.start(grammar); }

Reader::~Reader() = default;

bool Reader::read(std::string_view bytes) {
    auto& [search, settled, runs] = *impl_;
    const Sink sink{&settled, &runs};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int ahead = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : -1;
        if (!search.step(static_cast<unsigned char>(bytes[i]), ahead)) return false;
        search.settle(sink);
    }
    return search.alive();
}

void Reader::take_settled(std::string& bytes, std::vector<Run>& runs) {
    for (const Run& run : impl_->runs) runs.push_back({run.position, bytes.size() + run.offset});
    bytes += impl_->bytes;
    impl_->bytes.clear();
    impl_->runs.clear();
}

bool Reader::finish(std::string& bytes, std::vector<Run>& runs) {
    auto& [search, settled, own_runs] = *impl_;
    if (!search.finish(Sink{&settled, &own_runs})) return false;
    take_settled(bytes, runs);
    return true;
}

std::size_t Reader::position() const { return impl_->search.position(); }

std::size_t Reader::settled() const { return impl_->search.settled(); }

}  // namespace textnorm::fst::engine
