// The chunk step of the multilingual recogniser: the RMS gate, the mel cache, one encoder step with the
// language prompt, the next chunk's features and encoder step run ahead on the thread pool, and the
// per-frame greedy decoding over the four decode paths with its token timings.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/EncoderCacheManager.h"
#include "DuzudAdeve/src/ASR/NemotronMultilingual/StreamingNemotronMultilingualAsrManagerInternals.h"
#include "platform/dsp/VectorOps.h"
#include "platform/foundation/ThreadPool.h"

namespace DuzudAdeve {

namespace {

using MultilingualInternals = StreamingNemotronMultilingualAsrManagerInternals;
using MultilingualImpl = StreamingNemotronMultilingualAsrManagerInternals::Impl;
using platform::ArrayDataType;
using platform::MultiArray;

// Turns frame indices into token times: frame 25 starts at 2.0 s.
constexpr double multilingualEncoderFrameSeconds = 0.08;
// The same frame counted in samples. 1280 / 0.08 gives 16000 samples per second, so the two
// constants have to change together.
constexpr std::int64_t multilingualEncoderFrameSamples = 1280;
// Bounds the tokens taken from one frame. Without it a model that keeps answering with non-blank
// tokens would hold the loop on that frame for good.
constexpr int multilingualMaxSymbolsPerFrame = 10;

// The steady clock does not run backwards, so the difference is not negative and the unsigned cast
// cannot wrap.
std::uint64_t multilingualSince(std::chrono::steady_clock::time_point start) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
}

// Source element (0, i, j) of a rank-3 float32 array through its strides.
inline float multilingualAt3(const MultiArray& array, const float* data, std::int64_t i, std::int64_t j) {
    const auto& strides = array.strides();
    // The batch index is 0, so its stride drops out. With strides 4 and 1 on the last two axes,
    // element (0, 2, 3) is at 2·4 + 3 = 11.
    return data[i * strides[1] + j * strides[2]];
}

// Type and rank are checked before the raw pointer is handed out, since callers read it as float
// and index with strides 1 and 2. Some callers use it for the check alone.
const float* multilingualFloatData(const MultiArray& array) {
    if (array.dataType() != ArrayDataType::float32 || array.rank() != 3) {
        throw ASRError::processingFailed("expected a float32 array of three dimensions, got " +
                                         std::string(platform::dataTypeName(array.dataType())) + " " +
                                         platform::describeShape(array.shape()));
    }
    return array.dataPointer<float>();
}

// The scores as contiguous float32: the model's own buffer when it already is one.
const float* multilingualScoresOf(const MultiArray& logits, std::vector<float>& scratch) {
    // The returned pointer refers either to the array's buffer or to scratch, so both have to
    // outlive its use, and scratch must not be resized meanwhile.
    if (logits.dataType() == ArrayDataType::float32 && logits.isDense()) return logits.dataPointer<float>();
    scratch.resize(static_cast<std::size_t>(logits.count()));
    for (std::int64_t i = 0; i < logits.count(); ++i) scratch[static_cast<std::size_t>(i)] = static_cast<float>(logits.value(i));
    return scratch.data();
}

// The static fallback lives until the program ends, so a reference to it stays valid after the
// call. Otherwise the reference points into the argument, which has to outlive the prediction.
const platform::PredictionOptions& multilingualOptionsOr(const std::optional<platform::PredictionOptions>& options) {
    static const platform::PredictionOptions none;
    return options ? *options : none;
}

// The outcome of one decoder step. h and c are the state after the input token was consumed; the
// caller takes them over only when the chosen token is not the blank.
struct multilingualStepResult {
    std::int64_t token = 0;
    MultiArray h;
    MultiArray c;
};

// A missing output becomes a processing error carrying the caller's text, so the message tells
// which decode path broke.
MultiArray multilingualRequire(const platform::DictionaryFeatureProvider& output, const char* name, const char* failure) {
    auto value = output.featureValue(name);
    if (!value) throw ASRError::processingFailed(failure);
    return std::move(*value);
}

// The whole element count is passed as the number of classes, so the logits must hold the scores
// of a single frame. scratch is declared here so that widened scores stay alive through the
// selection.
std::int64_t multilingualSelectToken(MultilingualImpl& impl, const MultiArray& logits) {
    std::vector<float> scratch;
    const float* scores = multilingualScoresOf(logits, scratch);
    return MultilingualInternals::selectToken(impl, scores, static_cast<std::size_t>(logits.count()));
}

// One decoder step on the frame, by the first path the loaded models allow. A speculative drain reports
// its failures in its own words.
multilingualStepResult multilingualDecodeStep(MultilingualImpl& impl, std::int32_t token, const MultiArray& h, const MultiArray& c,
                      const MultiArray& encoderStep, const MultiArray* projectionStep, bool noPrealloc, bool drain) {
    MultiArray tokenInput;
    // The token is written into the buffer before the buffer is assigned to the input, so the
    // prediction sees the current token. The buffer is overwritten on the next step.
    if (!noPrealloc && impl.tokenInputBuf) {
        impl.tokenInputBuf->dataPointer<std::int32_t>()[0] = token;
        tokenInput = *impl.tokenInputBuf;
    } else {
        tokenInput = MultiArray::of<std::int32_t>({1, 1}, {token});
    }
    // The length is 1 on each call because the decoder is fed one token at a time.
    const MultiArray tokenLength =
        !noPrealloc && impl.tokenLenBuf ? *impl.tokenLenBuf : MultiArray::of<std::int32_t>({1}, {1});
    const auto& models = impl.models;
    // The first choice needs both the model and a projected frame. When the encoder gave no
    // projection, the search goes on to the paths that take the plain encoder frame.
    if (models.decoderJointNoEncProj && projectionStep) {
        const platform::DictionaryFeatureProvider input({{"token", tokenInput}, {"token_length", tokenLength},
                                                         {"h_in", h}, {"c_in", c}, {"encoder_proj", *projectionStep}});
        // token: int32 [1, 1]; token_length: int32 [1] = 1; h_in, c_in: float32 [layers, 1, hidden];
        // encoder_proj: float32 [1, 1, 640] -> logits: float32 [.., V + 1]; h_out, c_out: float32 [layers, 1, hidden].
        const auto output = models.decoderJointNoEncProj->prediction(input, multilingualOptionsOr(impl.decoderJointNoEncProjPredictionOptions));
        const char* failure = drain ? "Drain B3+B1 failed" : "B3+B1 fused decoder_joint_noencproj failed";
        const auto logits = multilingualRequire(output, "logits", failure);
        return {multilingualSelectToken(impl, logits), multilingualRequire(output, "h_out", failure), multilingualRequire(output, "c_out", failure)};
    }
    // This model returns a finished token id and no scores, so there is nothing for a vocabulary
    // bias to act on. When the bias asks for logits, the path is passed over in favour of one that
    // returns them.
    if (models.decoderJointArgmax && !MultilingualInternals::vocabularyBiasPrefersLogits(impl)) {
        const platform::DictionaryFeatureProvider input({{"token", tokenInput}, {"token_length", tokenLength},
                                                         {"h_in", h}, {"c_in", c}, {"encoder", encoderStep}});
        // token: int32 [1, 1]; token_length: int32 [1] = 1; h_in, c_in: float32 [layers, 1, hidden];
        // encoder: float32 [1, D, 1] -> token_id: int32 [1] (element 0 the class); h_out, c_out: float32 [layers, 1, hidden].
        const auto output = models.decoderJointArgmax->prediction(input, multilingualOptionsOr(impl.decoderJointArgmaxPredictionOptions));
        const char* failure = drain ? "Drain B2 failed" : "Triple-fused decoder_joint_argmax failed";
        const auto chosen = multilingualRequire(output, "token_id", failure);
        // An empty token_id is refused before element 0 is read.
        if (chosen.count() < 1) throw ASRError::processingFailed(failure);
        return {static_cast<std::int32_t>(chosen.value(std::int64_t{0})), multilingualRequire(output, "h_out", failure),
                multilingualRequire(output, "c_out", failure)};
    }
    // Returns scores, so the token is chosen on this side by selectToken, where the bias can take
    // part.
    if (models.decoderJoint) {
        const platform::DictionaryFeatureProvider input({{"token", tokenInput}, {"token_length", tokenLength},
                                                         {"h_in", h}, {"c_in", c}, {"encoder", encoderStep}});
        // token: int32 [1, 1]; token_length: int32 [1] = 1; h_in, c_in: float32 [layers, 1, hidden];
        // encoder: float32 [1, D, 1] -> logits: float32 [.., V + 1]; h_out, c_out: float32 [layers, 1, hidden].
        const auto output = models.decoderJoint->prediction(input, multilingualOptionsOr(impl.decoderJointPredictionOptions));
        const char* failure = drain ? "Drain B1 failed" : "Fused decoder_joint failed";
        const auto logits = multilingualRequire(output, "logits", failure);
        return {multilingualSelectToken(impl, logits), multilingualRequire(output, "h_out", failure), multilingualRequire(output, "c_out", failure)};
    }
    // The last choice runs two models in turn: the decoder consumes the token, then the joint
    // scores its output against the encoder frame.
    if (models.decoder && models.joint) {
        const platform::DictionaryFeatureProvider input(
            {{"token", tokenInput}, {"token_length", tokenLength}, {"h_in", h}, {"c_in", c}});
        // token: int32 [1, 1]; token_length: int32 [1] = 1; h_in, c_in: float32 [layers, 1, hidden]
        // -> decoder_out: float32 [1, H, U]; h_out, c_out: float32 [layers, 1, hidden].
        const auto decoded = models.decoder->prediction(input, multilingualOptionsOr(impl.decoderPredictionOptions));
        const char* failure = drain ? "Drain decoder failed" : "Decoder failed";
        const auto out = multilingualRequire(decoded, "decoder_out", failure);
        // The next state comes from the decoder alone; the joint contributes scores and nothing
        // else.
        auto nextH = multilingualRequire(decoded, "h_out", failure);
        auto nextC = multilingualRequire(decoded, "c_out", failure);
        // decoder_out may hold more than one step on its last axis, while the joint takes exactly
        // one, hence the slice.
        const platform::DictionaryFeatureProvider jointInput(
            {{"encoder", encoderStep}, {"decoder", MultilingualInternals::sliceDecoderOutput(out)}});
        // encoder: float32 [1, D, 1]; decoder: float32 [1, H, 1] -> logits: float32 [.., V + 1].
        const auto joined = models.joint->prediction(jointInput, multilingualOptionsOr(impl.jointPredictionOptions));
        const auto logits = multilingualRequire(joined, "logits", drain ? "Drain joint failed" : "Joint failed");
        return {multilingualSelectToken(impl, logits), std::move(nextH), std::move(nextC)};
    }
    // Reached on the first step of a frame when none of the model sets above is usable.
    throw ASRError::processingFailed("No decode path: need a fused decoder_joint (B1/B3/B2) or bare decoder+joint");
}

// The decoder's position while a chunk is being decoded, kept apart from impl. processChunk seeds
// it from the stream and writes token, h and c back after the whole chunk succeeded, so a throw
// midway leaves the stream's own decoder state as it was. newTokens tells whether a partial result
// is due.
struct multilingualWorking {
    std::int32_t token;
    MultiArray h;
    MultiArray c;
    std::vector<std::int64_t> newTokens;
};

// The frame's one-frame steps: the encoder frame always, the projected frame when B3+B1 can use it.
struct multilingualFrameSteps {
    MultiArray encoder;
    std::optional<MultiArray> projection;
};

multilingualFrameSteps multilingualPrepareFrame(MultilingualImpl& impl, const MultiArray& encoded,
                                                const std::optional<MultiArray>& projection, std::int64_t t) {
    multilingualFrameSteps steps;
    // The buffer is refilled for each frame, so one frame has to be fully decoded before the next
    // is prepared. Both callers keep to that by passing the steps straight into
    // multilingualDecodeFrame.
    if (impl.encoderStepBuf) {
        MultilingualInternals::fillEncoderStep(*impl.encoderStepBuf, encoded, t);
        steps.encoder = *impl.encoderStepBuf;
    } else {
        steps.encoder = MultilingualInternals::extractEncoderStep(encoded, t);
    }
    // The projected frame is copied just when the model that reads it is loaded; an empty value
    // makes multilingualDecodeStep skip that path.
    if (projection && impl.models.decoderJointNoEncProj) {
        if (impl.encoderProjStepBuf) {
            MultilingualInternals::fillEncoderProjStep(*impl.encoderProjStepBuf, *projection, t);
            steps.projection = *impl.encoderProjStepBuf;
        } else {
            steps.projection = MultilingualInternals::extractEncoderProjStep(*projection, t);
        }
    }
    return steps;
}

// An emitted token: the chunk's and the stream's lists, its timing, the state that came with it, and the
// stream's language when it is the first tag.
void multilingualEmit(MultilingualImpl& impl, multilingualWorking& working, std::int64_t k, MultiArray h, MultiArray c,
                      std::int64_t frame, const NemotronMultilingualTokenizer& tokenizer) {
    working.newTokens.push_back(k);
    {
        // The lock covers the append alone, because appendTokenTiming below takes the same lock
        // itself.
        std::lock_guard state(impl.state);
        impl.accumulatedTokenIds.push_back(k);
    }
    MultilingualInternals::appendTokenTiming(impl, k, frame, tokenizer);
    // The token and the state that came with it move together. The next step feeds this token in
    // along with the state, and mixing one step's token with another's state would break the
    // decoding.
    working.token = static_cast<std::int32_t>(k);
    working.h = std::move(h);
    working.c = std::move(c);
    if (impl.config.langTagTokenIds.contains(k)) {
        // The piece is looked up before the lock is taken, and a tag without a printable piece is
        // ignored.
        if (const auto piece = MultilingualInternals::tokenizerPiece(k, tokenizer)) {
            std::lock_guard state(impl.state);
            // The first tag wins; later ones leave the stream's language alone.
            if (!impl.firstDetectedLanguage) impl.firstDetectedLanguage = NemotronMultilingualTokenizer::stripAngleBrackets(*piece);
        }
    }
}

// Decoder steps on one frame until a blank or `limit` tokens: the per-frame loop's frame (limit 10) and a
// speculative hit's drain (limit 9, the hit being the tenth).
void multilingualDecodeFrame(MultilingualImpl& impl, const multilingualFrameSteps& steps, std::int64_t t, int limit,
                             bool drain, multilingualWorking& working, const NemotronMultilingualTokenizer& tokenizer) {
    // Being set is what counts, whatever the value, so an empty variable turns the preallocated
    // buffers off too.
    const bool noPrealloc = std::getenv("DUZUDADEVE_DISABLE_TOKEN_PREALLOC") != nullptr;
    for (int symbols = 0; symbols < limit; ++symbols) {
        // multilingualEmit updates working, so each step starts from the token and state of the
        // one before. If the model answers 5, 7, blank, two tokens are emitted on this frame and
        // the third step ends it.
        auto step = multilingualDecodeStep(impl, working.token, working.h, working.c, steps.encoder,
                                           steps.projection ? &*steps.projection : nullptr, noPrealloc, drain);
        if (step.token == impl.config.blankIdx) return;  // the state stays; the next frame starts from it
        multilingualEmit(impl, working, step.token, std::move(step.h), std::move(step.c), t, tokenizer);
    }
}

// The per-frame greedy loop over frames 0 … T − 1 of one chunk.
void multilingualDecodeFrames(MultilingualImpl& impl, const MultiArray& encoded, const std::optional<MultiArray>& projection,
                              multilingualWorking& working, const NemotronMultilingualTokenizer& tokenizer) {
    // Time is the last axis of the encoder output [1, D, T].
    const std::int64_t frames = encoded.shape()[2];
    for (std::int64_t t = 0; t < frames; ++t) {
        multilingualDecodeFrame(impl, multilingualPrepareFrame(impl, encoded, projection, t), t,
                                multilingualMaxSymbolsPerFrame, false, working, tokenizer);
    }
}

// Value v of row `row` of batched logits (window frame on the second axis, classes on the last), widened.
inline float multilingualRowValue(const MultiArray& logits, std::int64_t row, std::int64_t v) {
    const auto& strides = logits.strides();
    // The axes between the window frame and the classes have index 0 and add nothing. For a dense
    // [1, 4, 1, 5] array, value 3 of row 2 is at 2·5 + 3 = 13.
    const std::int64_t at = row * strides[1] + v * strides.back();
    // Whatever is not float16 is read as float32, so the element type must have been checked
    // before. multilingualSpeculativeDecode does that right after the joint call.
    if (logits.dataType() == ArrayDataType::float16) return platform::halfToFloat(logits.dataPointer<std::uint16_t>()[at]);
    return logits.dataPointer<float>()[at];
}

// The first maximum of one row (the blank when no value passes the lowest finite float), then the
// vocabulary bias over the same row.
std::int64_t multilingualRowChoice(MultilingualImpl& impl, const MultiArray& logits, std::int64_t row, std::int64_t blank) {
    const std::int64_t classes = logits.shape().back();
    std::int64_t choice = blank;
    // The vector search needs a row's classes next to each other in memory as float32. Other
    // layouts take the element-by-element loop, which goes through the strides and widens half
    // precision.
    if (logits.dataType() == ArrayDataType::float32 && logits.strides().back() == 1) {
        const float* values = logits.dataPointer<float>() + row * logits.strides()[1];
        const auto best = platform::maxWithIndex(values, static_cast<std::size_t>(classes));
        // The comparison is strict, as in the loop below, so a row of nothing but negative
        // infinity yields the blank on both routes.
        if (best.value > -3.4028235e38f) choice = static_cast<std::int64_t>(best.index);
    } else {
        float best = -3.4028235e38f;
        for (std::int64_t v = 0; v < classes; ++v) {
            const float value = multilingualRowValue(logits, row, v);
            if (value > best) {
                best = value;
                choice = v;
            }
        }
    }
    // The bias receives a reader instead of a copied row, so it can look up single scores whatever
    // the layout and type.
    return MultilingualInternals::biasedChoice(impl, choice, classes,
                                               [&](std::int64_t v) { return multilingualRowValue(logits, row, v); });
}

// Windows of K projected frames scored by one batched joint call against the current decoder output:
// an all-blank window is passed over, the first hit is emitted and its frame drained step by step, and
// the next window starts right after it.
void multilingualSpeculativeDecode(MultilingualImpl& impl, const MultiArray& encoded, const MultiArray& projection,
                                   multilingualWorking& working, const NemotronMultilingualTokenizer& tokenizer) {
    const std::int64_t k = impl.jointNoEncProjBatchedK;
    // The window array is kept between chunks and built anew just when K has changed, which saves
    // an allocation per chunk.
    if (!impl.encProjBatchReusable || impl.encProjBatchReusable->shape()[1] != k) {
        impl.encProjBatchReusable = MultiArray({1, k, multilingualProjectionWidth}, ArrayDataType::float32);
    }
    // The copy loops below read the projection through raw pointers and a fixed width, so rank,
    // width and type have to be settled first.
    if (projection.rank() != 3 || projection.shape()[2] != multilingualProjectionWidth ||
        (projection.dataType() != ArrayDataType::float32 && projection.dataType() != ArrayDataType::float16)) {
        throw ASRError::processingFailed("encoder_proj is " + platform::describeShape(projection.shape()) +
                                         ", the speculative window takes [1, T, 640] of float32 or float16");
    }
    const std::int64_t frames = encoded.shape()[2];
    const std::int64_t blank = impl.config.blankIdx;
    MultiArray& window = *impl.encProjBatchReusable;
    float* rows = window.dataPointer<float>();
    const auto& strides = projection.strides();
    // One decoder output can serve a whole window because a blank does not change the decoder
    // state. With 10 frames, K = 4 and a hit on frame 1, the first window covers 0 to 3 and
    // decoding resumes at 2. If the rest is blank, the windows 2 to 5 and 6 to 9 follow and t
    // reaches 10.
    for (std::int64_t t = 0; t < frames;) {
        // The last window may be short: with 10 frames, t = 8 and K = 4, w is 2.
        const std::int64_t w = std::min(frames - t, k);
        const bool noPrealloc = std::getenv("DUZUDADEVE_DISABLE_TOKEN_PREALLOC") != nullptr;
        MultiArray tokenInput;
        if (!noPrealloc && impl.tokenInputBuf) {
            // Written anew for each window, since draining a hit puts other tokens into the same
            // buffer and moves working on.
            impl.tokenInputBuf->dataPointer<std::int32_t>()[0] = working.token;
            tokenInput = *impl.tokenInputBuf;
        } else {
            tokenInput = MultiArray::of<std::int32_t>({1, 1}, {working.token});
        }
        const MultiArray tokenLength =
            !noPrealloc && impl.tokenLenBuf ? *impl.tokenLenBuf : MultiArray::of<std::int32_t>({1}, {1});
        const platform::DictionaryFeatureProvider decoderInput(
            {{"token", tokenInput}, {"token_length", tokenLength}, {"h_in", working.h}, {"c_in", working.c}});
        // token: int32 [1, 1]; token_length: int32 [1] = 1; h_in, c_in: float32 [layers, 1, hidden]
        // -> decoder_out: float32 [1, H, U]; h_out, c_out: float32 [layers, 1, hidden].
        const auto decoded = impl.models.decoder->prediction(decoderInput, multilingualOptionsOr(impl.decoderPredictionOptions));
        const char* decoderFailure = "Speculative decoder failed";
        const auto decoderOut = multilingualRequire(decoded, "decoder_out", decoderFailure);
        // The new state is held back until the window is scored. On an all-blank window it is
        // dropped and working keeps its token and state, so the next window feeds the same token
        // again from the same starting point.
        auto keptH = multilingualRequire(decoded, "h_out", decoderFailure);
        auto keptC = multilingualRequire(decoded, "c_out", decoderFailure);
        for (std::int64_t i = 0; i < k; ++i) {
            float* row = rows + i * multilingualProjectionWidth;
            // The joint takes K rows whatever is left of the chunk. The surplus rows are zeroed so
            // that no frame of an earlier window lingers in the reused buffer, and their scores
            // are not read.
            if (i >= w) {
                std::fill(row, row + multilingualProjectionWidth, 0.0f);
                continue;
            }
            // Offset of the source frame. The inner loops step by the last stride, so a padded
            // projection is packed into dense rows.
            const std::int64_t base = (t + i) * strides[1];
            if (projection.dataType() == ArrayDataType::float16) {
                const std::uint16_t* source = projection.dataPointer<std::uint16_t>();
                for (std::int64_t c = 0; c < multilingualProjectionWidth; ++c) row[c] = platform::halfToFloat(source[base + c * strides[2]]);
            } else {
                const float* source = projection.dataPointer<float>();
                for (std::int64_t c = 0; c < multilingualProjectionWidth; ++c) row[c] = source[base + c * strides[2]];
            }
        }
        const platform::DictionaryFeatureProvider jointInput(
            {{"encoder_proj", window}, {"decoder", MultilingualInternals::sliceDecoderOutput(decoderOut)}});
        // encoder_proj: float32 [1, K, 640]; decoder: float32 [1, H, 1]
        // -> logits: float32 or float16 [1, K, 1, V + 1] (window frame second, classes last).
        const auto joined = impl.models.jointNoEncProjBatched->prediction(
            jointInput, multilingualOptionsOr(impl.jointNoEncProjBatchedPredictionOptions));
        const auto logits = multilingualRequire(joined, "logits", "Speculative joint_noencproj_batched failed");
        // w rows are enough, because rows past w belong to padding. The type test also covers
        // multilingualRowValue, which does not check for itself.
        if (logits.rank() < 2 || logits.shape()[1] < w ||
            (logits.dataType() != ArrayDataType::float32 && logits.dataType() != ArrayDataType::float16)) {
            throw ASRError::processingFailed("Speculative joint_noencproj_batched failed");
        }
        std::optional<std::int64_t> hit;
        std::int64_t chosen = blank;
        // The search stops at the first non-blank row. Later rows were scored against a decoder
        // output that the hit has just made outdated, so they are thrown away and scored again in
        // the next window.
        for (std::int64_t i = 0; i < w && !hit; ++i) {
            chosen = multilingualRowChoice(impl, logits, i, blank);
            if (chosen != blank) hit = i;
        }
        {
            std::lock_guard state(impl.state);
            impl.specWindowsTotal += 1;
            (hit ? impl.specWindowsHitNonBlank : impl.specWindowsAllBlank) += 1;
        }
        if (!hit) {
            // Moves by w and not by K, so t ends exactly at the frame count.
            t += w;
            continue;
        }
        const std::int64_t frame = t + *hit;
        // The decoder state computed for this window belongs to the hit, so it is adopted here
        // together with the token.
        multilingualEmit(impl, working, chosen, std::move(keptH), std::move(keptC), frame, tokenizer);
        // The same frame may carry more tokens, which the window's single scoring cannot show. The
        // hit used one of the ten symbols allowed, so nine remain.
        multilingualDecodeFrame(impl, multilingualPrepareFrame(impl, encoded, projection, frame), frame,
                                multilingualMaxSymbolsPerFrame - 1, true, working, tokenizer);
        // The drain has finished this frame, so it is not scored again. t grows by at least 1 on a
        // hit, which guarantees that the loop ends.
        t = frame + 1;
    }
}

// What the pool job works on. Samples, caches and prompt are taken when the job is set up, so it
// does not read the fields of impl that decoding changes meanwhile. The encoder is kept alive by
// shared ownership, but melExtractor is a plain pointer, so its owner has to outlive the job.
struct multilingualPrefetchInputs {
    std::vector<float> samples;
    MultiArray cacheChannel, cacheTime, cacheLen;
    std::optional<MultiArray> melCache;
    const NemotronMelExtractor* melExtractor = nullptr;
    std::shared_ptr<platform::NeuralModel> encoder;
    std::int32_t promptId = 0;
    std::int64_t totalMelFrames = 0, melFeatures = 0, preEncodeCache = 0;
    float vadRmsThreshold = 0;
};

// The next chunk's features and encoder step, on what it was handed only.
std::optional<MultilingualPrefetch> multilingualPrefetch(const multilingualPrefetchInputs& in, const std::atomic<bool>& cancelled) {
    // An empty result is not an error: the next chunk then computes its features and encoder step
    // itself from caches that have not moved.
    if (std::getenv("DUZUDADEVE_DISABLE_TRIPLE_STAGE") != nullptr || cancelled) return std::nullopt;
    // Has to agree with chunkIsQuiet. A skipped chunk returns before stored outputs are picked up,
    // so a result prepared for a quiet chunk would be left over and be taken for the chunk after
    // it.
    if (in.vadRmsThreshold > 0 &&
        (in.samples.empty() || platform::rootMeanSquare(in.samples.data(), in.samples.size()) < in.vadRmsThreshold)) {
        return std::nullopt;
    }
    const MultiArray mel = in.melExtractor->melSpectrogram(in.samples);
    const MultiArray input =
        MultilingualInternals::prependMelCachePure(in.melCache, mel, in.totalMelFrames, in.melFeatures, in.preEncodeCache);
    const platform::DictionaryFeatureProvider features(
        {{"mel", input},
         {"mel_length", MultiArray::of<std::int32_t>({1}, {static_cast<std::int32_t>(in.totalMelFrames)})},
         {"cache_channel", in.cacheChannel},
         {"cache_time", in.cacheTime},
         {"cache_len", in.cacheLen},
         {"prompt_id", MultiArray::of<std::int32_t>({1}, {in.promptId})}});
    // A second look at the flag before the costly encoder step. A prediction already under way is
    // not interrupted.
    if (cancelled) return std::nullopt;
    // mel: float32 [1, melFeatures, totalMelFrames]; mel_length: int32 [1]; cache_channel: float32 [cacheChannelShape];
    // cache_time: float32 [cacheTimeShape]; cache_len: int32 [1]; prompt_id: int32 [1]
    // -> encoded: float32 [1, D, T]; encoder_proj: float32 [1, T, 640] (optional); the three *_out caches.
    const auto output = in.encoder->prediction(features);
    auto encoded = output.featureValue("encoded");
    auto channel = output.featureValue("cache_channel_out");
    auto time = output.featureValue("cache_time_out");
    auto len = output.featureValue("cache_len_out");
    // The encoded frames and all three caches are needed together. If one is absent the whole
    // result is dropped, so that the stream does not advance by half a step.
    if (!encoded || !channel || !time || !len) return std::nullopt;
    return MultilingualPrefetch{std::move(*encoded), output.featureValue("encoder_proj"), std::move(*channel),
                                std::move(*time), std::move(*len),
                                MultilingualInternals::extractMelCachePure(mel, in.melFeatures, in.preEncodeCache)};
}

}  // namespace

