#pragma once
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "DuzudAdeve/ASR/CTC/ARPALanguageModel.h"
#include "DuzudAdeve/ASR/CTC/CtcBeam.h"
#include "platform/neural/MultiArray.h"

namespace DuzudAdeve {

// Per-frame natural-log class probabilities, blank included: frames of V values each.
using CtcLogProbs = std::vector<std::vector<float>>;
using CtcVocabulary = std::unordered_map<int, std::string>;

// U+2581: a piece that begins with it starts a word, and it stands for the space before the word.
inline constexpr std::string_view ctcWordMark = "\u2581";

// The pieces of the ids joined, each U+2581 made a space, spaces and tabs trimmed at both ends; ids
// without a piece are skipped.
std::string decodeCtcTokenIds(const std::vector<int>& ids, const CtcVocabulary& vocabulary);

// The most likely class of every frame, repeats collapsed unless a blank separates them. Empty frames
// are skipped and do not reset the previous class.
std::string ctcGreedyDecode(const CtcLogProbs& logProbs, const CtcVocabulary& vocabulary, int blankId);
// The same over the first batch of a float32 [batch, T, V] array, read in place.
std::string ctcGreedyDecode(const platform::MultiArray& logProbs, const CtcVocabulary& vocabulary, int blankId);

// Prefix beam search: paths reaching the same prefix in a frame merge; with a language model each
// completed word adds wordBonus + lmWeight * its score given the word before it. A frame shorter than
// the first reads its missing classes as impossible; a negative width or candidate count counts as 0.
std::string ctcBeamSearch(const CtcLogProbs& logProbs, const CtcVocabulary& vocabulary, const ARPALanguageModel* lm,
                          int beamWidth, float lmWeight, float wordBonus, int blankId, int tokenCandidates);
// The same over the first batch of a float32 [batch, T, V] array, copied once.
std::string ctcBeamSearch(const platform::MultiArray& logProbs, const CtcVocabulary& vocabulary,
                          const ARPALanguageModel* lm, int beamWidth, float lmWeight, float wordBonus, int blankId,
                          int tokenCandidates);

}  // namespace DuzudAdeve
