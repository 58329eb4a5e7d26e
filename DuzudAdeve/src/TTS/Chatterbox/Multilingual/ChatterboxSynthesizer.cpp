/*
 * Turns text into 24 kHz speech by running four models in turn. The voice's conditioning rows and
 * the text ids become a prompt of two parallel sequences, with and without the words; prefill
 * reads it at once and its caches seed the decode state. The decode loop then works token by
 * token: guide merges the two logit rows, the alignment analyzer edits the result and the sampler
 * draws from it. The collected tokens go to the flow model, whose mel the vocoder turns into
 * samples. One generator serves sampling, flow noise and vocoder noise in that order.
 */
#include "DuzudAdeve/src/TTS/Chatterbox/Multilingual/ChatterboxSynthesizer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stop_token>

#include "DuzudAdeve/TTS/Chatterbox/ChatterboxConstants.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxError.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxLanguage.h"
#include "DuzudAdeve/src/TTS/Chatterbox/ChatterboxFlowStage.h"
#include "DuzudAdeve/src/TTS/Chatterbox/ChatterboxMLSupport.h"
#include "platform/foundation/LocalizedError.h"
#include "DuzudAdeve/src/TTS/Chatterbox/Multilingual/ChatterboxAlignmentAnalyzer.h"
#include "DuzudAdeve/src/TTS/Chatterbox/Multilingual/ChatterboxSampler.h"