// No samples count as quiet. The comparison is strict, so a level equal to the threshold still
// counts as sound.
bool StreamingNemotronMultilingualAsrManagerInternals::chunkIsQuiet(const MultilingualImpl& impl, std::span<const float> samples) {
    return samples.empty() || platform::rootMeanSquare(samples.data(), samples.size()) < impl.vadRmsThreshold;
}

// Takes one chunk from samples to tokens: gate, encoder step or stored look-ahead result, start of
// the next look-ahead, decoding, then write-back. When next is given, the following call has to
// bring that same chunk, because its encoder output may already be stored and the caches moved
// past it.
void StreamingNemotronMultilingualAsrManagerInternals::processChunk(MultilingualImpl& impl, const std::vector<float>& samples,
                                                                    const std::vector<float>* next) {
    // Holding a shared pointer taken under the lock keeps this tokenizer alive for the whole
    // chunk, even if impl.tokenizer is replaced meanwhile.
    std::shared_ptr<const NemotronMultilingualTokenizer> tokenizer;
    {
        std::lock_guard state(impl.state);
        tokenizer = impl.tokenizer;
    }
    if (!impl.melExtractor || !impl.models.encoder || !impl.cacheChannel || !impl.cacheTime || !impl.cacheLen ||
        !impl.hState || !impl.cState || !tokenizer) {
        throw ASRError::notInitialized();
    }
    multilingualWorking working{impl.lastToken, *impl.hState, *impl.cState, {}};
    {
        std::lock_guard state(impl.state);
        // Counts skipped chunks too, whereas processedChunks at the end counts those that were
        // decoded.
        impl.chunkCount += 1;
    }

    // A threshold of 0 turns the gate off, and the quiet counter is then left alone.
    if (impl.vadRmsThreshold > 0) {
        if (!chunkIsQuiet(impl, samples)) {
            impl.vadConsecutiveLowChunks = 0;
        } else if (++impl.vadConsecutiveLowChunks >= impl.vadHangoverChunks) {
            std::lock_guard state(impl.state);
            impl.vadSkipCount += 1;
            // Skipped audio still takes up time, so the frame base moves on or later tokens would
            // be stamped too early. A chunk of 17920 samples adds 14 frames, or 1.12 s; a partial
            // frame is dropped by the integer division.
            impl.absoluteFrameBase += static_cast<std::int64_t>(samples.size()) / multilingualEncoderFrameSamples;
            return;
        }
    }

    const NemotronMultilingualStreamingConfig& config = impl.config;
    const auto t0 = std::chrono::steady_clock::now();
    MultiArray encoded;
    std::optional<MultiArray> projection;
    if (impl.prefetchedEncoded) {
        // The caches and mel cache already moved past this chunk when its outputs were stored.
        encoded = std::move(*impl.prefetchedEncoded);
        projection = std::move(impl.prefetchedEncoderProj);
        // A moved-from optional still counts as holding a value. Without the reset the next chunk
        // would enter this branch again with nothing useful in it.
        impl.prefetchedEncoded.reset();
        impl.prefetchedEncoderProj.reset();
        std::lock_guard state(impl.state);
        impl.prepNanos += multilingualSince(t0);
    } else {
        const MultiArray mel = impl.melExtractor->melSpectrogram(samples);
        {
            std::lock_guard state(impl.state);
            impl.prepNanos += multilingualSince(t0);
        }
        const auto encoderStart = std::chrono::steady_clock::now();
        const platform::DictionaryFeatureProvider input(
            {{"mel", prependMelCache(impl, mel)},
             {"mel_length", MultiArray::of<std::int32_t>({1}, {static_cast<std::int32_t>(config.totalMelFrames)})},
             {"cache_channel", *impl.cacheChannel},
             {"cache_time", *impl.cacheTime},
             {"cache_len", *impl.cacheLen},
             {"prompt_id", MultiArray::of<std::int32_t>({1}, {impl.currentPromptId})}});
        // mel: float32 [1, melFeatures, totalMelFrames]; mel_length: int32 [1]; cache_channel: float32 [cacheChannelShape];
        // cache_time: float32 [cacheTimeShape]; cache_len: int32 [1]; prompt_id: int32 [1]
        // -> encoded: float32 [1, D, T]; encoder_proj: float32 [1, T, 640] (optional); cache_channel_out,
        //    cache_time_out, cache_len_out: the next caches.
        const auto output = impl.models.encoder->prediction(input, multilingualOptionsOr(impl.encoderPredictionOptions));
        // An absent cache output leaves the previous cache in place, whereas a missing encoded
        // output is an error.
        if (auto value = output.featureValue("cache_channel_out")) impl.cacheChannel = std::move(*value);
        if (auto value = output.featureValue("cache_time_out")) impl.cacheTime = std::move(*value);
        if (auto value = output.featureValue("cache_len_out")) impl.cacheLen = std::move(*value);
        auto produced = output.featureValue("encoded");
        if (!produced) throw ASRError::processingFailed("Encoder failed to produce output");
        encoded = std::move(*produced);
        projection = output.featureValue("encoder_proj");
        {
            std::lock_guard state(impl.state);
            impl.encNanos += multilingualSince(encoderStart);
        }
        // Must follow the encoder input above, which needs the tail of the previous chunk. From
        // here on the cache holds the tail of this one.
        impl.melCache = extractMelCache(impl, mel);
    }
    // Called for its check alone: decoding and the frame base below rely on encoded having three
    // axes.
    multilingualFloatData(encoded);

    // The look-ahead: the next chunk's mel and encoder step on the pool, from values captured now.
    std::future<std::optional<MultilingualPrefetch>> ahead;
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // Submitted after the caches and the mel cache were brought up to date, since the next encoder
    // step starts from them. It needs nothing from the decoder, so it can overlap with decoding
    // this chunk. A separate mel extractor is used, so the two threads do not share one.
    if (next && impl.prefetchMelExtractor && !impl.encoderState) {
        auto inputs = std::make_shared<multilingualPrefetchInputs>(multilingualPrefetchInputs{
            *next, *impl.cacheChannel, *impl.cacheTime, *impl.cacheLen, impl.melCache, &*impl.prefetchMelExtractor,
            impl.models.encoder, impl.currentPromptId, config.totalMelFrames, config.melFeatures,
            config.preEncodeCache, impl.vadRmsThreshold});
        ahead = platform::ThreadPool::shared().submit([inputs, cancelled] { return multilingualPrefetch(*inputs, *cancelled); });
    }
    // Used when decoding fails. The job points into impl through its mel extractor, so it is told
    // to stop and waited for before the exception leaves. Its result is discarded and the caches
    // stay at this chunk.
    const auto settle = [&] {
        if (!ahead.valid()) return;
        *cancelled = true;
        ahead.wait();
    };

    const auto decodeStart = std::chrono::steady_clock::now();
    try {
        const auto& models = impl.models;
        // The speculative route needs a path to drain a hit on: without one the per-frame loop reports
        // the missing decode path.
        const bool canDrain = models.decoderJointNoEncProj || models.decoderJointArgmax || models.decoderJoint || models.joint;
        // Speculation needs the projection, the batched joint, a separate decoder and permission
        // from both impl and the global switch. Otherwise the per-frame loop runs, unless the
        // chunk has no frames.
        if (projection && models.jointNoEncProjBatched && models.decoder && canDrain && impl.speculativeAllowed &&
            MultilingualInternals::smartSpeculativeEnabled()) {
            multilingualSpeculativeDecode(impl, encoded, *projection, working, *tokenizer);
        } else if (encoded.shape()[2] > 0) {
            multilingualDecodeFrames(impl, encoded, projection, working, *tokenizer);
        }
    } catch (...) {
        settle();
        throw;
    }
    std::function<void(const std::string&)> callback;
    std::string text;
    {
        std::lock_guard state(impl.state);
        impl.decNanos += multilingualSince(decodeStart);
        // The callback and the text are collected under the lock but used after it is released, so
        // a callback that asks for the lock does not deadlock. The text covers the whole stream so
        // far, not just this chunk.
        if (!working.newTokens.empty() && impl.partialCallback) {
            callback = impl.partialCallback;
            text = tokenizer->decode(impl.accumulatedTokenIds).text;
        }
    }
    // Written back after decoding has succeeded and before the callback runs. The next chunk
    // continues from this token and state.
    impl.lastToken = working.token;
    impl.hState = std::move(working.h);
    impl.cState = std::move(working.c);
    if (callback) callback(text);

    if (ahead.valid()) {
        // get() waits for the job and rethrows what it threw. An empty result changes nothing, and
        // the next chunk does its own encoder step.
        if (auto result = ahead.get()) {
            // The outputs and the moved caches are stored as one set: a filled prefetchedEncoded
            // is what tells the next call that the caches already lie past its chunk.
            impl.prefetchedEncoded = std::move(result->encoded);
            impl.prefetchedEncoderProj = std::move(result->encoderProj);
            impl.cacheChannel = std::move(result->cacheChannel);
            impl.cacheTime = std::move(result->cacheTime);
            impl.cacheLen = std::move(result->cacheLen);
            impl.melCache = std::move(result->newMelCache);
        }
    }
    // Moved on after decoding, because token times take the base as the chunk's first frame. A
    // base of 28 and a chunk of 14 frames give 42 for the next one.
    impl.absoluteFrameBase += encoded.shape()[2];
    std::lock_guard state(impl.state);
    impl.processedChunks += 1;
}

