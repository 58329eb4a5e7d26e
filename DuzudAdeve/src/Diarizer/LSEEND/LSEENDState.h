#pragma once
// The LS-EEND model's recurrent state and the input object each step reads its chunk and state from.
#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "DuzudAdeve/Diarizer/LSEEND/LSEENDMetadata.h"
#include "platform/neural/FeatureProvider.h"
#include "platform/neural/MultiArray.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// The six state tensors, 64-byte aligned float32. Moved, never copied by accident: copy() is the
// deep copy.
class LSEENDState {
public:
    static constexpr std::size_t count = 6;
    // Input names; each output is the name with "_new".
    static constexpr std::array<std::string_view, count> names = {"enc_kv",     "enc_scale", "enc_conv_cache",
                                                                  "cnn_window", "dec_kv",    "dec_scale"};

    LSEENDState() = default;
    // All zero, shaped for the configuration.
    explicit LSEENDState(const LSEENDMetadata& metadata);
    LSEENDState(platform::MultiArray encRetKv, platform::MultiArray encRetScale, platform::MultiArray encConvCache,
                platform::MultiArray cnnWindow, platform::MultiArray decRetKv, platform::MultiArray decRetScale);
    LSEENDState(LSEENDState&&) = default;
    LSEENDState& operator=(LSEENDState&&) = default;
    LSEENDState(const LSEENDState&) = delete;
    LSEENDState& operator=(const LSEENDState&) = delete;

    const platform::MultiArray& encRetKv() const { return arrays_[0]; }
    const platform::MultiArray& encRetScale() const { return arrays_[1]; }
    const platform::MultiArray& encConvCache() const { return arrays_[2]; }
    const platform::MultiArray& cnnWindow() const { return arrays_[3]; }
    const platform::MultiArray& decRetKv() const { return arrays_[4]; }
    const platform::MultiArray& decRetScale() const { return arrays_[5]; }
    const std::array<platform::MultiArray, count>& arrays() const { return arrays_; }

    void reset() const;
    LSEENDState copy() const;
    // Element by element into another state of the same shapes.
    void copy(const LSEENDState& to) const;

private:
    std::array<platform::MultiArray, count> arrays_;
};

// What one step reads: the chunk's features and decoder mask, the state, and how many leading output
// frames are warm-up. ONNX Runtime may not write an output into an input's buffer, so a second state
// set takes each step's new state and the two then swap roles: no state tensor is copied between
// steps, and a replaced state is what the next step reads and advances.
class LSEENDInput {
public:
    explicit LSEENDInput(const LSEENDMetadata& metadata, std::optional<LSEENDState> state = std::nullopt);

    const LSEENDState& state() const { return state_; }
    void setState(LSEENDState state);
    void resetState() const { state_.reset(); }

    int warmupFrames = 0;
    const platform::MultiArray& melFeatures() const { return melFeatures_; }   // [1, melFrames, nMels]
    const platform::MultiArray& decoderMask() const { return decoderMask_; }   // [chunkSize]
    const platform::MultiArray& outputProbs() const { return outputProbs_; }   // [1, chunkSize, maxSpeakers]

    // Copies the mask, then the features; sets warmupFrames to the given count or to the mask's zeros.
    // A count that differs from the array's is LSEENDError(invalidInputSize) ("Input size mismatch:
    // new=N expected=M").
    void loadInputs(std::span<const float> melFeatures, std::span<const float> decoderMask,
                    std::optional<int> warmupFrames = std::nullopt);

    // The eight inputs and the seven output backings of the next step (made once for each of the two
    // ways round the state sets are), and the swap after it.
    const platform::DictionaryFeatureProvider& features() const { return features_[parity_]; }
    const platform::PredictionOptions& options() const { return options_[parity_]; }
    void advance();
    const LSEENDState& nextState() const { return next_; }

private:
    void bind();

    LSEENDState state_;
    LSEENDState next_;
    platform::MultiArray melFeatures_;
    platform::MultiArray decoderMask_;
    platform::MultiArray outputProbs_;
    int parity_ = 0;
    std::array<platform::DictionaryFeatureProvider, 2> features_;
    std::array<platform::PredictionOptions, 2> options_;
};

}  // namespace DuzudAdeve
