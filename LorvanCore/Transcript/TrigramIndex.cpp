/*
 * Answers substring searches by intersecting posting lists of three-byte sequences and then
 * checking the surviving texts with a plain find. Lists name slots, not positions: replaced() maps
 * slots to positions after a reload, and matching() first has indexPending() read in the slots
 * still waiting, then translates the slots it finds back to positions. New slots are handed out at
 * the end and read in ascending order, which keeps the lists sorted without sorting them. A slot
 * whose text has gone stays in the lists and is dropped when results are translated.
 */
#include "LorvanCore/Transcript/TrigramIndex.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "LorvanCore/Transcript/TranscriptStore.h"

namespace LorvanCore {

namespace {

// Needs i + 3 <= text.size(). The cast to unsigned char keeps bytes from 0x80 up from
// sign-extending over their neighbours. "abc" gives 0x616263 + 1 = 0x616264.
std::uint32_t trigramAt(const std::string& text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[k])); };
    return (byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2)) + 1;
}

// Callers mask off all but the low bits, so the high bits, where the multiplication mixes best,
// are folded down into them.
std::size_t spread(std::uint32_t key) {
    const std::uint32_t mixed = key * 0x9E3779B1u;
    return mixed ^ (mixed >> 15);
}

// The bits reach only as far as the highest slot added, so a slot beyond them is simply not held.
bool holds(const std::vector<std::uint64_t>& bits, std::uint32_t slot) {
    return slot / 64 < bits.size() && (bits[slot / 64] >> (slot % 64) & 1) != 0;
}

// Each round takes the lowest set bit and clears it, so slots come out ascending: bits 0 and 2 of
// word 1 give 64 and 66.
std::vector<std::uint32_t> slotsOf(const std::vector<std::uint64_t>& bits) {
    std::vector<std::uint32_t> slots;
    for (std::size_t w = 0; w < bits.size(); ++w)
        for (auto word = bits[w]; word != 0; word &= word - 1)
            slots.push_back(static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(word))));
    return slots;
}

}  // namespace

// Needs a non-empty list, whose last slot is the largest and so sets the size. The swap releases
// the list's memory, which clear() would keep. From here on non-empty bits mark the form in use.
void TrigramIndex::Postings::becomeBits() {
    bits.resize(slots.back() / 64 + 1);
    for (const auto s : slots) bits[s / 64] |= std::uint64_t{1} << (s % 64);
    std::vector<std::uint32_t>().swap(slots);
}

// Keeps the slots of `sorted` that `postings` holds too.
void TrigramIndex::keepIn(std::vector<std::uint32_t>& sorted, const Postings& postings) {
    if (!postings.bits.empty()) {
        std::erase_if(sorted, [&](std::uint32_t slot) { return !holds(postings.bits, slot); });
        return;
    }
    // Both sides ascend, so the search resumes where the last one stopped instead of starting
    // over.
    auto from = postings.slots.begin();
    std::erase_if(sorted, [&](std::uint32_t slot) {
        from = std::lower_bound(from, postings.slots.end(), slot);
        return from == postings.slots.end() || *from != slot;
    });
}

