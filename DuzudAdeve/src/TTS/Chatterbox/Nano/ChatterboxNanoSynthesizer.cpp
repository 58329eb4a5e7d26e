/*
 * Draws speech tokens one at a time from model scores and hands the finished sequence to the flow
 * model and vocoder. synthesize() lays the prompt out as embedding rows, runs the prefill once,
 * copies its caches into a decode state and then alternates sample() with one decode call, so the
 * scores of one step choose the input of the next. One generator seeded per call feeds the draws,
 * then the flow, then the vocoder; changing the order or number of its uses changes the audio for
 * a given seed.
 */
#include "DuzudAdeve/src/TTS/Chatterbox/Nano/ChatterboxNanoSynthesizer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stop_token>
#include <limits>
#include <numeric>

#include "DuzudAdeve/TTS/Chatterbox/ChatterboxError.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxNanoConstants.h"
#include "DuzudAdeve/src/TTS/Chatterbox/ChatterboxFlowStage.h"
#include "DuzudAdeve/src/TTS/Chatterbox/ChatterboxMLSupport.h"
#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

using ChatterboxFlowStage::findOutput;
namespace Nano = ChatterboxNanoConstants;
using ChatterboxFlowStage::outputValues;
using platform::ArrayDataType;
using platform::DictionaryFeatureProvider;
using platform::MultiArray;

namespace {

// Marks a token as out of the draw. Scores stay indexed by token id, so candidates are overwritten
// with this value and not erased.
constexpr float kNanoRemoved = -std::numeric_limits<float>::infinity();

double nanoSecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// NaN has to be tested by itself, since comparisons with it are false and it would otherwise pass
// the filters in sample().
bool nanoAdmissible(float score) { return !std::isnan(score) && score != kNanoRemoved; }

// The nanoLargest nanoAdmissible score, -inf when none is.
float nanoLargest(const std::vector<float>& scores) {
    float m = kNanoRemoved;
    for (float s : scores) {
        if (nanoAdmissible(s) && s > m) m = s;
    }
    return m;
}

// e^(score - m) for nanoAdmissible scores, 0 for the others; returns their sum in index order.
float nanoWeights(const std::vector<float>& scores, std::vector<float>& p) {
    p.resize(scores.size());
    const float m = nanoLargest(scores);
    float total = 0;
    for (std::size_t i = 0; i < scores.size(); ++i) {
        // Subtracting the largest score keeps the exponent at or below 0, so large scores cannot
        // overflow: 100 and 98 give 1 and about 0.135. The test on m covers the case where no
        // score is admissible, which makes every weight 0.
        p[i] = nanoAdmissible(scores[i]) && m != kNanoRemoved ? std::exp(scores[i] - m) : 0.0f;
        total += p[i];
    }
    return total;
}

const float* nanoSpeechRow(const ChatterboxTables::Nano& tables, int token) {
    return ChatterboxFlowStage::tableRow(tables.speechEmb, token, Nano::hiddenSize, "speech_emb");
}

}  // namespace

// The model set is kept by reference, so it must outlive the synthesizer.
ChatterboxNanoSynthesizer::ChatterboxNanoSynthesizer(const ChatterboxNanoModels& models, CacheShape cache)
    : models_(models), cache_(cache) {}

