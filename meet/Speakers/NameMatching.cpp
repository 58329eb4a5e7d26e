/*
 * Scores how alike two names are by lower-casing them, splitting them into composed graphemes and
 * relating the edit distance to the longer list.
 */
#include "meet/Speakers/NameMatching.h"

#include <algorithm>

#include "platform/foundation/Text.h"

namespace LorvanMeet {

namespace {

// Each grapheme in composed form, so "é" typed as one scalar or as e + accent is one character.
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> result = platform::text::graphemes(text);
    for (std::string& g : result) g = platform::text::nfc(g);
    return result;
}

}  // namespace

int NameMatching::levenshtein(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    const std::size_t p = a.size(), n = b.size();
    if (p == 0) return int(n);
    if (n == 0) return int(p);
    // In round i, previous[k] is the distance between the first i-1 characters of `a` and the
    // first k of `b`.
    std::vector<int> previous(n + 1), current(n + 1);
    for (std::size_t k = 0; k <= n; ++k) previous[k] = int(k);
    for (std::size_t i = 1; i <= p; ++i) {
        current[0] = int(i);
        for (std::size_t k = 0; k < n; ++k) {
            const int cost = a[i - 1] == b[k] ? 0 : 1;
            current[k + 1] = std::min({previous[k + 1] + 1, current[k] + 1, previous[k] + cost});
        }
        std::swap(previous, current);
    }
    // The last swap moved the finished row here.
    return previous[n];
}

double NameMatching::similarity(std::string_view a, std::string_view b) {
    const std::vector<std::string> x = characters(platform::text::lowercased(a));
    const std::vector<std::string> y = characters(platform::text::lowercased(b));
    // Also catches two empty names, which would divide by zero below.
    if (x == y) return 1;
    const double longest = double(std::max(x.size(), y.size()));
    // "anna" and "anne" differ in one of four characters: 1 - 1/4 = 0.75.
    return 1 - double(levenshtein(x, y)) / longest;
}

}  // namespace LorvanMeet
