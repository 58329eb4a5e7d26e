#pragma once
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "DuzudAdeve/ASR/CTC/ARPALanguageModel.h"
#include "DuzudAdeve/ASR/CTC/CtcBeam.h"
#include "DuzudAdeve/ASR/CtcTokenText.h"
#include "platform/neural/MultiArray.h"

namespace DuzudAdeve {

// Per-frame natural-log class probabilities, blank included: frames of V values each.
using CtcLogProbs = std::vector<std::vector<float>>;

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
