/*
 * Decodes one window of encoder frames into tokens with frame times, confidences and durations.
 * The joint network judges a frame together with the prediction network's latest projection; a
 * blank moves on in time, while a token is recorded and fed back through the prediction network.
 * The caller's TdtDecoderState carries the last token, the cached projection and the time jump
 * into the next window, so the windows of a recording must be decoded in order with the same
 * state. The last window gets a short extra pass over its final frames.
 */
#include "DuzudAdeve/ASR/Parakeet/TDT/TdtDecoderV3.h"

#include <algorithm>
#include <cmath>

#include "DuzudAdeve/ASR/ASRError.h"
#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

namespace {

using platform::ArrayDataType;
using platform::MultiArray;

constexpr int decoderProjectionWidth = TdtDecoderState::predictionWidth;
// A window that continues one decoded to its very end restarts 2 s (25 frames) in.
constexpr int continuationStartFrame = 25;

void checkCancellation(const std::stop_token& stop) {
    if (stop.stop_requested()) throw platform::CancellationError();
}

// A NaN would pass through std::clamp and spoil the score sum it is added to. Infinity ends up as
// 0 too, not as 1.
float clampedConfidence(float probability) {
    if (!std::isfinite(probability)) return 0;
    return std::clamp(probability, 0.0f, 1.0f);
}

// An output backing for `name` when the model declares it with this type and a shape a
// [1, 1, ...] array satisfies; otherwise the model allocates the output itself.
void addBacking(platform::FeatureMap& backings, const platform::NeuralModel& model, const std::string& name,
                const MultiArray::Shape& shape, ArrayDataType type) {
    const platform::TensorDescription* declared = model.description().output(name);
    if (!declared || declared->dataType != type || declared->shape.size() != shape.size()) return;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        // A negative declared size accepts any length, a fixed one must match: [-1, 1, 1] takes
        // [1, 1, 1], but [2, 1, 1] does not.
        if (declared->shape[i] >= 0 && declared->shape[i] != shape[i]) return;
    }
    backings.emplace(name, MultiArray(shape, type));
}

// The prediction network's inputs, over the per-call buffers and the caller's state arrays.
class PredictorInputProvider final : public platform::FeatureProvider {
public:
    PredictorInputProvider(const MultiArray& targets, const MultiArray& targetLength, const TdtDecoderState& state)
        : targets_(targets), targetLength_(targetLength), state_(state) {}

    std::set<std::string> featureNames() const override { return {"targets", "target_length", "h_in", "c_in"}; }
    std::optional<MultiArray> featureValue(std::string_view name) const override {
        if (name == "targets") return targets_;
        if (name == "target_length") return targetLength_;
        if (name == "h_in") return state_.hiddenState;
        if (name == "c_in") return state_.cellState;
        return std::nullopt;
    }

private:
    // References, not copies: the buffers and the state must outlive the provider, which is why
    // runPredictor() makes a new one for each run.
    const MultiArray& targets_;
    const MultiArray& targetLength_;
    const TdtDecoderState& state_;
};

// Everything one decode call allocates before its first step and reuses for every step.
struct DecodeBuffers {
    MultiArray targets{{1, 1}, ArrayDataType::int32};
    MultiArray targetLength{{1}, ArrayDataType::int32};
    platform::PredictionOptions predictorOptions;
    platform::PredictionOptions jointOptions;
    ReusableJointInputProvider jointInput;

    DecodeBuffers(int encoderHiddenSize, const platform::NeuralModel& decoderModel,
                  const platform::NeuralModel& jointModel, const TdtDecoderState& state)
        : jointInput(MultiArray({1, encoderHiddenSize, 1}, ArrayDataType::float32),
                     MultiArray({1, decoderProjectionWidth, 1}, ArrayDataType::float32)) {
        // Stays 1 for the whole call, since each run feeds a single token.
        targetLength.dataPointer<std::int32_t>()[0] = 1;
        // The network writes its new state into scratch arrays and the state takes a copy: a
        // runtime must never read and write the same buffer in one call.
        addBacking(predictorOptions.outputBackings, decoderModel, "h_out", state.hiddenState.shape(),
                   ArrayDataType::float32);
        addBacking(predictorOptions.outputBackings, decoderModel, "c_out", state.cellState.shape(),
                   ArrayDataType::float32);
        // One value per step, so the same arrays can serve each joint run. A decision has to be
        // read before the next run writes over it.
        addBacking(jointOptions.outputBackings, jointModel, "token_id", {1, 1, 1}, ArrayDataType::int32);
        addBacking(jointOptions.outputBackings, jointModel, "token_prob", {1, 1, 1}, ArrayDataType::float32);
        addBacking(jointOptions.outputBackings, jointModel, "duration", {1, 1, 1}, ArrayDataType::int32);
    }
};