void TrigramIndex::replaced(const std::vector<StoredTranscript>& before, const std::vector<StoredTranscript>& after) {
    // An index that does not describe `before`, such as one never filled, cannot be carried over;
    // starting empty gives each text a new slot.
    if (slotOfPosition_.size() != before.size()) *this = {};
    // The keys view the ids inside `before`. Ids may repeat, hence a multimap.
    std::unordered_multimap<std::string_view, std::size_t> earlier;
    earlier.reserve(slotOfPosition_.size());
    for (std::size_t p = 0; p < slotOfPosition_.size(); ++p) earlier.emplace(before[p].id, p);

    std::vector<std::uint32_t> positions(positionOfSlot_.size(), gone);
    std::vector<std::uint32_t> slots(after.size());
    for (std::size_t p = 0; p < after.size(); ++p) {
        auto slot = gone;
        const auto [from, to] = earlier.equal_range(after[p].id);
        for (auto it = from; it != to && slot == gone; ++it) {
            const auto was = slotOfPosition_[it->second];
            // A slot already claimed in this pass is passed over, so two meetings with equal id
            // and text keep separate slots.
            if (positions[was] == gone && before[it->second].searchIndex == after[p].searchIndex) slot = was;
        }
        if (slot == gone) {
            // A number past all the old ones is at or above indexedSlots_, so indexPending() will
            // reach it.
            slot = static_cast<std::uint32_t>(positions.size());
            positions.push_back(gone);
        }
        positions[slot] = static_cast<std::uint32_t>(p);
        slots[p] = slot;
    }
    positionOfSlot_ = std::move(positions);
    slotOfPosition_ = std::move(slots);
    liveSlots_ = after.size();

    // Once most slots are of texts gone, the lists are read again from the present texts at the next search.
    if (positionOfSlot_.size() - liveSlots_ > liveSlots_) {
        *this = {};
        // With 10 meetings and 21 slots, 11 are gone and the index starts over: slot equals
        // position again, and indexedSlots_ is back at 0.
        positionOfSlot_.resize(after.size());
        std::iota(positionOfSlot_.begin(), positionOfSlot_.end(), 0u);
        slotOfPosition_ = positionOfSlot_;
        liveSlots_ = after.size();
    }
}

std::vector<std::size_t> TrigramIndex::matching(const std::vector<StoredTranscript>& stored,
                                                const std::vector<std::string>& terms) {
    std::vector<const std::string*> distinct;
    for (const auto& term : terms)
        if (std::none_of(distinct.begin(), distinct.end(), [&](const std::string* d) { return *d == term; }))
            distinct.push_back(&term);
    // The longest term first: it narrows most.
    std::stable_sort(distinct.begin(), distinct.end(), [](auto* a, auto* b) { return a->size() > b->size(); });

    std::vector<std::size_t> result;
    // Terms under three bytes have no trigram. With the longest in front, its size tells whether
    // the lists help at all; shorter terms are left to the find below.
    if (!distinct.empty() && distinct.front()->size() >= 3) {
        indexPending(stored);
        std::vector<std::uint32_t> slots = candidates(*distinct.front());
        for (std::size_t t = 1; t < distinct.size() && distinct[t]->size() >= 3 && !slots.empty(); ++t)
            for (std::size_t i = 0; i + 3 <= distinct[t]->size() && !slots.empty(); ++i) {
                const auto* list = postings(trigramAt(*distinct[t], i));
                if (list) keepIn(slots, *list);
                else slots.clear();
            }
        for (const auto slot : slots)
            if (positionOfSlot_[slot] != gone) result.push_back(positionOfSlot_[slot]);
        // Slot order follows when texts arrived, not where they stand now, so the positions need
        // sorting.
        std::sort(result.begin(), result.end());
    } else {
        result.resize(stored.size());
        std::iota(result.begin(), result.end(), std::size_t{0});
    }
    // A term's trigrams all present is no proof that it is there as a whole.
    std::erase_if(result, [&](std::size_t position) {
        // For the term "abab", the text "bab aba" has both trigrams, "aba" and "bab", yet not the
        // term.
        const auto& text = stored[position].searchIndex;
        return !std::all_of(distinct.begin(), distinct.end(),
                            [&](const std::string* term) { return text.find(*term) != std::string::npos; });
    });
    return result;
}

std::vector<std::size_t> TrigramIndex::scanning(const std::vector<StoredTranscript>& stored,
                                                const std::vector<std::string>& terms) {
    std::vector<std::size_t> result;
    for (std::size_t p = 0; p < stored.size(); ++p)
        if (std::all_of(terms.begin(), terms.end(),
                        [&](const std::string& term) { return stored[p].searchIndex.find(term) != std::string::npos; }))
            result.push_back(p);
    return result;
}

