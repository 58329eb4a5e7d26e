#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "DuzudAdeve/ASR/ParakeetUnified/UnifiedConfig.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// Greedy transducer decoding of unified encoder frames through the prediction network and the joint
// network with its decision built in. The prediction network's state and the last token carry over
// from call to call (the streaming recogniser decodes consecutive windows as one stream) until
// reset(). A failing call leaves the state as it was. Not thread-safe: its recogniser calls it.
class UnifiedRnntDecoder {
public:
    struct Emission {
        int token = 0;
        int frame = 0;     // global encoder frame
        float prob = 0;    // the joint's token_prob, 0 when it gives none
        bool operator==(const Emission&) const = default;
    };

    UnifiedRnntDecoder(std::shared_ptr<const platform::NeuralModel> decoderModel,
                       std::shared_ptr<const platform::NeuralModel> jointDecisionModel, const UnifiedConfig& config);

    void reset();
    // Local frames [begin, end) of a float32 [1, D, T] encoder output, reported as globalFrameOffset +
    // local index. The prediction network runs once first, even for an empty range.
    std::vector<Emission> decode(const platform::MultiArray& encoded, std::int64_t begin, std::int64_t end,
                                 std::int64_t globalFrameOffset);

    const platform::MultiArray& hState() const { return hState_; }
    const platform::MultiArray& cState() const { return cState_; }
    std::int32_t lastToken() const { return lastToken_; }

private:
    struct DecoderStep {
        platform::MultiArray decoderOutput, hOut, cOut;
    };
    DecoderStep runDecoder(std::int32_t token, const platform::MultiArray& h, const platform::MultiArray& c);
    platform::MultiArray zeroState() const;

    std::shared_ptr<const platform::NeuralModel> decoderModel_;
    std::shared_ptr<const platform::NeuralModel> jointDecisionModel_;
    UnifiedConfig config_;
    platform::MultiArray hState_, cState_;
    std::int32_t lastToken_;
    // Written before each prediction-network call and read during it only.
    platform::MultiArray targets_, targetLength_;
    // The joint's encoder column, written before each frame's joint calls and read during them only.
    platform::MultiArray encoderStep_;
};

}  // namespace DuzudAdeve
