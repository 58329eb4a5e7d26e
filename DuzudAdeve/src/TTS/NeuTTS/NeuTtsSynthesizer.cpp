/*
 * Turns one text into audio samples by running three models in sequence: prefill, decode and
 * codec. Prefill reads the whole prompt once and leaves scores for the first new token plus the
 * key/value caches, which seed a decode state made for this call. The loop then alternates between
 * sampling a token from the current scores and feeding it to decode for the next scores. Speech
 * codes are picked out of the drawn tokens and go through the codec in one call. Failures leave as
 * exceptions, so a returned result is complete.
 */
#include "DuzudAdeve/src/TTS/NeuTTS/NeuTtsSynthesizer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stop_token>

#include "DuzudAdeve/TTS/NeuTTS/NeuTtsConstants.h"
#include "DuzudAdeve/src/TTS/NeuTTS/NeuTtsPrompt.h"
#include "DuzudAdeve/src/TTS/SynthesisArrays.h"
#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

using platform::ArrayDataType;
using platform::DictionaryFeatureProvider;
using platform::MultiArray;

namespace {

double neuSecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Handed to the SynthesisArrays helpers as their failure callback, so a tensor they can't read
// surfaces as this synthesizer's own error type.
void failOutput(const std::string& message) { throw NeuTtsSynthesisError::missingOutput(message); }

void scores(const MultiArray& array, std::vector<float>& values) {
    SynthesisArrays::floatBuffer(array, values, failOutput, "unexpected dataType");
}

// Null means the model gave no output of that name; the caller picks the error. The pointer refers
// into the provider's own map, so the provider must stay alive while it is used.
const MultiArray* neuOutput(const DictionaryFeatureProvider& result, const char* name) {
    auto it = result.features().find(name);
    return it == result.features().end() ? nullptr : &it->second;
}

}  // namespace

// The model set is held by reference and must outlive the synthesizer.
NeuTtsSynthesizer::NeuTtsSynthesizer(const NeuTtsModels& models, CacheShape cache) : models_(models), cache_(cache) {}

// One pass over the scores keeps the k best in unsorted slots and tracks which slot is smallest,
// so a full rescan of the slots happens just when a score enters. With k = 2 and scores {1, 3, 2},
// the slots end as tokens {2, 1} with scores {2, 3}.
int NeuTtsSynthesizer::sampleTopK(const std::vector<float>& logits, int k, float temperature,
                                  std::optional<int> excluding, int fallback, SplitMix64& rng) {
    const auto slots = static_cast<std::size_t>(std::max(k, 1));
    // The buffers are reused between calls on the same thread; assign resets them, so nothing
    // carries over from the previous token.
    thread_local std::vector<int> tokens;
    thread_local std::vector<float> slotScores;
    tokens.assign(slots, -1);
    slotScores.assign(slots, -std::numeric_limits<float>::infinity());
    std::size_t smallest = 0;
    for (std::size_t i = 0; i < logits.size(); ++i) {
        if (excluding && static_cast<int>(i) == *excluding) continue;
        if (!(logits[i] > slotScores[smallest])) continue;  // NaN and ties never enter
        tokens[smallest] = static_cast<int>(i);
        slotScores[smallest] = logits[i];
        smallest = 0;
        for (std::size_t s = 1; s < slots; ++s) {
            if (slotScores[s] < slotScores[smallest]) smallest = s;
        }
    }
    // Empty slots hold minus infinity and fill in index order, so slot 0 is still empty only when
    // no score was admitted. That covers empty input, and scores that are all NaN, minus infinity
    // or excluded.
    if (tokens[0] == -1 && std::none_of(tokens.begin(), tokens.end(), [](int t) { return t != -1; })) return fallback;

    const float max = *std::max_element(slotScores.begin(), slotScores.end());
    // The floor keeps the division finite for zero or negative temperatures and makes the draw
    // practically greedy: a score 1 below the best gets exp(-1000000), which is 0.
    const float t = temperature <= 1e-6f ? 1e-6f : temperature;
    const float inv = 1.0f / t;
    thread_local std::vector<float> weights;
    weights.assign(slots, 0.0f);
    float sum = 0;
    for (std::size_t s = 0; s < slots; ++s) {
        // Subtracting the maximum keeps the exponent at or below zero, so exp can't overflow and
        // the best slot weighs 1. Scores {2, 3} at T = 1 weigh 0.368 and 1, or 0.269 and 0.731
        // once normalized.
        if (tokens[s] != -1) weights[s] = std::exp(inv * (slotScores[s] - max));
        sum += weights[s];
    }
    // The last filled slot stands in for an empty one the walk or the zero sum would land on.
    int lastFilled = fallback;
    for (std::size_t s = 0; s < slots; ++s) {
        if (tokens[s] != -1) lastFilled = tokens[s];
    }
    // Written as a negation so that a NaN sum is caught too: a score of plus infinity gives
    // infinity minus infinity above. The generator is not advanced on this path.
    if (!(sum > 0)) return tokens[0] != -1 ? tokens[0] : lastFilled;
    for (float& w : weights) w /= sum;
    float r = static_cast<float>(rng.nextUnit());
    for (std::size_t s = 0; s < slots; ++s) {
        // With weights 0.269 and 0.731, a draw of 0.5 leaves 0.231 after the first slot and falls
        // below zero in the second, so the second slot's token is returned.
        r -= weights[s];
        if (r <= 0) return tokens[s] != -1 ? tokens[s] : lastFilled;
    }
    // Reached when rounding leaves the weights summing to slightly less than the draw.
    return tokens[slots - 1] != -1 ? tokens[slots - 1] : lastFilled;
}