// Runs the prediction network on `token`, advances the state and returns its "decoder" output.
MultiArray runPredictor(int token, const platform::NeuralModel& decoderModel, TdtDecoderState& state,
                        DecodeBuffers& buffers) {
    // The input reads the state's arrays directly and the outputs replace them, so each call moves
    // the state on by a step and the order of calls matters.
    buffers.targets.dataPointer<std::int32_t>()[0] = token;
    const PredictorInputProvider input(buffers.targets, buffers.targetLength, state);
    // targets: int32 [1, 1]; target_length: int32 [1] = 1; h_in, c_in: float32 [layers, 1, 640].
    // -> decoder: float32 [1, 640, 1] (or [1, 1, 640]); h_out, c_out: float32 [layers, 1, 640].
    const platform::DictionaryFeatureProvider outputs = decoderModel.prediction(input, buffers.predictorOptions);
    // Takes the new state out of the scratch arrays before the next run can overwrite them.
    state.update(outputs);
    auto projection = outputs.featureValue("decoder");
    if (!projection) throw ASRError::processingFailed("Invalid decoder output");
    return *projection;
}

}  // namespace

// Used when the caller passes no set of its own. A window that ends on one of these tokens drops
// its cached projection.
const std::unordered_set<int>& TdtDecoderV3::defaultPunctuationTokenIds() {
    static const std::unordered_set<int> ids{7883, 7956, 8020};
    return ids;
}