void StreamingNemotronMultilingualAsrManagerInternals::appendTokenTiming(MultilingualImpl& impl, std::int64_t token,
                                                                         std::int64_t frameInChunk,
                                                                         const NemotronMultilingualTokenizer& tokenizer) {
    // The bias sees language tags as well, so it is told before the early return below.
    if (impl.vocabularyBias) impl.vocabularyBias->observe(token);
    // Language tags are not spoken words and get no timing, so the timing list can be shorter than
    // the token list.
    if (impl.config.langTagTokenIds.contains(token)) return;
    // With a base of 28, frame 3 of the chunk is stream frame 31, so the token runs from 2.48 s to
    // 2.56 s.
    const std::int64_t frame = impl.absoluteFrameBase + frameInChunk;
    TokenTiming timing;
    // A token the tokenizer has no raw form for keeps its timing with an empty text.
    timing.token = tokenizer.rawToken(token).value_or("");
    timing.tokenId = static_cast<int>(token);
    timing.startTime = static_cast<double>(frame) * multilingualEncoderFrameSeconds;
    timing.endTime = timing.startTime + multilingualEncoderFrameSeconds;
    // A fixed value; the decoder's scores do not enter into it.
    timing.confidence = 1.0f;
    std::lock_guard state(impl.state);
    impl.accumulatedTokenTimings.push_back(std::move(timing));
}