namespace DuzudAdeve {

using ChatterboxFlowStage::findOutput;
using platform::ArrayDataType;
using platform::DictionaryFeatureProvider;
using platform::MultiArray;

namespace {

constexpr ChatterboxFlowStage::Buckets kBuckets{ChatterboxConstants::flowTokenBucket, ChatterboxConstants::melFrameBucket};
constexpr int kAlignHeads = 3;
constexpr std::int64_t kLogitValues = 2 * static_cast<std::int64_t>(ChatterboxConstants::outputVocabSize);

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const float* tableRow(const ChatterboxTable& table, std::int64_t row, const char* name) {
    return ChatterboxFlowStage::tableRow(table, row, ChatterboxConstants::hiddenSize, name);
}

// Gives a vector of its own, for the prefill outputs that are read once; the decode loop passes
// reused buffers to the shared function instead.
std::vector<float> outputValues(const MultiArray& array, const std::string& what, std::int64_t needed) {
    std::vector<float> values;
    ChatterboxFlowStage::outputValues(array, what, needed, values);
    return values;
}

// Pushes the logits away from what the model gives without the words: cond 2, uncond 1 and a
// weight of 0.5 make 2.5, and a weight of 0 leaves cond unchanged. Both rows must be present,
// which the size check in outputValues ensures beforehand.
void guide(const std::vector<float>& logits, float cfgWeight, std::vector<float>& g) {
    g.resize(static_cast<std::size_t>(ChatterboxConstants::outputVocabSize));
    const float* cond = logits.data();
    const float* uncond = logits.data() + ChatterboxConstants::outputVocabSize;
    float* out = g.data();
    for (std::size_t i = 0; i < g.size(); ++i) out[i] = cond[i] + cfgWeight * (cond[i] - uncond[i]);
}

// The mean over the three heads of `rows` rows of 1024 positions, each cut to `width` values.
std::vector<std::vector<float>> headMeans(const std::vector<float>& a, int rows, int width) {
    std::vector<std::vector<float>> out(static_cast<std::size_t>(rows), std::vector<float>(static_cast<std::size_t>(width)));
    // Values lie as heads × rows × 1024. With two rows a head takes 2048 values, so row 1,
    // position 5 is averaged from indices 1029, 3077 and 5125.
    const std::size_t block = static_cast<std::size_t>(rows) * ChatterboxConstants::maxContext;
    for (int r = 0; r < rows; ++r) {
        for (int i = 0; i < width; ++i) {
            const std::size_t at = static_cast<std::size_t>(r) * ChatterboxConstants::maxContext + static_cast<std::size_t>(i);
            out[static_cast<std::size_t>(r)][static_cast<std::size_t>(i)] = (a[at] + a[block + at] + a[2 * block + at]) / 3.0f;
        }
    }
    return out;
}

}  // namespace

ChatterboxSynthesizer::ChatterboxSynthesizer(const ChatterboxModels& models, CacheShape cache)
    : models_(models), cache_(cache) {}

ChatterboxSynthesizer::Result ChatterboxSynthesizer::synthesize(const std::string& text, const std::string& language,
                                                                float cfgWeight, float temperature,
                                                                float repetitionPenalty, float minP, float topP,
                                                                std::uint64_t seed, std::stop_token stop) const {
    const ChatterboxTables& tables = *models_.tables;
    const ChatterboxTables::Voice& voice = *models_.voice;

    // Language and length are checked before a model runs, so a refused request costs no
    // inference.
    const ChatterboxLanguage requested{language};
    requested.validate();
    const std::string code = requested.normalized();
    std::vector<int> ids = models_.tokenizer->encode(ChatterboxTokenizer::puncNorm(text), code);
    // The two markers count as text from here on: in the length limit, the positions and the
    // analyzer's range.
    ids.insert(ids.begin(), ChatterboxConstants::startTextToken);
    ids.push_back(ChatterboxConstants::stopTextToken);
    const auto conditioning = static_cast<int>(voice.condEmb.rows);
    const auto textCount = static_cast<int>(ids.size());
    // The 2 is for the pair of start rows that closes the prompt. With 34 conditioning rows and 20
    // ids, for example, the prompt takes 56 of the 256 rows, and the text limit is 220 ids,
    // markers included.
    const int contextLen = conditioning + textCount + 2;
    if (contextLen > ChatterboxConstants::prefillLength) {
        throw ChatterboxError::textTooLong(textCount, ChatterboxConstants::prefillLength - 2 - conditioning);
    }

    MultiArray embeds({2, ChatterboxConstants::prefillLength, ChatterboxConstants::hiddenSize}, ArrayDataType::float32);
    {
        float* e = embeds.dataPointer<float>();
        const std::size_t width = ChatterboxConstants::hiddenSize;
        // The second sequence starts one full sequence (256 × 1024 values) in, not right after the
        // filled rows.
        float* uncondRow = e + static_cast<std::size_t>(ChatterboxConstants::prefillLength) * width;
        for (int p = 0; p < conditioning; ++p) {
            const float* row = tableRow(voice.condEmb, p, "t3_cond_emb");
            std::copy(row, row + width, e + p * width);
            std::copy(row, row + width, uncondRow + p * width);
        }
        for (int j = 0; j < textCount; ++j) {
            const float* word = tableRow(tables.textEmb, ids[static_cast<std::size_t>(j)], "text_emb");
            const float* position = tableRow(tables.textPos, j, "text_pos_emb");
            float* cond = e + static_cast<std::size_t>(conditioning + j) * width;
            float* uncond = uncondRow + static_cast<std::size_t>(conditioning + j) * width;
            for (std::size_t c = 0; c < width; ++c) {
                cond[c] = word[c] + position[c];
                // The second sequence gets the position without the word, so the two differ just
                // in the text and guide can measure its effect.
                uncond[c] = position[c];
            }
        }
        const float* start = tableRow(tables.speechEmb, ChatterboxConstants::startSpeechToken, "speech_emb");
        const float* first = tableRow(tables.speechPos, 0, "speech_pos_emb");
        // Both start rows use speech position 0, which is why the first drawn token takes position
        // 1 in the loop below.
        for (int p = conditioning + textCount; p < contextLen; ++p) {
            for (std::size_t c = 0; c < width; ++c) {
                e[p * width + c] = start[c] + first[c];
                uncondRow[p * width + c] = start[c] + first[c];
            }
        }
    }
    const auto prefillStart = std::chrono::steady_clock::now();
    // prefill: inputs_embeds float32 [2, 256, 1024], input_len int32 [1]
    //   -> logits (2 x 8194), align_attn (3 x 2 x 1024), kv_k, kv_v (30 x 2,097,152 each)
    const DictionaryFeatureProvider prefilled = models_.prefill->prediction(DictionaryFeatureProvider(
        {{"inputs_embeds", embeds}, {"input_len", MultiArray::of<std::int32_t>({1}, {contextLen})}}));
    const MultiArray* prefillLogits = findOutput(prefilled, "logits");
    const MultiArray* prefillAlign = findOutput(prefilled, "align_attn");
    const MultiArray* kvK = findOutput(prefilled, "kv_k");
    const MultiArray* kvV = findOutput(prefilled, "kv_v");
    if (!prefillLogits || !prefillAlign || !kvK || !kvV) {
        throw ChatterboxError::processingFailed("prefill outputs missing");
    }
    Result result;
    result.prefillSeconds = secondsSince(prefillStart);

    platform::ModelState state = models_.decode->makeState();
    // Must come before the first decode call, which continues from the prompt's caches. A layer of
    // the decode state holds 2 × 16 × 1024 × 64 = 2,097,152 values.
    ChatterboxMLSupport::seedState(state, *kvK, *kvV, cache_.layerCount, cache_.layerElements);

    const auto decodeStart = std::chrono::steady_clock::now();
    ChatterboxAlignmentAnalyzer analyzer(conditioning, conditioning + textCount, ChatterboxConstants::stopSpeechToken);
    SplitMix64 rng(seed);
    // The start token is entered as if drawn: the analyzer gets it as the first token fed, and the
    // repetition penalty covers it too.
    std::vector<int> generated{ChatterboxConstants::startSpeechToken};
    std::vector<int> speechTokens;
    const std::vector<float> firstLogits = outputValues(*prefillLogits, "prefill output 'logits'", kLogitValues);
    const std::vector<std::vector<float>> firstRows = headMeans(
        outputValues(*prefillAlign, "prefill output 'align_attn'", kAlignHeads * 2 * ChatterboxConstants::maxContext), 2, contextLen);
    MultiArray stepEmbeds({2, 1, ChatterboxConstants::hiddenSize}, ArrayDataType::float32);
    MultiArray curLen({1}, ArrayDataType::int32);
    // Keeps the attention width contextLen + k + 1 at 1023 or less, within the 1024 positions of a
    // row. A prompt of 56 leaves room for 967 steps, unless maxNewTokens is lower.
    const int maxSteps = std::min(ChatterboxConstants::maxContext - 1 - contextLen, ChatterboxConstants::maxNewTokens);

    std::vector<float> g;
    std::vector<float> stepLogits;
    std::vector<float> stepAlign;
    // The analyzer has to edit the guided logits before the draw, and sample alters them in place.
    // guide rebuilds g for the next round, so neither edit carries over.
    guide(firstLogits, cfgWeight, g);
    analyzer.step(g, firstRows, generated.back());
    int token = ChatterboxSampler::sample(g, generated, temperature, repetitionPenalty, minP, topP, rng);
    generated.push_back(token);
    result.decodeSteps = 1;

    for (int k = 0;; ++k) {
        // Asked once per round, ahead of the costly decode call.
        if (stop.stop_requested()) throw platform::CancellationError();
        if (token == ChatterboxConstants::stopSpeechToken) break;
        // An id at or above the speech vocabulary is still fed back to the token model, but kept
        // from the flow model.
        if (token < ChatterboxConstants::speechVocabSize) speechTokens.push_back(token);

        const float* speech = tableRow(tables.speechEmb, token, "speech_emb");
        const float* position = tableRow(tables.speechPos, k + 1, "speech_pos_emb");
        float* step = stepEmbeds.dataPointer<float>();
        for (std::size_t c = 0; c < static_cast<std::size_t>(ChatterboxConstants::hiddenSize); ++c) {
            // Both sequences get the same speech row; they still differ through the caches their
            // prompts left.
            step[c] = step[ChatterboxConstants::hiddenSize + c] = speech[c] + position[c];
        }
        // The position after the prompt and the k tokens already fed: with a prompt of 56 the
        // first decode call gets 56, the next 57.
        curLen.dataPointer<std::int32_t>()[0] = contextLen + k;
        // decode: inputs_embeds float32 [2, 1, 1024], cur_len int32 [1]; state kv_k_<l>, kv_v_<l>
        //   float16 [2, 16, 1024, 64] -> logits (2 x 8194), align_attn (3 x 1024)
        const DictionaryFeatureProvider decoded = models_.decode->prediction(
            DictionaryFeatureProvider({{"inputs_embeds", stepEmbeds}, {"cur_len", curLen}}), state);
        const MultiArray* logits = findOutput(decoded, "logits");
        const MultiArray* align = findOutput(decoded, "align_attn");
        if (!logits || !align) throw ChatterboxError::processingFailed("decode outputs missing");
        ChatterboxFlowStage::outputValues(*logits, "decode output 'logits'", kLogitValues, stepLogits);
        const std::vector<std::vector<float>> row = headMeans(
            ChatterboxFlowStage::outputValues(*align, "decode output 'align_attn'", kAlignHeads * ChatterboxConstants::maxContext, stepAlign), 1,
            contextLen + k + 1);
        // At the limit the loop ends without another draw, since no round is left to feed the
        // token. The speech collected so far still goes on to the flow model, even though no end
        // token came.
        if (k + 1 == maxSteps) break;

        guide(stepLogits, cfgWeight, g);
        analyzer.step(g, row, generated.back());
        token = ChatterboxSampler::sample(g, generated, temperature, repetitionPenalty, minP, topP, rng);
        generated.push_back(token);
        // The first token was drawn before the loop, so round k = 0 draws the second.
        result.decodeSteps = k + 2;
    }
    result.decodeSeconds = secondsSince(decodeStart);
    if (speechTokens.empty()) throw ChatterboxError::processingFailed("no speech tokens generated");
    const auto promptCount = static_cast<int>(voice.promptTokens.size());
    const auto speechCount = static_cast<int>(speechTokens.size());
    // The voice's prompt and the new speech share the fixed flow input. With a bucket of 500 and a
    // prompt of 150, for example, 350 speech tokens pass and 351 throw.
    if (promptCount + speechCount > ChatterboxConstants::flowTokenBucket) {
        throw ChatterboxError::generationTooLong(speechCount, ChatterboxConstants::flowTokenBucket - promptCount);
    }

    auto stageStart = std::chrono::steady_clock::now();
    const MultiArray mel = runFlow(speechTokens, rng);
    result.flowSeconds = secondsSince(stageStart);
    stageStart = std::chrono::steady_clock::now();
    // Two mel frames per token at 480 samples each: 200 tokens give 400 frames and 192,000
    // samples, which is 8 seconds.
    result.samples = runVocoder(mel, 2 * speechCount, rng);
    result.vocoderSeconds = secondsSince(stageStart);
    result.tokenCount = speechCount;
    return result;
}

MultiArray ChatterboxSynthesizer::runFlow(const std::vector<int>& speechTokens, SplitMix64& rng) const {
    return ChatterboxFlowStage::runFlow(*models_.flow, *models_.voice, speechTokens, kBuckets, rng);
}

// The prompt length goes along so that the prompt's own frames are skipped and just the new speech
// comes back.
std::vector<float> ChatterboxSynthesizer::runVocoder(const MultiArray& flowMel, int melFrames, SplitMix64& rng) const {
    return ChatterboxFlowStage::runVocoder(*models_.vocoder, flowMel, static_cast<int>(models_.voice->promptTokens.size()),
                                           melFrames, kBuckets, rng);
}

}  // namespace DuzudAdeve