// Picks the start frame, primes the network if the state is new, decodes up to the end of the
// audio, runs the extra pass on the last window and writes the state back. An exception,
// cancellation included, leaves before the last token and time jump are written, while the state's
// arrays may already have moved on.
TdtHypothesis TdtDecoderV3::decodeWithTimings(const MultiArray& encoderOutput, int encoderSequenceLength,
                                              int actualAudioFrames, const platform::NeuralModel& decoderModel,
                                              const platform::NeuralModel& jointModel, TdtDecoderState& decoderState,
                                              int contextFrameAdjustment, bool isLastChunk, int globalFrameOffset,
                                              std::optional<Language> language, const TokenVocabulary* vocabulary,
                                              const std::optional<std::unordered_set<int>>& punctuationTokenIds,
                                              std::optional<int> emitTokensAfterGlobalFrame,
                                              std::optional<int> initialTimeIndexOverride, std::stop_token stop) const {
    if (encoderSequenceLength < 2) return TdtHypothesis::fresh(decoderState);

    const EncoderFrameView frames(encoderOutput, encoderSequenceLength, config.encoderHiddenSize);
    const TdtConfig& tdt = config.tdtConfig;
    const int blank = tdt.blankId;
    // The encoder may return more frames than the audio fills, and those are not decoded: with 100
    // encoder frames and 80 audio frames, lastFrame is 79.
    const int effectiveLength = std::min(actualAudioFrames, encoderSequenceLength);
    const int lastFrame = effectiveLength - 1;

    // An override wins; otherwise the time jump says how far past its end the previous window got.
    // A jump of 3 with an adjustment of -1 starts at frame 2, and a negative sum starts at 0. An
    // override, or an adjustment without a jump, is taken as it is and must not be negative.
    int t = 0;
    if (initialTimeIndexOverride) {
        t = *initialTimeIndexOverride;
    } else if (!decoderState.timeJump) {
        t = contextFrameAdjustment;
    } else if (*decoderState.timeJump == 0 && contextFrameAdjustment == 0) {
        t = continuationStartFrame;
    } else {
        t = std::max(0, *decoderState.timeJump + contextFrameAdjustment);
    }
    // Nothing is left to decode, so the call returns before it allocates buffers or touches the
    // state.
    if (t >= effectiveLength) return TdtHypothesis::fresh(decoderState);

    DecodeBuffers buffers(config.encoderHiddenSize, decoderModel, jointModel, decoderState);
    // An alias of the joint input's own array: the projection prepared here is what the next joint
    // run reads.
    const MultiArray& decoderStep = buffers.jointInput.decoderStep;
    // Both filters need a language, so without one the top candidates are not requested.
    const bool needsTopK = language.has_value();

    std::optional<int> lastToken = decoderState.lastToken;
    std::optional<MultiArray> cachedProjection = decoderState.predictorOutput;

    // Neither a token nor a projection means a new state. Blank then serves as the start symbol,
    // and zeroing the arrays makes the result independent of what they held before.
    if (!lastToken && !cachedProjection) {
        decoderState.hiddenState.fill(0);
        decoderState.cellState.fill(0);
        MultiArray projection = runPredictor(blank, decoderModel, decoderState, buffers);
        decoderState.predictorOutput = projection;
        cachedProjection = projection;
    }

    TdtHypothesis hypothesis;
    int lastRecordedFrame = -1;  // window frame of the most recent recorded token
    auto prepareProjection = [&] {
        const int input = lastToken.value_or(blank);
        // Without a cached projection the network runs on the last token; the result serves this
        // step only (the cache is filled after a recorded token).
        const MultiArray projection =
            cachedProjection ? *cachedProjection : runPredictor(input, decoderModel, decoderState, buffers);
        TdtModelInference::normalizeDecoderProjection(projection, decoderStep);
    };
    auto joint = [&](int frame) {
        return TdtModelInference::runJointPrepared(frames, frame, jointModel, buffers.jointInput, buffers.jointOptions,
                                                   needsTopK);
    };
    // The script filter runs first, so the French blocklist sees a label that may already have
    // been replaced. Both change label and confidence in place and leave blank alone.
    auto filter = [&](int& label, float& confidence, const TdtJointDecision& decision) {
        if (label != blank && language) {
            tokenLanguageFilter(label, confidence, decision.topKIds, decision.topKLogits, language, vocabulary, blank);
        }
        if (language == Language::french && decision.topKIds && decision.topKLogits && vocabulary) {
            applyEnglishBlocklist(label, confidence, *decision.topKIds, *decision.topKLogits, *vocabulary, blank);
        }
    };
    auto record = [&](int label, float confidence, int duration, int decisionFrame) {
        const int globalFrame = globalFrameOffset + decisionFrame;
        // Tokens before the boundary go to separate lists but still count as decoded, so the
        // context stays intact. With an offset of 100 and a boundary of 110, a token at window
        // frame 7 becomes frame 107 and is suppressed, while one at frame 10 is emitted.
        if (!emitTokensAfterGlobalFrame || globalFrame >= *emitTokensAfterGlobalFrame) {
            hypothesis.ySequence.push_back(label);
            hypothesis.score += confidence;
            hypothesis.timestamps.push_back(globalFrame);
            hypothesis.tokenConfidences.push_back(confidence);
            hypothesis.tokenDurations.push_back(duration);
        } else {
            hypothesis.suppressedTokens.push_back(label);
            hypothesis.suppressedTimestamps.push_back(globalFrame);
        }
        hypothesis.lastToken = label;
        lastRecordedFrame = decisionFrame;
    };
    // Runs after each recorded token, suppressed or not. The state, the cached projection and
    // lastToken must change together, or the next joint run would work from the wrong context.
    auto feedBack = [&](int label) {
        MultiArray projection = runPredictor(label, decoderModel, decoderState, buffers);
        decoderState.predictorOutput = projection;
        cachedProjection = std::move(projection);
        lastToken = label;
    };

    // The frame of the latest token and how many tokens it has yielded so far; -1 stands for none.
    int lastEmissionFrame = -1;
    int symbolsAtFrame = 0;
    int tokenCount = 0;
    while (t < effectiveLength) {
        checkCancellation(stop);
        prepareProjection();

        TdtJointDecision decision = joint(std::min(t, lastFrame));
        int label = decision.token;
        float confidence = clampedConfidence(decision.probability);
        filter(label, confidence, decision);
        int duration = TdtDurationMapping::mapDurationBin(decision.durationBin, tdt.durationBins);
        // Keeps the loop from standing still. A first token of duration 0 at frame 10 leaves t at
        // 10; a second one there is given duration 1, so t moves to 11.
        if (label != blank && duration == 0 && t == lastEmissionFrame && symbolsAtFrame > 0) duration = 1;

        // A blank moves at least one frame, as the same frame with the same projection would give
        // the same blank again. A token may stay on its frame.
        int step = label != blank ? duration : std::max(1, duration);
        int decisionFrame = t;
        // newIndex keeps any overshoot, while currentFrame is clamped so the joint network never
        // reads past the audio. With 80 frames, t at 78 and a step of 4, newIndex is 82,
        // currentFrame is 79 and the window is no longer active; the surplus of 2 becomes the time
        // jump.
        int newIndex = t + step;
        int currentFrame = std::min(newIndex, lastFrame);
        bool active = newIndex < effectiveLength;

        // Runs of blanks need only the joint network: the projection stays the same.
        while (label == blank && active) {
            checkCancellation(stop);
            // Remembers the frame that this label comes from, so a token after a run of blanks is
            // stamped where it was found and not where the run began.
            decisionFrame = currentFrame;
            decision = joint(currentFrame);
            label = decision.token;
            confidence = clampedConfidence(decision.probability);
            filter(label, confidence, decision);
            duration = TdtDurationMapping::mapDurationBin(decision.durationBin, tdt.durationBins);
            step = label != blank ? duration : std::max(1, duration);
            newIndex = currentFrame + step;
            currentFrame = std::min(newIndex, lastFrame);
            active = newIndex < effectiveLength;
        }

        // At the end of the audio a token whose duration runs past the last frame is still spoken:
        // no later window will decode it.
        const bool endsTheAudio = !active && isLastChunk && label != blank && decisionFrame < effectiveLength;
        // Either condition means that newIndex has reached the end, so assigning it to t finishes
        // the loop. Outside the last window, a token whose duration crosses the end is left out
        // here and the overshoot is carried over.
        if ((!active && !endsTheAudio) || label == blank) {
            t = newIndex;
            continue;
        }

        // With a limit of 150, the 151st token is neither recorded nor fed back, and t stays where
        // it was.
        if (++tokenCount > tdt.maxTokensPerChunk) break;
        record(label, confidence, step, decisionFrame);
        feedBack(label);

        bool forceAdvance = false;
        // Limits the tokens taken from one frame. With maxSymbolsPerStep 2, the first token at
        // frame 10 sets the count to 1; a second one of duration 0 is given a step of 1, raises
        // the count to 2 and forces an advance, so newIndex goes from 11 to 12. With a limit of 1,
        // each token forces the advance.
        if (decisionFrame == lastEmissionFrame) {
            ++symbolsAtFrame;
            forceAdvance = symbolsAtFrame >= tdt.maxSymbolsPerStep;
        } else if (tdt.maxSymbolsPerStep > 1) {
            symbolsAtFrame = 1;
            lastEmissionFrame = decisionFrame;
        } else {
            forceAdvance = true;
        }
        if (forceAdvance) {
            symbolsAtFrame = 0;
            lastEmissionFrame = -1;
            newIndex = std::min(newIndex + 1, lastFrame);
        }
        t = newIndex;
    }

    if (isLastChunk) {
        if (tdt.maxSymbolsPerStep >= 1) {
            // The end of the audio: a few more steps over the last frames, until enough blanks.
            const int viewLast = frames.count - 1;
            // May already lie past the audio, because the main loop keeps its overshoot in t; the
            // uses below clamp it.
            int f = t;
            int consecutiveBlanks = 0;
            for (int stepNumber = 0; stepNumber < tdt.maxSymbolsPerStep; ++stepNumber) {
                if (consecutiveBlanks >= tdt.consecutiveBlankLimit) break;
                checkCancellation(stop);
                prepareProjection();
                int frame = 0;
                // The steps take turns between the moving position, the last frame and the one
                // before it. With 80 frames in both view and audio and f at 80, they look at
                // frames 79, 79 and 78.
                switch (stepNumber % 3) {
                    case 0:
                        frame = std::min(viewLast, f);
                        break;
                    case 1:
                        frame = std::min(viewLast, lastFrame);
                        break;
                    default:
                        frame = std::min(viewLast, std::max(0, effectiveLength - 2));
                        break;
                }
                const TdtJointDecision decision = joint(frame);
                const float confidence = clampedConfidence(decision.probability);
                const int duration = TdtDurationMapping::mapDurationBin(decision.durationBin, tdt.durationBins);
                // A frame already decoded holds nothing new, and nothing is stamped at or before the
                // last recorded token: either would repeat that token.
                const int recordFrame = std::min(lastFrame, f);
                // A refused token counts like a blank, so a network that keeps repeating itself
                // still reaches the limit and ends the pass.
                if (decision.token == blank || frame <= lastRecordedFrame || recordFrame <= lastRecordedFrame) {
                    ++consecutiveBlanks;
                } else {
                    record(decision.token, confidence, duration, recordFrame);
                    feedBack(decision.token);
                    consecutiveBlanks = 0;
                }
                // Moves at least one frame per step and stops at effectiveLength, so later tokens
                // get later stamps up to lastFrame.
                f = std::min(effectiveLength, f + std::max(1, duration));
            }
        }
        // Applies to the last window even when the extra pass is switched off, so no projection
        // outlives the audio it came from.
        decoderState.predictorOutput.reset();
    }

    decoderState.lastToken = lastToken;
    const auto& punctuation = punctuationTokenIds ? *punctuationTokenIds : defaultPunctuationTokenIds();
    // Without the projection, the next window runs the prediction network on this token again
    // instead of reusing the cached result.
    if (lastToken && punctuation.contains(*lastToken)) decoderState.predictorOutput.reset();
    // Stopping at t = 82 in a window of 80 frames stores 2, and the token limit can make the value
    // negative. The last window stores none, so a later decode with this state would start at its
    // contextFrameAdjustment.
    decoderState.timeJump = isLastChunk ? std::nullopt : std::optional<int>(t - effectiveLength);
    // Comes last, so the hypothesis carries the state with the final token, projection and time
    // jump.
    hypothesis.decState = decoderState;
    return hypothesis;
}

}  // namespace DuzudAdeve