std::optional<std::string> StreamingNemotronMultilingualAsrManagerInternals::tokenizerPiece(
    std::int64_t token, const NemotronMultilingualTokenizer& tokenizer) {
    const auto decoded = tokenizer.decode({token});
    // decode reports a language tag apart from the text, so the brackets are put back here: "de"
    // becomes "<de>". multilingualEmit strips them again.
    if (decoded.detectedLanguage) return "<" + *decoded.detectedLanguage + ">";
    if (decoded.text.empty()) return std::nullopt;
    return decoded.text;
}

// Lays out the encoder's fixed-size mel input, the previous tail first and the chunk from column
// preEncodeCache on. With 12 columns and a cache of 3, the cache fills 0 to 2; a chunk of 7 frames
// fills 3 to 9, and 10 and 11 stay zero. It reads nothing but its arguments, so the pool job can
// call it beside the main path.
MultiArray StreamingNemotronMultilingualAsrManagerInternals::prependMelCachePure(const std::optional<MultiArray>& melCache,
                                                                                  const MultiArray& chunkMel,
                                                                                  std::int64_t totalMelFrames,
                                                                                  std::int64_t melFeatures,
                                                                                  std::int64_t preEncodeCache) {
    // The zeros matter: they stand in for the tail that the first chunk of a stream lacks, and pad
    // a short last chunk.
    MultiArray input = EncoderCacheManager::createZeroArray({1, melFeatures, totalMelFrames}, ArrayDataType::float32);
    float* out = input.dataPointer<float>();
    if (melCache) {
        const float* cache = multilingualFloatData(*melCache);
        const std::int64_t frames = std::min(melCache->shape()[2], totalMelFrames);
        for (std::int64_t b = 0; b < melFeatures; ++b) {
            for (std::int64_t j = 0; j < frames; ++j) out[b * totalMelFrames + j] = multilingualAt3(*melCache, cache, b, j);
        }
    }
    const float* chunk = multilingualFloatData(chunkMel);
    // Frames that do not fit behind the cache columns are cut off, and the lower bound of 0 covers
    // a cache width larger than the input.
    const std::int64_t frames = std::max<std::int64_t>(0, std::min(totalMelFrames - preEncodeCache, chunkMel.shape()[2]));
    for (std::int64_t b = 0; b < melFeatures; ++b) {
        for (std::int64_t j = 0; j < frames; ++j) out[b * totalMelFrames + preEncodeCache + j] = multilingualAt3(chunkMel, chunk, b, j);
    }
    return input;
}

