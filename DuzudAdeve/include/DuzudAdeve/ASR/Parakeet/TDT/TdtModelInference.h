#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "DuzudAdeve/ASR/Parakeet/TDT/TdtDecoderState.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// A read-only view of the encoder output's frames, whichever of axes 1 and 2 is time.
struct EncoderFrameView {
    int hiddenSize = 0;          // width of one frame
    int count = 0;               // usable frames: min(time extent, valid length)
    platform::MultiArray array;  // keeps the encoder output alive
    int timeAxis = 2;
    int hiddenAxis = 1;
    std::int64_t timeStride = 0;    // elements between consecutive frames
    std::int64_t hiddenStride = 0;  // elements between consecutive values of one frame
    std::int64_t timeBaseOffset = 0;
    const float* basePointer = nullptr;

    // Checks rank 3, batch 1, a hidden axis of the expected size (axis 1 tried first), at least one
    // frame and float32; each failure is an ASRError::processingFailed naming the check.
    EncoderFrameView(const platform::MultiArray& encoderOutput, int validLength, int expectedHiddenSize);

    // Copies frame t (hiddenSize values) to `destination`, `destinationStride` elements apart.
    void copyFrame(int t, float* destination, std::int64_t destinationStride) const;
};

// The joint network's input for every step of one decode: two arrays rewritten in place.
class ReusableJointInputProvider final : public platform::FeatureProvider {
public:
    ReusableJointInputProvider(platform::MultiArray encoderStep, platform::MultiArray decoderStep)
        : encoderStep(std::move(encoderStep)), decoderStep(std::move(decoderStep)) {}

    std::set<std::string> featureNames() const override { return {"encoder_step", "decoder_step"}; }
    std::optional<platform::MultiArray> featureValue(std::string_view name) const override;

    const platform::MultiArray encoderStep;  // float32 [1, hidden, 1]
    const platform::MultiArray decoderStep;  // float32 [1, 640, 1]
};

// One joint step's answer.
struct TdtJointDecision {
    int token = 0;
    float probability = 0;
    int durationBin = 0;  // duration class index
    std::optional<std::vector<int>> topKIds;
    std::optional<std::vector<float>> topKLogits;
};

// How the decoder talks to the prediction and joint networks.
struct TdtModelInference {
    platform::PredictionOptions predictionOptions;

    // Copies a [1, 1, 640] or [1, 640, 1] projection into `destination` (float32 [1, 640, 1]);
    // without a destination a new array is made. Returns the destination.
    static platform::MultiArray normalizeDecoderProjection(const platform::MultiArray& projection,
                                                           const std::optional<platform::MultiArray>& destination);

    // One joint call at `timeIndex` with the projection already in the provider's decoder step:
    // copies the frame into the provider's encoder step, predicts into the backings of `options`
    // and reads "token_id", "token_prob", "duration" (and with `needsTopK` "top_k_ids" and
    // "top_k_logits" when the model gives them).
    static TdtJointDecision runJointPrepared(const EncoderFrameView& encoderFrames, int timeIndex,
                                             const platform::NeuralModel& model,
                                             const ReusableJointInputProvider& inputProvider,
                                             const platform::PredictionOptions& options, bool needsTopK);

    // All elements of an int32 / float32 output; nothing when it is absent; another element type is
    // an ASRError::processingFailed ("Expected Int32 for <key>, got <type>").
    static std::optional<std::vector<int>> extractInt32Array(const platform::DictionaryFeatureProvider& outputs,
                                                             std::string_view key);
    static std::optional<std::vector<float>> extractFloat32Array(const platform::DictionaryFeatureProvider& outputs,
                                                                 std::string_view key);
};

}  // namespace DuzudAdeve
