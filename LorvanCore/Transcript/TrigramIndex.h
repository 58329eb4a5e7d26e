#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace LorvanCore {

struct StoredTranscript;

// Which stored meetings hold every search term as a substring of their lower-cased search text:
// the same answer as trying each term on each meeting, from posting lists of the byte trigrams.
// A meeting keeps its place in the lists across reloads while its text is unchanged, and a new or
// changed text is read into the lists only when a search needs them, so a reload costs no indexing.
class TrigramIndex {
public:
    // The store's list replaced `before` by `after` (both alive during the call).
    void replaced(const std::vector<StoredTranscript>& before, const std::vector<StoredTranscript>& after);
    // Positions in `stored` (the list last handed to replaced()), ascending, of the meetings holding all
    // `terms`; every meeting for no terms.
    std::vector<std::size_t> matching(const std::vector<StoredTranscript>& stored,
                                      const std::vector<std::string>& terms);
    // Reads every text not yet in the lists into them, as the first search would.
    void indexPending(const std::vector<StoredTranscript>& stored);
    // The same answer as matching(), by trying each term on each meeting, building nothing.
    static std::vector<std::size_t> scanning(const std::vector<StoredTranscript>& stored,
                                             const std::vector<std::string>& terms);

private:
    static constexpr std::uint32_t gone = UINT32_MAX;
    // The slots of the texts holding a trigram: a list while few hold it, a bit per slot once that is smaller.
    struct Postings {
        std::vector<std::uint32_t> slots;  // ascending
        std::vector<std::uint64_t> bits;
        void add(std::uint32_t slot) {
            if (bits.empty()) {
                if (!slots.empty() && slots.back() == slot) return;
                slots.push_back(slot);
                // A list takes four bytes a slot it holds, the bits one bit a slot there is.
                if (slots.size() * 32 > std::size_t{slot} + 1) becomeBits();
                return;
            }
            if (slot / 64 >= bits.size()) bits.resize(slot / 64 + 1);
            bits[slot / 64] |= std::uint64_t{1} << (slot % 64);
        }
        void becomeBits();
    };

    static void keepIn(std::vector<std::uint32_t>& sorted, const Postings& postings);
    const Postings* postings(std::uint32_t trigram) const;
    Postings& postingsToFill(std::uint32_t trigram);
    void grow();
    std::vector<std::uint32_t> candidates(const std::string& term) const;

    // A slot per indexed text: a meeting's slot stays while its text does; a changed text takes a new one.
    std::vector<std::uint32_t> positionOfSlot_;  // gone once the text left the store
    std::vector<std::uint32_t> slotOfPosition_;
    std::size_t liveSlots_ = 0;
    std::uint32_t indexedSlots_ = 0;  // slots below this are in the lists

    // Open addressing from a trigram (its three bytes, plus one so that 0 marks a free place) to its list.
    std::vector<std::uint32_t> keys_;
    std::vector<std::uint32_t> lists_;
    std::vector<Postings> postings_;
};

}  // namespace LorvanCore
