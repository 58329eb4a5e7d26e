/*
 * Emits tokens frame by frame: the joint model picks a token from one encoder column and the
 * current prediction output, and each token other than blank advances the prediction network.
 * decode() works on local copies of the token and the two states and stores them back at the end,
 * which lets the next window continue the stream. The small input arrays are members reused
 * between model calls, so calls on one instance must not overlap.
 */
#include "DuzudAdeve/src/ASR/ParakeetUnified/UnifiedRnntDecoder.h"

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/src/ASR/ParakeetUnified/UnifiedMelExtractor.h"

namespace DuzudAdeve {

// zeroState() reads config_, so config_ must stay declared ahead of the two states: members are
// initialised in declaration order.
UnifiedRnntDecoder::UnifiedRnntDecoder(std::shared_ptr<const platform::NeuralModel> decoderModel,
                                       std::shared_ptr<const platform::NeuralModel> jointDecisionModel,
                                       const UnifiedConfig& config)
    : decoderModel_(std::move(decoderModel)),
      jointDecisionModel_(std::move(jointDecisionModel)),
      config_(config),
      hState_(zeroState()),
      cState_(zeroState()),
      lastToken_(config.blankIdx),
      targets_({1, 1}, platform::ArrayDataType::int32),
      targetLength_({1}, platform::ArrayDataType::int32) {
    targetLength_.dataPointer<std::int32_t>()[0] = 1;
}

platform::MultiArray UnifiedRnntDecoder::zeroState() const {
    return platform::MultiArray({config_.decoderLayers, 1, config_.decoderHidden}, platform::ArrayDataType::float32);
}

void UnifiedRnntDecoder::reset() {
    hState_ = zeroState();
    cState_ = zeroState();
    lastToken_ = config_.blankIdx;
}

// Overwrites the shared targets_ array, so a token is in place only until the next call. All three
// outputs are required, and a missing one throws before any carried state changes.
UnifiedRnntDecoder::DecoderStep UnifiedRnntDecoder::runDecoder(std::int32_t token, const platform::MultiArray& h,
                                                               const platform::MultiArray& c) {
    targets_.dataPointer<std::int32_t>()[0] = token;
    const UnifiedDecoderFeatureProvider input(h, c, targets_, targetLength_);
    // targets: int32 [1, 1]; target_length: int32 [1] = 1; h_in, c_in: float32 [layers, 1, hidden]
    // -> decoder: float32 [1, hidden, 1]; h_out, c_out: float32 [layers, 1, hidden].
    const auto output = decoderModel_->prediction(input);
    auto decoded = output.featureValue("decoder");
    auto h2 = output.featureValue("h_out");
    auto c2 = output.featureValue("c_out");
    if (!decoded || !h2 || !c2) throw ASRError::processingFailed("Unified decoder failed");
    // The next call writes targets_ again: the state must not be a view of anything it reuses.
    return {std::move(*decoded), std::move(*h2), std::move(*c2)};
}

std::vector<UnifiedRnntDecoder::Emission> UnifiedRnntDecoder::decode(const platform::MultiArray& encoded,
                                                                     std::int64_t begin, std::int64_t end,
                                                                     std::int64_t globalFrameOffset) {
    std::int32_t token = lastToken_;
    platform::MultiArray h = hState_, c = cState_;
    // The prediction output is not kept between calls, so it is rebuilt here from the last token
    // and the state that preceded it. Throughout the loop, step is the result of running token on
    // h and c.
    DecoderStep step = runDecoder(token, h, c);
    std::vector<Emission> emissions;
    // An empty range leaves before the shape checks and without touching the carried state.
    if (begin >= end) return emissions;
    if (encoded.rank() != 3 || encoded.dataType() != platform::ArrayDataType::float32 || begin < 0 ||
        end > encoded.shape()[2]) {
        throw ASRError::processingFailed("Unified decoder needs a float32 encoder output [1, D, T] holding frames " +
                                         std::to_string(begin) + " ..< " + std::to_string(end) + ", got " +
                                         platform::describeShape(encoded.shape()));
    }
    const std::int64_t depth = encoded.shape()[1];
    const auto& strides = encoded.strides();
    const float* data = encoded.dataPointer<float>();
    if (encoderStep_.rank() != 3 || encoderStep_.shape()[1] != depth)
        encoderStep_ = platform::MultiArray({1, depth, 1}, platform::ArrayDataType::float32);
    float* column = encoderStep_.dataPointer<float>();
    for (std::int64_t t = begin; t < end; ++t) {
        // Strides let this read layouts that are not tightly packed. For a packed [1, 1024, 84]
        // array the strides are 84 and 1, so feature i of frame t sits at t + 84 * i.
        for (std::int64_t i = 0; i < depth; ++i) column[i] = data[t * strides[2] + i * strides[1]];
        // Blank moves on to the next frame. The cap ends a frame on which the joint keeps
        // emitting: with a limit of 10 a frame gives at most 10 tokens, and with 0 it gives none.
        for (int symbol = 0; symbol < config_.maxSymbolsPerFrame; ++symbol) {
            const UnifiedJointDecisionFeatureProvider input(encoderStep_, step.decoderOutput);
            // encoder_step: float32 [1, D, 1]; decoder_step: float32 [1, hidden, 1]
            // -> token_id: int32 [1]; token_prob: float32 [1].
            const auto joint = jointDecisionModel_->prediction(input);
            const auto id = joint.featureValue("token_id");
            if (!id || id->count() == 0) throw ASRError::processingFailed("Unified joint decision missing token_id");
            const auto k = static_cast<std::int32_t>(id->value(std::int64_t{0}));
            if (k == config_.blankIdx) break;
            const auto prob = joint.featureValue("token_prob");
            const float p = prob && prob->count() > 0 ? static_cast<float>(prob->value(std::int64_t{0})) : 0.0f;
            emissions.push_back({k, static_cast<int>(globalFrameOffset + t), p});
            // The state stored beside a token is the one before that token is fed. Advancing h and
            // c first and then running k keeps that pairing, so the next decode() can replay the
            // token without applying it twice.
            h = step.hOut;
            c = step.cOut;
            token = k;
            step = runDecoder(k, h, c);
        }
    }
    // Reached only when no model call threw, so token and states are replaced together.
    lastToken_ = token;
    hState_ = std::move(h);
    cState_ = std::move(c);
    return emissions;
}

}  // namespace DuzudAdeve
