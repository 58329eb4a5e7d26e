#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "DuzudAdeve/ASR/Language.h"

namespace DuzudAdeve::TokenLanguageFilter {

// True when every Unicode scalar of the UTF-8 text lies in the script's allowed set (true when empty;
// false for text that is not valid UTF-8).
bool matches(std::string_view text, Script script);

// The piece with every word-boundary mark (U+2581) removed.
std::string withoutWordBoundaries(std::string_view piece);

struct Candidate {
    int tokenId = 0;
    float probability = 0;  // softmax share among all offered candidates
    bool operator==(const Candidate&) const = default;
};

// The highest-logit candidate whose piece (word-boundary marks removed) is written in the wanted
// script; ties keep the earlier position. Ids without a piece never win but count in the softmax.
std::optional<Candidate> filterTopK(std::span<const int> topKIds, std::span<const float> topKLogits,
                                    const std::unordered_map<int, std::string>& vocabulary, Script preferredScript);

}  // namespace DuzudAdeve::TokenLanguageFilter