// Keeps the last frames of a chunk as context for the next. With 112 frames and a cache of 9,
// columns 103 to 111 are copied; a chunk of 5 frames is kept whole.
MultiArray StreamingNemotronMultilingualAsrManagerInternals::extractMelCachePure(const MultiArray& chunkMel,
                                                                                  std::int64_t melFeatures,
                                                                                  std::int64_t preEncodeCache) {
    const float* mel = multilingualFloatData(chunkMel);
    const std::int64_t frames = chunkMel.shape()[2];
    const std::int64_t kept = std::max<std::int64_t>(0, std::min(frames, preEncodeCache));
    MultiArray cache({1, melFeatures, kept}, ArrayDataType::float32);
    float* out = cache.dataPointer<float>();
    for (std::int64_t b = 0; b < melFeatures; ++b) {
        // The result is dense whatever the strides of the source, so a row starts at each multiple
        // of kept.
        for (std::int64_t j = 0; j < kept; ++j) out[b * kept + j] = multilingualAt3(chunkMel, mel, b, frames - kept + j);
    }
    return cache;
}

// Supplies the stream's own cache and sizes. The look-ahead calls the pure form directly with the
// values it captured.
MultiArray StreamingNemotronMultilingualAsrManagerInternals::prependMelCache(const MultilingualImpl& impl, const MultiArray& chunkMel) {
    return prependMelCachePure(impl.melCache, chunkMel, impl.config.totalMelFrames, impl.config.melFeatures,
                               impl.config.preEncodeCache);
}

