#pragma once
#include <optional>

#include "platform/neural/FeatureProvider.h"
#include "platform/neural/MultiArray.h"

namespace DuzudAdeve {

// The prediction network's recurrent state carried from one audio window to the next.
//
// The arrays are handles: copying the record shares them, so a decode through one copy advances
// what the other sees. deepCopy() makes independent arrays (and drops the cached projection).
struct TdtDecoderState {
    static constexpr int predictionWidth = 640;  // width of the prediction network's state and output

    platform::MultiArray hiddenState;  // float32 [decoderLayers, 1, 640]: model input "h_in", output "h_out"
    platform::MultiArray cellState;    // float32 [decoderLayers, 1, 640]: model input "c_in", output "c_out"
    std::optional<int> lastToken;      // last non-blank token the prediction network consumed
    std::optional<platform::MultiArray> predictorOutput;  // its "decoder" output, cached for the next window
    std::optional<int> timeJump;                          // frames the last decode ran past its window's end

    // A fresh, zeroed state. Throws when the arrays cannot be allocated.
    explicit TdtDecoderState(int decoderLayers);
    // The same for callers without a failure path: an allocation failure ends the process with
    // "Failed to allocate decoder state: <description>".
    static TdtDecoderState make(int decoderLayers);
    // New arrays with the same contents; lastToken and timeJump copied, predictorOutput absent.
    static TdtDecoderState deepCopy(const TdtDecoderState& from);

    // Takes the prediction network's new state from its outputs ("h_out", "c_out"). The contents are
    // copied into the existing arrays, so every record sharing them advances; an output that is
    // missing leaves its field unchanged, and one of another shape or type replaces the array.
    void update(const platform::FeatureProvider& outputs);

private:
    TdtDecoderState(platform::MultiArray hidden, platform::MultiArray cell);
};

}  // namespace DuzudAdeve