// The term must have at least three bytes, or lists.front() would be read from an empty vector.
std::vector<std::uint32_t> TrigramIndex::candidates(const std::string& term) const {
    std::vector<const Postings*> lists;
    for (std::size_t i = 0; i + 3 <= term.size(); ++i) {
        const auto* list = postings(trigramAt(term, i));
        if (!list) return {};
        // A term such as "aaaa" repeats a trigram; its list is needed once.
        if (std::find(lists.begin(), lists.end(), list) == lists.end()) lists.push_back(list);
    }
    // The shortest list first, the bits after the lists.
    const auto weight = [](const Postings* p) { return p->bits.empty() ? p->slots.size() : SIZE_MAX; };
    std::sort(lists.begin(), lists.end(), [&](auto* a, auto* b) { return weight(a) < weight(b); });
    std::vector<std::uint32_t> slots;
    if (lists.front()->bits.empty()) {
        slots = lists.front()->slots;
    } else {
        // Bits sort last, so bits in front mean that every list here is in that form and whole
        // words can be combined. Cutting to the shorter length loses nothing, as missing words
        // hold no slots.
        std::vector<std::uint64_t> all = lists.front()->bits;
        for (const auto* list : lists) {
            all.resize(std::min(all.size(), list->bits.size()));
            for (std::size_t w = 0; w < all.size(); ++w) all[w] &= list->bits[w];
        }
        return slotsOf(all);
    }
    for (std::size_t l = 1; l < lists.size() && !slots.empty(); ++l) keepIn(slots, *lists[l]);
    return slots;
}

void TrigramIndex::indexPending(const std::vector<StoredTranscript>& stored) {
    // A gone slot is counted as read too: replaced() never gives it to a text again.
    for (; indexedSlots_ < positionOfSlot_.size(); ++indexedSlots_) {
        const auto position = positionOfSlot_[indexedSlots_];
        if (position == gone) continue;
        const std::string& text = stored[position].searchIndex;
        for (std::size_t i = 0; i + 3 <= text.size(); ++i) {
            postingsToFill(trigramAt(text, i)).add(indexedSlots_);
        }
    }
}

const TrigramIndex::Postings* TrigramIndex::postings(std::uint32_t trigram) const {
    // Without a table the mask would wrap around and the probe would read out of bounds.
    if (keys_.empty()) return nullptr;
    const std::size_t mask = keys_.size() - 1;
    for (std::size_t at = spread(trigram) & mask;; at = (at + 1) & mask) {
        if (keys_[at] == trigram) return &postings_[lists_[at]];
        if (keys_[at] == 0) return nullptr;
    }
}

TrigramIndex::Postings& TrigramIndex::postingsToFill(std::uint32_t trigram) {
    // Keeping the table at most half full guarantees a free place, which ends the probing here and
    // in postings(). With 4096 places, the check first grows the table once 2048 lists exist. The
    // returned reference lasts only until another list is added.
    if ((postings_.size() + 1) * 2 > keys_.size()) grow();
    const std::size_t mask = keys_.size() - 1;
    for (std::size_t at = spread(trigram) & mask;; at = (at + 1) & mask) {
        if (keys_[at] == trigram) return postings_[lists_[at]];
        if (keys_[at] == 0) {
            keys_[at] = trigram;
            lists_[at] = static_cast<std::uint32_t>(postings_.size());
            return postings_.emplace_back();
        }
    }
}

void TrigramIndex::grow() {
    // The size stays a power of two, as masking with size - 1 requires. Places depend on that
    // mask, so keys are probed in afresh, while the lists in postings_ stay put and only their
    // numbers move.
    std::vector<std::uint32_t> keys(std::max<std::size_t>(4096, keys_.size() * 2), 0);
    std::vector<std::uint32_t> lists(keys.size());
    const std::size_t mask = keys.size() - 1;
    for (std::size_t k = 0; k < keys_.size(); ++k) {
        if (keys_[k] == 0) continue;
        std::size_t at = spread(keys_[k]) & mask;
        while (keys[at] != 0) at = (at + 1) & mask;
        keys[at] = keys_[k];
        lists[at] = lists_[k];
    }
    keys_ = std::move(keys);
    lists_ = std::move(lists);
}

}  // namespace LorvanCore