int ChatterboxNanoSynthesizer::sample(std::vector<float>& logits, const std::vector<int>& generated, float temperature,
                                      int topK, float topP, float repetitionPenalty, SplitMix64& rng) {
    const std::size_t count = logits.size();
    // A temperature of 0 or below skips the scaling, which also avoids dividing by zero.
    if (temperature > 0 && temperature != 1.0f) {
        const float scale = 1.0f / temperature;
        for (float& s : logits) s *= scale;
    }
    if (topK > 0 && static_cast<std::size_t>(topK) < count) {
        // nth_element reorders its input, so it works on a copy; positions in logits are token
        // ids. Scores 5, 3, 3, 1 with topK 2 give the threshold 3, and three candidates stay
        // because ties are kept.
        std::vector<float> sorted(logits);
        std::nth_element(sorted.begin(), sorted.begin() + (topK - 1), sorted.end(), std::greater<>());
        const float threshold = sorted[static_cast<std::size_t>(topK - 1)];
        for (float& s : logits) {
            if (s < threshold) s = kNanoRemoved;
        }
    }
    // The buffers are kept per thread to spare an allocation at each token without sharing them
    // between parallel syntheses.
    thread_local std::vector<float> p;
    if (topP < 1.0f) {
        const float total = nanoWeights(logits, p);
        thread_local std::vector<int> order;
        order.clear();
        for (std::size_t i = 0; i < count; ++i) {
            if (p[i] > 0) order.push_back(static_cast<int>(i));
        }
        // Ids enter in ascending order and the sort is stable, so equal weights keep id order and
        // the cut is repeatable.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return p[a] > p[b]; });
        float running = 0;
        for (std::size_t k = 0; k < order.size(); ++k) {
            running += p[static_cast<std::size_t>(order[k])] / total;
            // The token that reaches topP is kept and only those after it are removed, so at least
            // one candidate survives. Shares 0.5, 0.3, 0.2 with topP 0.7 run to 0.5, then 0.8, and
            // the third is dropped.
            if (running >= topP) {
                for (std::size_t j = k + 1; j < order.size(); ++j) logits[static_cast<std::size_t>(order[j])] = kNanoRemoved;
                break;
            }
        }
    }
    // Coming after both filters, the penalty shifts weight among the survivors but does not change
    // which tokens survived. Duplicates are dropped first, so a token drawn five times is
    // penalised once.
    if (repetitionPenalty != 1.0f) {
        std::vector<int> seen(generated);
        std::sort(seen.begin(), seen.end());
        seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
        for (int id : seen) {
            if (id < 0 || static_cast<std::size_t>(id) >= count) continue;
            float& s = logits[static_cast<std::size_t>(id)];
            if (!std::isfinite(s)) continue;
            // The sign decides the operation so that a penalty above 1 lowers the score either
            // way: with 1.25, 2 becomes 1.6 and -2 becomes -2.5.
            s = s < 0 ? s * repetitionPenalty : s / repetitionPenalty;
        }
    }
    const float total = nanoWeights(logits, p);
    // The weights need not sum to 1, so the draw is scaled by their total. Weights 1, 0.5, 0.5
    // with a draw of 0.6 start at 1.2, fall to 0.2, then to -0.3, which picks the second.
    float r = total * static_cast<float>(rng.nextUnit());
    int last = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Skipping zero weights keeps a removed token from being returned when r is exactly 0.
        if (p[i] <= 0) continue;
        last = static_cast<int>(i);
        r -= p[i];
        if (r <= 0) return last;
    }
    // Rounding can leave r slightly above 0 after the walk; the last candidate is taken then, or
    // id 0 if there was none.
    return last;
}

