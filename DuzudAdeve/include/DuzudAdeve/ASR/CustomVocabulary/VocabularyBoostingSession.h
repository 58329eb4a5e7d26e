#pragma once
#include <optional>
#include <string>
#include <vector>

#include "DuzudAdeve/ASR/ASRResult.h"
#include "DuzudAdeve/ASR/CTC/CtcKeywordSpotter.h"
#include "DuzudAdeve/ASR/CTC/CtcModels.h"
#include "DuzudAdeve/ASR/ContextBiasingConstants.h"
#include "DuzudAdeve/ASR/CustomVocabularyContext.h"
#include "DuzudAdeve/ASR/CustomVocabulary/VocabularyRescorer.h"
#include "DuzudAdeve/Shared/AppLogger.h"

namespace DuzudAdeve {

// What a recogniser calls after each transcription to apply a custom vocabulary: the CTC keyword spotter
// over the same audio and the vocabulary rescorer over the text. Immutable once built; rescore may run
// from several threads at once.
class VocabularyBoostingSession {
public:
    // Gives terms without CTC ids the tokenizer's ids (from the folder of the models' variant), dropping
    // a term that gets none. Throws the tokenizer's load errors. Without a config, the standard one.
    VocabularyBoostingSession(const CustomVocabularyContext& vocabulary, const CtcModels& ctcModels,
                              const std::optional<VocabularyRescorer::Config>& config,
                              AppLogger logger = AppLogger("VocabBoosting"));

    // The rescorer preset of the unified recognisers, read from the environment once per process.
    static const VocabularyRescorer::Config& itnDefaultConfig();

    // The rescored text, the replacements and the terms heard; nothing when there was nothing to say
    // (no timings or audio, no frames, a spotter failure, nothing heard or changed). Never throws.
    std::optional<VocabularyRescorer::RescoreOutput> rescore(const std::string& text,
                                                             const std::vector<TokenTiming>& tokenTimings,
                                                             const std::vector<float>& audioSamples) const noexcept;

    const CustomVocabularyContext& vocabulary() const { return vocabulary_; }

private:
    friend struct VocabularyBoostingSessionInternals;
    struct Built;
    VocabularyBoostingSession(Built built, const CtcModels& ctcModels,
                              const std::optional<VocabularyRescorer::Config>& config);

    AppLogger logger_;
    CustomVocabularyContext vocabulary_;
    CtcKeywordSpotter spotter_;
    VocabularyRescorer rescorer_;
    ContextBiasingConstants::VocabSizeConfig vocabSizeConfig_;
};

}  // namespace DuzudAdeve
