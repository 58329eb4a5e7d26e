// Joining the token streams of overlapping windows, as the encoder-decoder recognisers do.
#include <gtest/gtest.h>

#include "DuzudAdeve/src/ASR/TokenStreamMerge.h"

namespace {

using DuzudAdeve::mergeTokenStreams;
using Ids = std::vector<int>;

TEST(TokenStreamMerge, Cases) {
    struct Case {
        const char* what;
        Ids prefix, suffix;
        std::size_t window, minMatch;
        Ids joined;
    };
    const Case cases[] = {
        {"empty prefix", {}, {1, 2}, 32, 4, {1, 2}},
        {"empty suffix", {1, 2}, {}, 32, 4, {1, 2}},
        {"run at minMatch", {1, 2, 3, 4, 5, 6}, {3, 4, 5, 6, 7, 8}, 32, 4, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"run below minMatch", {1, 2, 3, 4, 5, 6}, {4, 5, 6, 7, 8}, 32, 4, {1, 2, 3, 4, 5, 6, 4, 5, 6, 7, 8}},
        // The suffix's ids before its copy of the run were heard by the prefix already.
        {"match in the middle of the head", {1, 2, 3, 4, 5, 6}, {9, 9, 3, 4, 5, 6, 7}, 32, 4, {1, 2, 3, 4, 5, 6, 7}},
        // The prefix's ids after the run are the same audio the suffix heard with both sides' context.
        {"match inside the tail", {1, 2, 3, 4, 5, 9}, {2, 3, 4, 5, 7}, 32, 4, {1, 2, 3, 4, 5, 7}},
        {"cut word at the seam", {1, 2, 3, 4, 5, 6, 60}, {3, 4, 5, 6, 61, 8}, 32, 4, {1, 2, 3, 4, 5, 6, 61, 8}},
        {"equal runs: the first found wins", {7, 8, 1, 2, 0, 7, 8, 1, 2}, {7, 8, 1, 2, 5}, 32, 4,
         {7, 8, 1, 2, 5}},
        {"only the windows are searched", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 9}, 4, 4, {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 9}},
        {"window of zero", {1, 2}, {1, 2}, 0, 1, {1, 2, 1, 2}},
    };
    for (const auto& c : cases) EXPECT_EQ(mergeTokenStreams(c.prefix, c.suffix, c.window, c.minMatch), c.joined) << c.what;
}

}  // namespace