MultiArray StreamingNemotronMultilingualAsrManagerInternals::extractMelCache(const MultilingualImpl& impl, const MultiArray& chunkMel) {
    return extractMelCachePure(chunkMel, impl.config.melFeatures, impl.config.preEncodeCache);
}

// Takes step 0 of the decoder output [1, H, U] and returns it as [1, H, 1], reading through the
// strides so that padded outputs work too.
MultiArray StreamingNemotronMultilingualAsrManagerInternals::sliceDecoderOutput(const MultiArray& decoderOut) {
    const float* source = multilingualFloatData(decoderOut);
    const std::int64_t depth = decoderOut.shape()[1];
    MultiArray slice({1, depth, 1}, ArrayDataType::float32);
    float* out = slice.dataPointer<float>();
    for (std::int64_t i = 0; i < depth; ++i) out[i] = multilingualAt3(decoderOut, source, i, 0);
    return slice;
}

// Writes the frame as a contiguous run, so the target must be a dense float32 array. t is not
// checked and has to be below the encoder's frame count.
void StreamingNemotronMultilingualAsrManagerInternals::fillEncoderStep(MultiArray& into, const MultiArray& encoded, std::int64_t t) {
    const float* source = multilingualFloatData(encoded);
    float* out = into.dataPointer<float>();
    // The smaller of both sizes keeps the copy from running past the end of the target or the
    // source.
    const std::int64_t depth = std::min(encoded.shape()[1], into.count());
    for (std::int64_t i = 0; i < depth; ++i) out[i] = multilingualAt3(encoded, source, i, t);
}

