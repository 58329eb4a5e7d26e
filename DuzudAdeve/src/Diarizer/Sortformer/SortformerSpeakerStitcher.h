#pragma once
#include <vector>

namespace DuzudAdeve::SortformerSpeakerStitcher {

// Which gathered (global) slot each slot of a new window continues, from the frames both cover: the
// one-to-one assignment with the largest summed correlation of activity. Entry w is the global slot of
// window slot w; always a permutation. Identity when there is nothing to compare (no frames, no slots,
// or fewer than frames × numSpeakers values on either side). Both inputs are frame-major.
std::vector<int> alignment(const std::vector<float>& global, const std::vector<float>& window, int frames,
                           int numSpeakers);

// Every ordering of `order` from `depth` on, the first one unchanged, then by swapping each later
// position into `depth` in turn; visit gets each ordering.
template <typename Visit>
void permute(std::vector<int>& order, std::size_t depth, const Visit& visit) {
    if (depth == order.size()) {
        visit(order);
        return;
    }
    for (std::size_t i = 0; i < order.size() - depth; ++i) {
        if (i > 0) std::swap(order[depth], order[depth + i]);
        permute(order, depth + 1, visit);
        if (i > 0) std::swap(order[depth], order[depth + i]);
    }
}

}  // namespace DuzudAdeve::SortformerSpeakerStitcher
