#pragma once
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "DuzudAdeve/Audio/AudioMelSpectrogram.h"
#include "platform/neural/FeatureProvider.h"

namespace DuzudAdeve {

// The unified encoder's two inputs from one fixed-length window of 16 kHz samples: 128-band log-mel
// frames normalised per band over the frames that hold audio (zeros after them), and that frame count.
class UnifiedMelExtractor {
public:
    static constexpr int hopLength = 160;

    UnifiedMelExtractor(int nMels, std::int64_t windowSamples);

    struct Features {
        platform::MultiArray mel;     // float32 [1, nMels, totalFrames], band-major
        platform::MultiArray length;  // int32 [1]: the valid frames
    };
    // `window` holds windowSamples() samples, the first `validCount` of them real audio.
    Features features(std::span<const float> window, std::int64_t validCount);

    // In place on a flat time-major array of `frames` × nMels values.
    static void normalizePerFeature(std::vector<float>& values, int nMels, int frames, int validFrames);

    int nMels() const { return nMels_; }
    std::int64_t windowSamples() const { return windowSamples_; }
    int totalFrames() const { return totalFrames_; }

private:
    std::shared_ptr<AudioMelSpectrogram> mel_;
    int nMels_;
    std::int64_t windowSamples_;
    int totalFrames_;
};

// The models' inputs by name, answered by a cheap test on the name's length or first letter (the
// models ask only for their own inputs).
class UnifiedEncoderFeatureProvider final : public platform::FeatureProvider {
public:
    UnifiedEncoderFeatureProvider(platform::MultiArray mel, platform::MultiArray melLength)
        : mel_(std::move(mel)), melLength_(std::move(melLength)) {}
    std::set<std::string> featureNames() const override { return {"mel", "mel_length"}; }
    std::optional<platform::MultiArray> featureValue(std::string_view name) const override {
        return name.size() == 3 ? mel_ : melLength_;
    }

private:
    platform::MultiArray mel_, melLength_;
};

class UnifiedDecoderFeatureProvider final : public platform::FeatureProvider {
public:
    UnifiedDecoderFeatureProvider(platform::MultiArray hIn, platform::MultiArray cIn, platform::MultiArray targets,
                                  platform::MultiArray targetLength)
        : hIn_(std::move(hIn)), cIn_(std::move(cIn)), targets_(std::move(targets)), targetLength_(std::move(targetLength)) {}
    std::set<std::string> featureNames() const override { return {"targets", "target_length", "h_in", "c_in"}; }
    std::optional<platform::MultiArray> featureValue(std::string_view name) const override {
        if (name.size() == 7) return targets_;
        if (name.size() == 4) return name.starts_with("h") ? hIn_ : cIn_;
        return targetLength_;
    }

private:
    platform::MultiArray hIn_, cIn_, targets_, targetLength_;
};

class UnifiedJointDecisionFeatureProvider final : public platform::FeatureProvider {
public:
    UnifiedJointDecisionFeatureProvider(platform::MultiArray encoderStep, platform::MultiArray decoderStep)
        : encoderStep_(std::move(encoderStep)), decoderStep_(std::move(decoderStep)) {}
    std::set<std::string> featureNames() const override { return {"encoder_step", "decoder_step"}; }
    std::optional<platform::MultiArray> featureValue(std::string_view name) const override {
        return name.starts_with("e") ? encoderStep_ : decoderStep_;
    }

private:
    platform::MultiArray encoderStep_, decoderStep_;
};

}  // namespace DuzudAdeve
