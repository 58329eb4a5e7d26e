#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace LorvanMeet {

// Fuzzy name comparison: 1 − edit distance ÷ the longer length, over lower-cased user-perceived
// characters compared by canonical equivalence. No threshold here; callers decide what matches.
struct NameMatching {
    NameMatching() = delete;

    static double similarity(std::string_view a, std::string_view b);
    // Over lists of characters (grapheme clusters); two rows of memory.
    static int levenshtein(const std::vector<std::string>& a, const std::vector<std::string>& b);
};

}  // namespace LorvanMeet
