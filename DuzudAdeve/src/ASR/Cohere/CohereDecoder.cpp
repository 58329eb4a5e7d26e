// The cache-external decoder loop: the prompt fed token by token, then greedy generation until the end
// token or the last position, each step's caches taken from the previous step's outputs.
#include <algorithm>
#include <cstring>
#include <set>

#include "DuzudAdeve/ASR/Cohere/CohereAsrError.h"
#include "DuzudAdeve/src/ASR/Cohere/CohereInternals.h"

namespace DuzudAdeve {

namespace {

using platform::ArrayDataType;
using platform::MultiArray;

// One such array holds the keys, and another the values, of a single decoder layer. The third
// extent is fixed at maxSeqLen, which is why the loop below caps its steps at that number.
const platform::MultiArray::Shape cacheShape{1, CohereAsrConfig::numDecoderHeads, CohereAsrConfig::maxSeqLen,
                                              CohereAsrConfig::headDim};

// Writes the masked value into elements [from, to) of a [1, 1, 1, E] mask.
void maskRange(const MultiArray& mask, int from, int to) {
    // An empty range is normal: it occurs when all encoder frames are valid, or at the last
    // position of the static self mask.
    if (from >= to) return;
    switch (mask.dataType()) {
        case ArrayDataType::float16: {
            const std::uint16_t half = platform::floatToHalf(CohereInternals::maskedValue);
            std::fill(mask.dataPointer<std::uint16_t>() + from, mask.dataPointer<std::uint16_t>() + to, half);
            break;
        }
        case ArrayDataType::float32:
            std::fill(mask.dataPointer<float>() + from, mask.dataPointer<float>() + to, CohereInternals::maskedValue);
            break;
        default:
            for (int j = from; j < to; ++j) {
                const std::int64_t at[] = {0, 0, 0, j};
                mask.setValue(at, CohereInternals::maskedValue);
            }
    }
}

MultiArray scalarInput(int value) { return MultiArray::of<std::int32_t>({1, 1}, {value}); }

}  // namespace

// The type declared for the first key cache stands for the caches of all layers and for both
// masks, so the decoder's inputs have to agree on it. Without such a declared input, float16 is
// used.
platform::ArrayDataType CohereInternals::cacheDataType(const platform::NeuralModel& decoder) {
    const auto* cache = decoder.description().input("k_cache_0");
    return cache ? cache->dataType : ArrayDataType::float16;
}

// For these three types a zero value is all zero bytes, so a dense array can be cleared in one
// block. An array with gaps between its elements is written one element at a time, since count
// times element size would not span it.
void CohereInternals::zeroFill(const MultiArray& array) {
    switch (array.dataType()) {
        case ArrayDataType::float16:
        case ArrayDataType::float32:
        case ArrayDataType::int32:
            if (array.isDense()) {
                std::memset(array.data(), 0, static_cast<std::size_t>(array.count()) * platform::elementSize(array.dataType()));
                return;
            }
            [[fallthrough]];
        default:
            for (std::int64_t i = 0; i < array.count(); ++i) array.setValue(i, 0.0);
    }
}

// Zero marks a frame that may be attended to. With encoderSeqLen 10 and encoderValid 7, elements 0
// to 6 stay zero and 7 to 9 are masked. A count above 10 is clamped and masks nothing; a negative
// one masks everything.
MultiArray CohereInternals::buildCrossAttentionMask(int encoderSeqLen, int encoderValid, ArrayDataType type) {
    MultiArray mask({1, 1, 1, encoderSeqLen}, type);
    zeroFill(mask);
    maskRange(mask, std::max(0, std::min(encoderSeqLen, encoderValid)), encoderSeqLen);
    return mask;
}

// The two forms differ in width. The growing one has step + 1 elements, all open, because later
// positions do not exist in it. The static one spans maxSeqLen and masks the positions after step:
// at step 0 only element 0 is open, at the last step all are.
MultiArray CohereInternals::buildSelfAttentionMask(int step, bool useStatic, ArrayDataType type) {
    if (!useStatic) {
        MultiArray mask({1, 1, 1, step + 1}, type);
        zeroFill(mask);
        return mask;
    }
    MultiArray mask({1, 1, 1, CohereAsrConfig::maxSeqLen}, type);
    zeroFill(mask);
    maskRange(mask, std::min(step + 1, CohereAsrConfig::maxSeqLen), CohereAsrConfig::maxSeqLen);
    return mask;
}

// The result is flat, and an index into it is used as a token id. The two dense float layouts are
// converted in bulk, others element by element.
std::vector<float> CohereInternals::copyLogitsFloat32(const MultiArray& logits) {
    std::vector<float> scores(static_cast<std::size_t>(logits.count()));
    if (logits.isDense() && logits.dataType() == ArrayDataType::float16) {
        platform::halfToFloat(logits.dataPointer<std::uint16_t>(), scores.data(), scores.size());
    } else if (logits.isDense() && logits.dataType() == ArrayDataType::float32) {
        std::copy_n(logits.dataPointer<float>(), scores.size(), scores.data());
    } else {
        for (std::int64_t i = 0; i < logits.count(); ++i) scores[i] = static_cast<float>(logits.value(i));
    }
    return scores;
}

// The set makes an id count once however often it occurs. The sign decides the operation so that a
// penalty above 1 always lowers the score: with 2, a score of 4 becomes 2 and -4 becomes -8,
// whereas dividing -4 would raise it to -2.
void CohereInternals::applyRepetitionPenalty(std::vector<float>& logits, std::span<const int> history, float penalty) {
    if (penalty == 1.0f || history.empty()) return;
    const std::set<int> seen(history.begin(), history.end());
    for (const int id : seen) {
        if (id < 0 || id >= static_cast<int>(logits.size())) continue;
        float& score = logits[id];
        score = score >= 0 ? score / penalty : score * penalty;
    }
}

// Bans each id that would complete an n-gram already in history. With n = 3 and history 5 6 7 5 6,
// the key is the last two ids, 5 6; it matches at i = 0, so 7 is banned. An n below 1 turns the
// rule off, and a history shorter than the key has nothing to match.
void CohereInternals::applyNoRepeatNgram(std::vector<float>& logits, std::span<const int> history, int n) {
    const int length = static_cast<int>(history.size());
    if (n < 1 || length < n - 1) return;
    const auto ban = [&](int id) {
        if (id >= 0 && id < static_cast<int>(logits.size())) logits[id] = bannedScore;
    };
    if (n == 1) {
        for (const int id : history) ban(id);
        return;
    }
    const auto key = history.subspan(static_cast<std::size_t>(length - (n - 1)));
    for (int i = 0; i + n <= length; ++i) {
        if (std::equal(key.begin(), key.end(), history.begin() + i)) ban(history[i + n - 1]);
    }
}

std::vector<int> CohereInternals::decodeCacheExternal(const MultiArray& encoderHidden, int encoderValidFrames,
                                                      CohereAsrConfig::Language language, int maxNewTokens,
                                                      float repetitionPenalty, int noRepeatNgram,
                                                      const platform::NeuralModel& decoder, bool useStaticSelfMask) {
    if (maxNewTokens < 0) throw CohereAsrError::invalidInput("maxNewTokens must be 0 or more, got " + std::to_string(maxNewTokens));
    const ArrayDataType type = cacheDataType(decoder);
    constexpr int layers = CohereAsrConfig::numDecoderLayers;
    std::vector<MultiArray> keys, values;
    for (int i = 0; i < layers; ++i) {
        keys.emplace_back(cacheShape, type);
        values.emplace_back(cacheShape, type);
    }
    // The length is read from axis 1 just below, so an array without that axis has to be refused
    // first.
    if (encoderHidden.rank() < 2)
        throw CohereAsrError::decodingFailed("Encoder output of shape " + platform::describeShape(encoderHidden.shape()) +
                                             " has no encoder length");
    const int encoderLength = static_cast<int>(encoderHidden.shape()[1]);
    // Built once, since the encoder output does not change between steps; the self mask depends on
    // the step and is rebuilt each time.
    const MultiArray crossMask = buildCrossAttentionMask(encoderLength, encoderValidFrames, type);

    const auto prompt = CohereAsrConfig::promptSequence(language);
    const int promptLength = static_cast<int>(prompt.size());
    // A step is also a cache position, so the sum is capped at maxSeqLen. A limit as large as
    // maxSeqLen therefore still shares those positions with the prompt.
    const int maxSteps = std::min(promptLength + maxNewTokens, CohereAsrConfig::maxSeqLen);
    std::vector<int> history, generated;
    // Names are prepared before the loop because they are needed at each step; layer 3 reads
    // k_cache_3 and its update comes back as k_cache_3_out.
    std::vector<std::string> keyNames, valueNames, keyOutputs, valueOutputs;
    for (int i = 0; i < layers; ++i) {
        keyNames.push_back("k_cache_" + std::to_string(i));
        valueNames.push_back("v_cache_" + std::to_string(i));
        keyOutputs.push_back(keyNames.back() + "_out");
        valueOutputs.push_back(valueNames.back() + "_out");
    }
    int current = prompt[0];
    for (int step = 0; step < maxSteps;) {
        platform::FeatureMap inputs{{"input_id", scalarInput(current)},
                                    {"position_id", scalarInput(step)},
                                    {"encoder_hidden_states", encoderHidden},
                                    {"cross_attention_mask", crossMask},
                                    {"attention_mask", buildSelfAttentionMask(step, useStaticSelfMask, type)}};
        for (int i = 0; i < layers; ++i) {
            inputs.emplace(keyNames[i], keys[i]);
            inputs.emplace(valueNames[i], values[i]);
        }
        // input_id, position_id: int32 [1, 1]; encoder_hidden_states: [1, E, 1280] as encoded;
        // cross_attention_mask: d [1, 1, 1, E]; attention_mask: d [1, 1, 1, 108] (v2) or [1, 1, 1, step + 1] (v1);
        // k_cache_i, v_cache_i: d [1, 8, 108, 128] for i = 0 … 7 (d float16 unless declared otherwise)
        // -> logits: [1, 16384] (any shape, read in storage order); k_cache_i_out, v_cache_i_out: d [1, 8, 108, 128].
        const auto output = decoder.prediction(platform::DictionaryFeatureProvider(std::move(inputs)));
        const auto logits = output.featureValue("logits");
        if (!logits) throw CohereAsrError::decodingFailed("Decoder output missing 'logits'");
        auto scores = copyLogitsFloat32(*logits);
        applyRepetitionPenalty(scores, history, repetitionPenalty);
        applyNoRepeatNgram(scores, history, noRepeatNgram);
        // First strictly greater score: on ties the lowest id wins.
        const int next = scores.empty() ? 0 : static_cast<int>(std::max_element(scores.begin(), scores.end()) - scores.begin());
        history.push_back(current);
        // While earlier prompt tokens are fed, the prediction is discarded. The output for the
        // last prompt token, step 9 of a ten-token prompt, gives the first generated id. The end
        // token returns before the push, so it is not in the result.
        if (step >= promptLength - 1) {
            if (next == CohereAsrConfig::SpecialTokens::eosToken) return generated;
            generated.push_back(next);
        }
        // The caches travel as the very arrays the model returned.
        for (int i = 0; i < layers; ++i) {
            auto key = output.featureValue(keyOutputs[i]);
            auto value = output.featureValue(valueOutputs[i]);
            // Checked before the moves below dereference the two optionals; one absent output ends
            // the decoding with an error.
            if (!key || !value) throw CohereAsrError::decodingFailed("Missing updated cache for layer " + std::to_string(i));
            keys[i] = std::move(*key);
            values[i] = std::move(*value);
        }
        ++step;
        if (step == maxSteps) break;
        // The prompt overrides the prediction until it is used up: steps 1 to 9 feed prompt[1] to
        // prompt[9], and step 10 is the first to feed back a predicted id.
        current = step < promptLength ? prompt[step] : next;
    }
    return generated;
}

}  // namespace DuzudAdeve
