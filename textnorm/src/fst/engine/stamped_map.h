#pragma once
// A map from integer keys to numbers for one round of work at a time (one position of a search, one
// closure being made): open addressing, a slot counting as filled only when stamped with the current
// round, so starting a round costs nothing however large the table has grown.
#include <cstdint>
#include <vector>

namespace textnorm::fst::detail {

class StampedMap {
public:
    void next_round() {
        if (slots_.empty()) slots_.assign(64, Slot{});
        if (++round_ == 0) {
            for (Slot& slot : slots_) slot = Slot{};
            round_ = 1;
        }
        count_ = 0;
    }

    // The number of `key`, or `fresh` (then recorded) when the key has none yet this round.
    int find_or_add(std::uint64_t key, int fresh) {
        if (4 * (count_ + 1) > 3 * slots_.size()) grow();
        std::size_t i = index(key);
        while (slots_[i].round == round_) {
            if (slots_[i].key == key) return slots_[i].number;
            i = (i + 1) & (slots_.size() - 1);
        }
        slots_[i] = {key, fresh, round_};
        ++count_;
        return fresh;
    }

    // Keys recorded this round.
    std::size_t size() const { return count_; }

private:
    struct Slot {
        std::uint64_t key = 0;
        int number = 0;
        std::uint32_t round = 0;
    };

    std::size_t index(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 32) & (slots_.size() - 1);
    }

    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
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

}  // namespace textnorm::fst::detail