MultiArray StreamingNemotronMultilingualAsrManagerInternals::extractEncoderStep(const MultiArray& encoded, std::int64_t t) {
    // Sized from the encoder output itself, so no value is cut off, unlike with a preset buffer.
    MultiArray step({1, encoded.shape()[1], 1}, ArrayDataType::float32);
    fillEncoderStep(step, encoded, t);
    return step;
}

void StreamingNemotronMultilingualAsrManagerInternals::fillEncoderProjStep(MultiArray& into, const MultiArray& projection,
                                                                           std::int64_t t) {
    // A half-precision array of another rank falls through to the float check below, which throws.
    if (projection.dataType() == ArrayDataType::float16 && projection.rank() == 3) {
        // A half-precision projection (which the speculative window also reads) widened per element.
        float* out = into.dataPointer<float>();
        const std::int64_t width = std::min(projection.shape()[2], into.count());
        for (std::int64_t i = 0; i < width; ++i) {
            const std::int64_t c[] = {0, t, i};
            out[i] = static_cast<float>(projection.value(c));
        }
        return;
    }
    const float* source = multilingualFloatData(projection);
    float* out = into.dataPointer<float>();
    const std::int64_t width = std::min(projection.shape()[2], into.count());
    // Time is the middle axis of a projection [1, T, 640], whereas in encoded it is the last. That
    // is why t and i change places compared with fillEncoderStep.
    for (std::int64_t i = 0; i < width; ++i) out[i] = multilingualAt3(projection, source, t, i);
}

MultiArray StreamingNemotronMultilingualAsrManagerInternals::extractEncoderProjStep(const MultiArray& projection, std::int64_t t) {
    // The step is float32 even for a half-precision projection, since the fill widens the values
    // to what the fused model takes.
    MultiArray step({1, 1, projection.shape()[2]}, ArrayDataType::float32);
    fillEncoderProjStep(step, projection, t);
    return step;
}

}  // namespace DuzudAdeve
