#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DuzudAdeve/Shared/AppLogger.h"

namespace DuzudAdeve {

class StyleTTS2ModelStore;

// One sequence of phoneme ids and a reference log-mel to 24 kHz samples in the reference's voice,
// through the store's eight models (text encoder, prosody encoder, reference encoder, style sampler,
// duration predictor, pitch and harmonic source, two-part decoder). Holds no state between calls:
// calls may overlap. Errors are StyleTTS2Error.
class StyleTTS2Synthesizer {
public:
    explicit StyleTTS2Synthesizer(std::shared_ptr<StyleTTS2ModelStore> store);

    // `referenceMel` is band-major, 80 × referenceMelFrames values. The ids must not be empty and at
    // most 256; alpha and beta weigh the predicted acoustic and prosodic style against the
    // reference's; the same seed gives the same samples (0 stands for 0xDEADBEEFCAFEBABE).
    std::vector<float> synthesize(const std::vector<std::int32_t>& tokenIds, const std::vector<float>& referenceMel,
                                  int referenceMelFrames, float alpha, float beta, std::uint64_t noiseSeed) const;

private:
    friend class StyleTTS2Manager;
    struct Output {
        std::vector<float> samples;
        int totalFrames = 0;
    };
    struct Features {
        std::vector<float> values;
        int channels = 0;
    };
    Output run(const std::vector<std::int32_t>& tokenIds, const std::vector<float>& referenceMel,
               int referenceMelFrames, float alpha, float beta, std::uint64_t noiseSeed) const;
    Features runTextEncoder(const std::vector<std::int32_t>& tokenIds, int realN) const;
    std::pair<Features, Features> runBert(const std::vector<std::int32_t>& tokenIds, int realN, int paddedT) const;
    std::vector<float> runRefEncoder(const std::vector<float>& mel, int frames) const;
    std::vector<float> runFusedSampler(const Features& bertDur, int paddedT, const std::vector<float>& refS,
                                       std::uint64_t noiseSeed, int tokenCount) const;
    std::pair<Features, std::vector<int>> runDurationPredictor(const Features& dEn, int realN,
                                                               const std::vector<float>& s) const;
    std::vector<std::vector<float>> runFusedF0nHarSource(const Features& en, int totalFrames,
                                                         const std::vector<float>& s) const;
    std::vector<float> runDecoderPre(const Features& asr, int totalFrames, const std::vector<float>& f0Pred,
                                     const std::vector<float>& nPred, const std::vector<float>& ref) const;
    std::vector<float> runDecoderUpsample(const std::vector<float>& xPre, int xPreFrames, const std::vector<float>& ref,
                                          const std::vector<float>& harSource) const;

    AppLogger logger_;
    std::shared_ptr<StyleTTS2ModelStore> store_;
};

}  // namespace DuzudAdeve