NeuTtsSynthesizer::Result NeuTtsSynthesizer::synthesize(const std::string& text, const std::string& speaker,
                                                        const std::string& emotion, float temperature, int topK,
                                                        std::uint64_t seed, std::stop_token stop) const {
    // The name becomes part of a file path just below, so names outside the built-in list are
    // turned away first.
    if (std::find(NeuTtsConstants::speakers.begin(), NeuTtsConstants::speakers.end(), speaker) ==
        NeuTtsConstants::speakers.end()) {
        throw NeuTtsPrompt::PromptError::unknownSpeaker(speaker);
    }
    const auto reference = NeuTtsPrompt::SpeakerReference::read(models_.repoDir / "samples" / (speaker + ".json"));
    const NeuTtsBpeTokenizer& tokenizer = *models_.tokenizer;
    const std::vector<int> ids = NeuTtsPrompt::buildIds(tokenizer, text, reference, emotion);
    const int endId = NeuTtsPrompt::specialTokenId(tokenizer, "<|SPEECH_GENERATION_END|>");
    const auto promptLength = static_cast<int>(ids.size());

    Result result;
    const auto prefillStart = std::chrono::steady_clock::now();
    // The input has a fixed length; the ids fill its front and input_len tells the model how many
    // of them are prompt.
    MultiArray inputIds({1, NeuTtsConstants::prefillLength}, ArrayDataType::int32);
    std::copy(ids.begin(), ids.end(), inputIds.dataPointer<std::int32_t>());
    // prefill: input_ids int32 [1, 768], input_len int32 [1]
    //   -> logits_last (vocabulary), kv_k, kv_v float32 [28 x 1,048,576 each]
    const DictionaryFeatureProvider prefilled = models_.prefill->prediction(DictionaryFeatureProvider(
        {{"input_ids", inputIds}, {"input_len", MultiArray::of<std::int32_t>({1}, {promptLength})}}));
    const MultiArray* logitsLast = neuOutput(prefilled, "logits_last");
    const MultiArray* kvK = neuOutput(prefilled, "kv_k");
    const MultiArray* kvV = neuOutput(prefilled, "kv_v");
    if (!logitsLast || !kvK || !kvV) throw SynthesisError::missingOutput("logits_last/kv_k/kv_v");
    std::vector<float> current;
    // The scores are copied out, so the loop can overwrite this buffer after each decode step
    // without touching the prefill output.
    scores(*logitsLast, current);
    result.prefillSeconds = neuSecondsSince(prefillStart);

    platform::ModelState state = models_.decode->makeState();
    SynthesisArrays::seedState(state, *kvK, *kvV, cache_.layerCount, cache_.layerElements, failOutput,
                               "unexpected dataType");

    const auto decodeStart = std::chrono::steady_clock::now();
    MultiArray stepIds({1, 1}, ArrayDataType::int32);
    MultiArray curLen({1}, ArrayDataType::int32);
    SplitMix64 rng(seed);
    std::vector<int> generated;
    const int lastPosition = NeuTtsConstants::maxContext - 1;
    // The prompt occupies positions 0 to promptLength - 1, so the first drawn token is fed at
    // promptLength. On entering each pass, `current` holds the scores for the token that belongs
    // at `position`.
    for (int position = promptLength; position < lastPosition; ++position) {
        // A stop raised during prefill is noticed here before the first draw. Once the loop has
        // ended, the codec call runs without checking for it.
        if (stop.stop_requested()) throw platform::CancellationError();
        // The count is taken before the draw: with a minimum of 50, sizes 0 to 49 exclude the end
        // token and the 51st draw is the first that may return it.
        const std::optional<int> held =
            generated.size() < static_cast<std::size_t>(NeuTtsConstants::minNewTokens) ? std::optional<int>(endId)
                                                                                       : std::nullopt;
        // The end token doubles as the fallback, so scores with nothing admissible finish the
        // loop, even while the end token is being held back.
        const int token = sampleTopK(current, topK, temperature, held, endId, rng);
        generated.push_back(token);
        if (token == endId) break;
        stepIds.dataPointer<std::int32_t>()[0] = token;
        curLen.dataPointer<std::int32_t>()[0] = position;
        // decode: input_ids int32 [1, 1], cur_len int32 [1]; state kv_k_<l>, kv_v_<l> float16
        //   [1, 4, 2048, 128] -> logits (vocabulary)
        const DictionaryFeatureProvider decoded = models_.decode->prediction(
            DictionaryFeatureProvider({{"input_ids", stepIds}, {"cur_len", curLen}}), state);
        const MultiArray* logits = neuOutput(decoded, "logits");
        if (!logits) throw SynthesisError::missingOutput("logits");
        scores(*logits, current);
    }
    result.tokenCount = static_cast<int>(generated.size());
    result.decodeSeconds = neuSecondsSince(decodeStart);
    const std::vector<int> codes = NeuTtsPrompt::extractCodes(tokenizer, generated);
    if (codes.empty()) throw SynthesisError::noSpeechGenerated();
    result.codeCount = static_cast<int>(codes.size());

    const auto codecStart = std::chrono::steady_clock::now();
    // Codes beyond the codec's limit are not voiced, though codeCount still reports them: 2100
    // codes give 2000 decoded, or 960,000 samples, which is 40 seconds at 24 kHz.
    const auto decoded = std::min<std::size_t>(codes.size(), NeuTtsConstants::maxCodecCodes);
    MultiArray codeArray({1, static_cast<std::int64_t>(decoded)}, ArrayDataType::int32);
    std::copy_n(codes.begin(), decoded, codeArray.dataPointer<std::int32_t>());
    // codec: codes int32 [1, n] -> audio float32 [480 x n samples]
    const DictionaryFeatureProvider audio = models_.codec->prediction(DictionaryFeatureProvider({{"codes", codeArray}}));
    const MultiArray* samples = neuOutput(audio, "audio");
    if (!samples) throw SynthesisError::missingOutput("audio");
    scores(*samples, result.samples);
    result.codecSeconds = neuSecondsSince(codecStart);
    return result;
}

}  // namespace DuzudAdeve
