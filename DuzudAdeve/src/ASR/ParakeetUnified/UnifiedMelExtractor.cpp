/*
 * Turns one window of samples into the encoder's mel and length arrays. features() computes
 * time-major frames, forces them to a fixed count, normalises each band over the valid frames and
 * then transposes to the band-major layout. The frame count is set once from the window length, so
 * the output shape is the same however little real audio a window holds.
 */
#include "DuzudAdeve/src/ASR/ParakeetUnified/UnifiedMelExtractor.h"

#include <algorithm>
#include <cmath>

namespace DuzudAdeve {

UnifiedMelExtractor::UnifiedMelExtractor(int nMels, std::int64_t windowSamples)
    : mel_(std::make_shared<AudioMelSpectrogram>(16000, nMels, 512, hopLength, 400, AudioMelSpectrogram::defaultPreemph,
                                                 1, 5.960464477539063e-08f,
                                                 AudioMelSpectrogram::LogFloorMode::additive, false)),
      nMels_(nMels),
      windowSamples_(windowSamples),
      totalFrames_(static_cast<int>(windowSamples / hopLength + 1)) {}

// Expects validFrames <= frames and an array of at least frames * nMels values. The deviation uses
// n - 1, or 1 for a single frame, and the added 1e-5 keeps a constant band from dividing by zero:
// its values simply become 0.
void UnifiedMelExtractor::normalizePerFeature(std::vector<float>& values, int nMels, int frames, int validFrames) {
    if (validFrames <= 0) {
        std::fill(values.begin(), values.end(), 0.0f);
        return;
    }
    const auto at = [&](int t, int m) -> float& { return values[static_cast<std::size_t>(t) * nMels + m]; };
    const double divisor = validFrames > 1 ? validFrames - 1 : 1;
    for (int m = 0; m < nMels; ++m) {
        double sum = 0;
        for (int t = 0; t < validFrames; ++t) sum += at(t, m);
        const double mean = sum / validFrames;
        double squares = 0;
        for (int t = 0; t < validFrames; ++t) squares += (at(t, m) - mean) * (at(t, m) - mean);
        const double std = std::sqrt(squares / divisor) + 1e-5;
        for (int t = 0; t < validFrames; ++t) at(t, m) = static_cast<float>((at(t, m) - mean) / std);
        for (int t = validFrames; t < frames; ++t) at(t, m) = 0.0f;
    }
}

UnifiedMelExtractor::Features UnifiedMelExtractor::features(std::span<const float> window, std::int64_t validCount) {
    auto flat = mel_->computeFlatTransposed(window, 0, AudioMelSpectrogram::PaddingMode::center, totalFrames_);
    flat.mel.resize(static_cast<std::size_t>(totalFrames_) * nMels_, 0.0f);
    // Whole hops only, while totalFrames_ counts one more. A full window of 240000 samples gives
    // 1500 valid frames out of 1501, so the last one is zeroed.
    const int validFrames = static_cast<int>(std::clamp<std::int64_t>(validCount / hopLength, 0, totalFrames_));
    normalizePerFeature(flat.mel, nMels_, totalFrames_, validFrames);

    platform::MultiArray mel({1, nMels_, totalFrames_}, platform::ArrayDataType::float32);
    float* out = mel.dataPointer<float>();
    for (int t = 0; t < totalFrames_; ++t) {
        for (int m = 0; m < nMels_; ++m) {
            // With 128 bands and 1501 frames, frame 5 of band 2 moves from index 5 * 128 + 2 = 642
            // to 2 * 1501 + 5 = 3007.
            out[static_cast<std::size_t>(m) * totalFrames_ + t] = flat.mel[static_cast<std::size_t>(t) * nMels_ + m];
        }
    }
    platform::MultiArray length({1}, platform::ArrayDataType::int32);
    length.dataPointer<std::int32_t>()[0] = validFrames;
    return {std::move(mel), std::move(length)};
}

}  // namespace DuzudAdeve