ChatterboxNanoSynthesizer::Result ChatterboxNanoSynthesizer::synthesize(const std::string& text, float temperature,
                                                                        int topK, float topP, float repetitionPenalty,
                                                                        std::uint64_t seed, std::stop_token stop) const {
    const ChatterboxTables::Nano& tables = *models_.tables;
    const ChatterboxTables::Voice& voice = *models_.voice;
    const std::vector<int> ids = models_.tokenizer->encode(ChatterboxNanoTokenizer::puncNorm(text));
    const auto conditioning = static_cast<int>(voice.condEmb.rows);
    const auto textCount = static_cast<int>(ids.size());
    // The extra position is the start token. With 512 prefill positions and 100 conditioning rows,
    // 411 text tokens fit.
    const int contextLen = conditioning + textCount + 1;
    if (contextLen > Nano::prefillLength) {
        throw ChatterboxError::textTooLong(textCount, Nano::prefillLength - 1 - conditioning);
    }

    // The input has a fixed length; only the first contextLen rows are written, and input_len
    // tells the model how many count.
    MultiArray embeds({1, Nano::prefillLength, Nano::hiddenSize}, ArrayDataType::float32);
    {
        float* e = embeds.dataPointer<float>();
        constexpr std::size_t width = Nano::hiddenSize;
        for (int p = 0; p < conditioning; ++p) {
            const float* row = ChatterboxFlowStage::tableRow(voice.condEmb, p, Nano::hiddenSize, "t3_cond_emb");
            std::copy_n(row, width, e + static_cast<std::size_t>(p) * width);
        }
        for (int j = 0; j < textCount; ++j) {
            const float* row = ChatterboxFlowStage::tableRow(tables.textEmb, ids[static_cast<std::size_t>(j)],
                                                             Nano::hiddenSize, "text_emb");
            std::copy_n(row, width, e + static_cast<std::size_t>(conditioning + j) * width);
        }
        // The start token takes the last used position, contextLen - 1, and the prefill's logits
        // then score the first speech token.
        std::copy_n(nanoSpeechRow(tables, Nano::startSpeechToken), width,
                    e + static_cast<std::size_t>(conditioning + textCount) * width);
    }

    const auto prefillStart = std::chrono::steady_clock::now();
    // prefill: inputs_embeds float32 [1, 512, 768], input_len int32 [1]
    //   -> logits (6563), kv_k, kv_v (12 x 1,179,648 each)
    const DictionaryFeatureProvider prefilled = models_.prefill->prediction(DictionaryFeatureProvider(
        {{"inputs_embeds", embeds}, {"input_len", MultiArray::of<std::int32_t>({1}, {contextLen})}}));
    const MultiArray* prefillLogits = findOutput(prefilled, "logits");
    const MultiArray* kvK = findOutput(prefilled, "kv_k");
    const MultiArray* kvV = findOutput(prefilled, "kv_v");
    if (!prefillLogits || !kvK || !kvV) throw ChatterboxError::processingFailed("prefill outputs missing");
    Result result;
    result.prefillSeconds = nanoSecondsSince(prefillStart);

    platform::ModelState state = models_.decode->makeState();
    // Seeding must come before the first decode call, because each of those calls receives only
    // one new embedding and relies on the state for the prompt.
    ChatterboxMLSupport::seedState(state, *kvK, *kvV, cache_.layerCount, cache_.layerElements);

    const auto decodeStart = std::chrono::steady_clock::now();
    std::vector<float> scores;
    outputValues(*prefillLogits, "prefill output 'logits'", Nano::outputVocabSize, scores);
    scores.resize(Nano::outputVocabSize);
    MultiArray stepEmbeds({1, 1, Nano::hiddenSize}, ArrayDataType::float32);
    MultiArray curLen({1}, ArrayDataType::int32);
    // Leaves room for the drawn tokens behind the prompt: a context of 1536 and a prompt of 300
    // allow 1235 steps at most, the last at position 1534.
    const int maxSteps = std::min(Nano::maxContext - 1 - contextLen, Nano::maxNewTokens);
    const int budget = generationBudget(models_.capacity, static_cast<int>(voice.promptTokens.size()));

    SplitMix64 rng(seed);
    std::vector<int> drawn;
    std::vector<int> speech;
    // Before anything is drawn the penalty applies to the start token; from the second draw on it
    // sees the drawn tokens alone.
    const std::vector<int> startHistory{Nano::startSpeechToken};
    for (int k = 0;; ++k) {
        if (stop.stop_requested()) throw platform::CancellationError();
        const int token =
            sample(scores, drawn.empty() ? startHistory : drawn, temperature, topK, topP, repetitionPenalty, rng);
        drawn.push_back(token);
        if (token == Nano::stopSpeechToken) break;
        // Ids at or above speechVocabSize are not spoken, but they stay in the penalty history and
        // are still fed to the decode model.
        if (token < Nano::speechVocabSize) speech.push_back(token);
        // Too long a result is refused, not cut; exactly budget tokens still pass.
        if (static_cast<int>(speech.size()) > budget) {
            throw ChatterboxError::generationTooLong(static_cast<long long>(speech.size()), budget);
        }
        std::copy_n(nanoSpeechRow(tables, token), Nano::hiddenSize, stepEmbeds.dataPointer<float>());
        // The prompt fills positions 0 to contextLen - 1, so the token of step k goes to
        // contextLen + k: with a prompt of 300, the third one goes to 302.
        curLen.dataPointer<std::int32_t>()[0] = contextLen + k;
        // decode: inputs_embeds float32 [1, 1, 768], cur_len int32 [1]; state kv_k_<l>, kv_v_<l>
        //   float16 [1, 12, 1536, 64] -> logits (6563)
        const DictionaryFeatureProvider decoded = models_.decode->prediction(
            DictionaryFeatureProvider({{"inputs_embeds", stepEmbeds}, {"cur_len", curLen}}), state);
        const MultiArray* logits = findOutput(decoded, "logits");
        if (!logits) throw ChatterboxError::processingFailed("decode outputs missing");
        outputValues(*logits, "decode output 'logits'", Nano::outputVocabSize, scores);
        scores.resize(Nano::outputVocabSize);
        if (k + 1 >= maxSteps) break;
    }
    // Counts draws, including that of the end token, which has no decode call after it.
    result.decodeSteps = static_cast<int>(drawn.size());
    result.decodeSeconds = nanoSecondsSince(decodeStart);
    // Must be tested before the silence is appended, since the list is not empty afterwards.
    if (speech.empty()) throw ChatterboxError::processingFailed("no speech tokens generated");

    auto stageStart = std::chrono::steady_clock::now();
    speech.insert(speech.end(), Nano::silenceTokenCount, Nano::silenceToken);
    result.tokenCount = static_cast<int>(speech.size());
    const ChatterboxFlowStage::Buckets buckets{flowTokenBucket(models_.capacity), melFrameBucket(models_.capacity)};
    const MultiArray mel = ChatterboxFlowStage::runFlow(*models_.flow, voice, speech, buckets, rng);
    result.flowSeconds = nanoSecondsSince(stageStart);
    stageStart = std::chrono::steady_clock::now();
    // Each token stands for two mel frames: 100 spoken tokens and 3 of silence ask for 206. The
    // stop token is not passed to the flow or the vocoder.
    result.samples = ChatterboxFlowStage::runVocoder(*models_.vocoder, mel, static_cast<int>(voice.promptTokens.size()),
                                                     2 * result.tokenCount, buckets, rng);
    result.vocoderSeconds = nanoSecondsSince(stageStart);
    return result;
}

}  // namespace DuzudAdeve
