/*
 * Turns text and a voice into audio frames, streamed from a producer thread or joined into one
 * WAV. synthesizeStreaming splits the text into chunks and moves a StreamingGenerator into the
 * thread; a pack with stateModels goes through a session instead. For each chunk, generate
 * prefills a new KV cache, then runFrameLoop alternates a flow-LM step with an emit that decodes
 * the latent and feeds it back as the next input. The Mimi state and the random generator carry
 * over between chunks, so chunks must run in order.
 */
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsFrameGenerator.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <limits>

#include "DuzudAdeve/Audio/AudioWAV.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTTSError.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsSessionInternals.h"

namespace DuzudAdeve::PocketTtsSynthesizer {
namespace {

using platform::MultiArray;

std::string formatted(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Writes U+2581 before the text and in place of every space: "go on" becomes "▁go▁on". Other bytes
// are copied one by one, so multi-byte UTF-8 characters pass through unchanged.
std::string marked(std::string_view text) {
    std::string result = "\u2581";
    for (char c : text) result += c == ' ' ? std::string("\u2581") : std::string(1, c);
    return result;
}

}  // namespace

// Reads exactly latentDim values without looking at the span's size, so the caller must pass at
// least that many; further ones are ignored.
MultiArray createSequenceFromLatent(std::span<const float> values) {
    MultiArray array({1, 1, PocketTtsConstants::latentDim}, platform::ArrayDataType::float32);
    std::copy_n(values.begin(), PocketTtsConstants::latentDim, array.dataPointer<float>());
    return array;
}

MultiArray createNaNSequence() {
    const float nan = std::bit_cast<float>(std::uint32_t{0x7FC00000});
    return createSequenceFromLatent(std::vector<float>(PocketTtsConstants::latentDim, nan));
}

MultiArray createBosEmbedding(const std::vector<float>& bosEmbedding) {
    return MultiArray::of<float>({PocketTtsConstants::latentDim},
                                 std::vector<float>(bosEmbedding.begin(),
                                                    bosEmbedding.begin() + PocketTtsConstants::latentDim));
}

// With a capacity of 512 and conditioning up to position 490, room is 22; a two-word text is
// estimated at 50 frames, so frames becomes 22. The equality of frames and room is what later
// tells runFrameLoop that the cache was the limit.
ChunkBudget chunkBudget(std::int64_t position, std::string_view estimatedText, std::int64_t framesAfterEos) {
    ChunkBudget budget;
    budget.position = position;
    budget.room = std::max<std::int64_t>(PocketTtsConstants::kvCacheMaxLen - position, 0);
    budget.frames = std::min(budget.room, estimateMaxFrames(estimatedText));
    budget.tail = framesAfterEos + PocketTtsConstants::extraFramesAfterDetection;
    return budget;
}

void runFrameLoop(const ChunkBudget& budget, std::stop_token stop, const std::function<float(std::int64_t)>& step,
                  const std::function<void(std::int64_t)>& emit, const std::string& label) {
    std::optional<std::int64_t> eosStep;
    for (std::int64_t s = 0; s < budget.frames; ++s) {
        if (stop.stop_requested()) return;
        const float eosLogit = step(s);
        if (!eosStep && eosLogit > PocketTtsConstants::eosThreshold) {
            eosStep = s;
            logger().info(label + " EOS at step " + std::to_string(s));
        }
        // With EOS at step 10 and a tail of 3, steps 10, 11 and 12 are emitted and step 13 ends
        // the loop, before its frame is decoded.
        if (eosStep && s >= *eosStep + budget.tail) break;
        emit(s);
    }
    if (stop.stop_requested()) return;
    // Using up the text's own estimate without EOS is accepted; only a loop bounded by the cache
    // can throw. With EOS at 18 and a tail of 3 the speech needs frames 0 to 20, so a room of 21
    // passes and a room of 20 throws.
    if (budget.frames == budget.room && (!eosStep || budget.room < *eosStep + budget.tail)) {
        throw PocketTTSError::processingFailed(
            "PocketTTS generation exhausted the KV cache before completing the text: conditioning ended at "
            "position " +
            std::to_string(budget.position) + ", capacity " + std::to_string(PocketTtsConstants::kvCacheMaxLen));
    }
}

const AppLogger& logger() {
    static const AppLogger instance{"vir.ovoverodev.tts", "PocketTtsSynthesizer"};
    return instance;
}

std::vector<std::vector<float>> embedTokens(const std::vector<int>& ids, const PocketTtsConstantsBundle& constants) {
    constexpr std::int64_t width = PocketTtsConstants::embeddingDim;
    const auto rows = static_cast<std::int64_t>(constants.textEmbedTable.size()) / width;
    std::vector<std::vector<float>> embeddings;
    embeddings.reserve(ids.size());
    for (int id : ids) {
        std::int64_t row = id;
        if (row < 0 || row >= rows) {
            logger().warning("Token ID " + std::to_string(id) + " out of range [0, " + std::to_string(rows) +
                             "), clamping");
            // With 100 rows, id 100 takes row 99 and id -3 takes row 0, so the result keeps one
            // embedding per id, in order.
            row = std::clamp<std::int64_t>(row, 0, rows - 1);
        }
        const auto begin = constants.textEmbedTable.begin() + row * width;
        embeddings.emplace_back(begin, begin + width);
    }
    return embeddings;
}

// Counts runs of characters other than ' '; a line break does not separate words. An empty text
// yields 25 frames, and three words yield 62.5, cut to 62.
std::int64_t estimateMaxFrames(std::string_view text) {
    std::int64_t words = 0;
    bool inWord = false;
    for (char c : text) {
        if (c != ' ' && !inWord) ++words;
        inWord = c != ' ';
    }
    return static_cast<std::int64_t>((static_cast<double>(words) + 2.0) * 12.5);
}

// Cache, budget and input sequence are made anew for each chunk, while mimiState and rng are
// members that keep advancing. A second call on the same generator would therefore not start from
// the same state.
void StreamingGenerator::generate(const std::function<void(AudioFrame)>& yield, std::stop_token stop) {
    const auto chunkCount = static_cast<std::int64_t>(chunks.size());
    for (std::int64_t i = 0; i < chunkCount; ++i) {
        if (stop.stop_requested()) return;
        const auto& chunk = chunks[static_cast<std::size_t>(i)];
        const auto [text, framesAfterEos] = normalizeText(chunk.text, chunk.isMidSentence, language);
        const std::string number = std::to_string(i + 1);
        logger().info("Stream chunk " + number + "/" + std::to_string(chunkCount) + ": '" + text + "'");
        // An empty text skips the tokenizer, since marked would still hand it a lone marker; no
        // text rows are then prefilled.
        const auto ids = text.empty() ? std::vector<int>{} : constants->tokenizer.viterbiDecode(marked(text));
        const auto rows = embedTokens(ids, *constants);
        auto state = prefillKVCache(voiceData, rows, constants->bosBeforeVoice, *condModel, *condLayerKeys,
                                    *condPrefillModel, condPrefillLayerKeys, useCondPrefill, logger());
        // Taken after the prefill, because voice and text have used up cache positions by then and
        // each frame's step needs one more.
        const auto budget = chunkBudget(kvCachePosition(state), text, framesAfterEos);
        // The first step has no latent to feed back. With separate value caches the
        // begin-of-sequence values go in as the sequence itself; in the joined layout NaN goes in
        // and runFlowLMStep passes bosEmb beside it.
        MultiArray sequence =
            flowlmLayerKeys->vCacheKeys ? createSequenceFromLatent(constants->bosEmbedding) : createNaNSequence();
        // Shared by the two callbacks: step writes it and emit reads it, which relies on
        // runFrameLoop calling step(s) right before emit(s).
        FlowStep current;
        runFrameLoop(
            budget, stop,
            [&](std::int64_t) {
                current = runFlowLMStep(sequence, bosEmb, state, *stepModel, *flowlmLayerKeys);
                return current.eosLogit;
            },
            [&](std::int64_t s) {
                const auto latent = flowDecode(current.transformerOut, temperature, *flowModel, rng);
                auto samples = runMimiDecoder(latent, mimiState, *mimiModel, mimiKeys);
                yield(AudioFrame{std::move(samples), s, i, chunkCount, std::nullopt});
                sequence = createSequenceFromLatent(latent);
            },
            "Stream chunk " + number);
        if (stop.stop_requested()) return;
    }
}

void requireModels(const GenerationModels& models) {
    const auto require = [](const auto& value, const char* message) {
        if (!value) throw PocketTTSError::modelNotFound(message);
    };
    require(models.condStep, "PocketTTS cond_step model not loaded");
    require(models.flowlmStep, "PocketTTS flowlm_step model not loaded");
    require(models.flowDecoder, "PocketTTS flow_decoder model not loaded");
    require(models.mimiDecoder, "PocketTTS mimi_decoder model not loaded");
    require(models.condLayerKeys, "PocketTTS cond_step layer keys not discovered");
    require(models.flowlmLayerKeys, "PocketTTS flowlm_step layer keys not discovered");
    require(models.mimiKeys, "PocketTTS mimi_decoder keys not discovered");
    require(models.languageRoot, "PocketTTS repository not loaded");
}

GenerationSetup decoderSetup(const GenerationModels& models, float temperature, std::optional<std::uint64_t> seed,
                             PocketTtsLanguage language) {
    GenerationSetup setup;
    setup.mimiState = loadMimiInitialState(*models.languageRoot, *models.mimiKeys);
    setup.bosEmb = createBosEmbedding(models.constants->bosEmbedding);
    setup.rng = SeededRNG(seed ? *seed : SeededRNG::randomSeed());
    setup.constants = models.constants;
    setup.mimiModel = models.mimiDecoder;
    setup.mimiKeys = *models.mimiKeys;
    setup.temperature = temperature;
    setup.language = language;
    return setup;
}

GenerationSetup plainSetup(const GenerationModels& models, float temperature, std::optional<std::uint64_t> seed,
                           PocketTtsLanguage language) {
    auto setup = decoderSetup(models, temperature, seed, language);
    // The batch path needs both the model and its keys. condPrefillModel falls back to condStep so
    // that generate can dereference the pointer even when this is false.
    setup.useCondPrefill = models.condPrefill && models.condPrefillLayerKeys;
    setup.condModel = models.condStep;
    setup.condPrefillModel = setup.useCondPrefill ? models.condPrefill : models.condStep;
    setup.stepModel = models.flowlmStep;
    setup.flowModel = models.flowDecoder;
    setup.condLayerKeys = models.condLayerKeys;
    setup.condPrefillLayerKeys = models.condPrefillLayerKeys;
    setup.flowlmLayerKeys = models.flowlmLayerKeys;
    return setup;
}

FrameStream synthesizeStreaming(const GenerationModels* models, std::string_view text,
                                const PocketTtsVoiceData& voiceData, float temperature,
                                std::optional<std::uint64_t> seed, std::int64_t maxTokensPerChunk,
                                PocketTtsLanguage language) {
    if (!models) throw PocketTTSError::processingFailed("PocketTtsSynthesizer requires a model store context.");
    logger().info("PocketTTS streaming synthesis with custom voice: '" + std::string(text) + "'");
    const auto position = voiceCachePosition(voiceData);
    const auto budget = effectiveMaxTokensPerChunk(maxTokensPerChunk, position);
    if (models->stateModels) {
        // The stateful placement speaks through a session; its stream keeps the session alive.
        auto session = makeStateSession(models, voiceData, temperature, seed, language, budget);
        session->enqueue(std::string(text));
        session->finish();
        return session->frames();
    }
    // Tested before chunking, which needs the tokenizer; requireModels does not cover the
    // constants.
    if (!models->constants) throw PocketTTSError::modelNotFound("PocketTTS constants not loaded");
    auto chunks = chunkTextWithMetadata(text, models->constants->tokenizer, budget,
                                        std::min(budget, PocketTtsConstants::preferredTokensPerChunk), position,
                                        language);
    requireModels(*models);

    StreamingGenerator generator;
    static_cast<GenerationSetup&>(generator) = plainSetup(*models, temperature, seed, language);
    generator.voiceData = voiceData;
    generator.chunks = std::move(chunks);

    auto stream = std::make_shared<FrameStream::Stream>();
    // The thread owns the generator and shares the stream, so neither depends on this function's
    // locals after it returns. The lambda is mutable because generate changes the generator's
    // members.
    std::jthread producer([stream, generator = std::move(generator)](std::stop_token stop) mutable {
        try {
            generator.generate([&](AudioFrame frame) { stream->yield(std::move(frame)); }, stop);
            stream->finish();
        } catch (...) {
            // An exception leaving a thread's function would end the process, so it is handed to
            // the stream instead.
            stream->finish(std::current_exception());
        }
    });
    // Holds a stop source and not the thread, which is moved into the FrameStream next. A frame
    // already being decoded is still finished, as generate tests the token only between steps and
    // chunks.
    stream->setTerminationHandler([source = producer.get_stop_source()]() mutable { source.request_stop(); });
    return FrameStream(std::move(stream), std::move(producer));
}

void deEss(std::vector<float>& x) {
    if (x.size() >= 2) {
        const float a = 0.97948569f;
        // p keeps the unfiltered previous sample, because x is overwritten in place. The first
        // sample stays as it is: a constant input 0.5, 0.5, 0.5 becomes 0.5, 0, 0.
        float y = 0.0f, p = x[0];
        for (std::size_t n = 1; n < x.size(); ++n) {
            y = ((y + x[n]) - p) * a;
            p = x[n];
            x[n] = y;
        }
    }
    if (x.size() >= 3) {
        // The feedback factors c1 and c2 are added, not subtracted. Gain at 0 Hz is (b0 + b1 + b2)
        // / (1 - c1 - c2), about 1; at half the sample rate it is (b0 - b1 + b2) / (1 + c1 - c2),
        // about 0.708.
        const float b0 = 0.84139514f, b1 = 0.085031606f, b2 = 0.14581876f, c1 = 0.10106043f, c2 = -0.17330593f;
        float z1 = 0.0f, z2 = 0.0f;
        for (auto& sample : x) {
            const float in = sample;
            const float y = b0 * in + z1;
            z1 = z2 + b1 * in + c1 * y;
            z2 = b2 * in + c2 * y;
            sample = y;
        }
    }
}

SynthesisResult synthesize(const GenerationModels* models, std::string_view text, const PocketTtsVoiceData& voiceData,
                           float temperature, std::optional<std::uint64_t> seed, bool deEssing,
                           std::int64_t maxTokensPerChunk, PocketTtsLanguage language, std::stop_token stop) {
    logger().info("PocketTTS synthesizing with custom voice: '" + std::string(text) + "'");
    const auto start = std::chrono::steady_clock::now();
    auto stream = synthesizeStreaming(models, text, voiceData, temperature, seed, maxTokensPerChunk, language);
    SynthesisResult result;
    try {
        while (auto frame = stream.next(stop)) {
            result.samples.insert(result.samples.end(), frame->samples.begin(), frame->samples.end());
            ++result.frameCount;
        }
    } catch (const platform::CancellationError&) {
        // A cancelled caller gets what was made so far.
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    logger().info("Generated " + std::to_string(result.frameCount) + " frames in " + formatted(elapsed.count()) + "s");
    // Filters the joined samples in one pass, so the filter state runs on across frame borders,
    // and does so before the WAV is encoded from them.
    if (deEssing) deEss(result.samples);
    result.audio = AudioWAV::data(result.samples, static_cast<double>(PocketTtsConstants::audioSampleRate), true);
    logger().info("Audio duration: " +
                  formatted(static_cast<double>(result.samples.size()) /
                            static_cast<double>(PocketTtsConstants::audioSampleRate)) +
                  "s");
    return result;
}

}  // namespace DuzudAdeve::PocketTtsSynthesizer
