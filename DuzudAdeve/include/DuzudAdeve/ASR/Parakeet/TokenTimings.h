#pragma once
#include <string>
#include <vector>

#include "DuzudAdeve/ASR/ASRResult.h"
#include "DuzudAdeve/ASR/Parakeet/TokenVocabulary.h"
#include "DuzudAdeve/Shared/AppLogger.h"

namespace DuzudAdeve {

// A vocabulary piece as a timing shows it: every word-boundary mark becomes one space.
std::string normalizedTimingToken(std::string piece);

// The text of token ids: their pieces joined (unknown ids skipped), word-boundary marks as spaces, without
// leading or trailing blanks.
std::string tokensToText(const TokenVocabulary& vocabulary, const std::vector<int>& tokenIds);

// Token ids with their encoder frames, confidences and (optionally, may be empty) durations in frames,
// as time-ordered timings in seconds. Starts are shifted back by the emission delay, read from
// TDT_EMISSION_DELAY_FRAMES on every call (default 1). Mismatched counts give no timings.
std::vector<TokenTiming> createTokenTimings(const TokenVocabulary& vocabulary, const std::vector<int>& tokenIds,
                                            const std::vector<int>& timestamps, const std::vector<float>& confidences,
                                            const std::vector<int>& tokenDurations);

// The mean token confidence clamped to [0.1, 1]; 0.1 for an empty text, 0.5 (with a warning) when
// the confidences do not match the tokens.
float calculateConfidence(const AppLogger& logger, int tokenCount, bool isEmpty,
                          const std::vector<float>& tokenConfidences);

}  // namespace DuzudAdeve
