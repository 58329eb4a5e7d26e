/*
 * Turns queued texts into a stream of audio frames on one generation thread. The loop trims a
 * text, splits it into chunks and runs them on a plain path, which copies a voice-filled cache for
 * a chunk, or a stateful path, which resets an engine to a voice snapshot; both end by decoding a
 * latent and yielding its samples. The Mimi state and the generator carry over between chunks,
 * behind a mutex released during model calls. Errors reach the reader through the frame stream.
 * The factories at the end check the models, size the chunks and start the thread.
 */
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsSession.h"

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <tuple>

#include "DuzudAdeve/TTS/PocketTTS/PocketTTSError.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsSessionInternals.h"

namespace DuzudAdeve {
namespace {

using namespace PocketTtsSynthesizer;

const AppLogger& sessionLogger() {
    static const AppLogger instance{"PocketTtsSession"};
    return instance;
}

// Strips only the six ASCII blanks listed, so a non-breaking space stays. For "  Hi \n" the first
// kept index is 2 and the last 3, giving a length of 3 - 2 + 1 = 2; a text of blanks alone gives
// an empty string.
std::string trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

}  // namespace

// Kept apart from the session object so that the thread and the termination handler can hold weak
// pointers to it. Apart from the Mimi state and the generator, the fields of `setup` are not
// written after the start, which is why they are read without the lock.
struct PocketTtsSession::Core {
    explicit Core(PocketTtsSessionSetup setup) : setup(std::move(setup)) {}

    // Set by the factory; the Mimi state and the generator change, under `mutex`.
    PocketTtsSessionSetup setup;
    AsyncThrowingStream<std::string> texts;
    std::shared_ptr<FrameStream::Stream> frames = std::make_shared<FrameStream::Stream>();
    std::stop_source stop;
    // Short state only: no model call runs while it is held.
    mutable std::mutex mutex;
    // Goes from false to true once and stays there, so a repeated cancel() does not wait again.
    bool ended = false;
    std::condition_variable endedChanged;

    // The stop is requested before the queue is closed, so a loop woken by the closing already
    // sees the request and leaves. It takes no lock on `mutex`, so callers must not expect the
    // generation to have ended when it returns.
    void closeAndStop() {
        stop.request_stop();
        texts.finish();
    }

    // The body of the generation thread. The frame stream is closed on both ways out before
    // `ended` is set, so when cancel() returns the reader's stream has already been finished.
    void run() {
        try {
            generateLoop();
            frames->finish();
        } catch (...) {
            // An exception leaving a thread function would terminate the process, so it is handed
            // to the reader as the stream's error instead.
            frames->finish(std::current_exception());
        }
        {
            // cancel() tests `ended` under this mutex; setting it without the lock could let the
            // notification fall between that test and the wait, and the wait would miss it.
            std::lock_guard lock(mutex);
            ended = true;
        }
        endedChanged.notify_all();
    }

    // Takes texts one at a time until the queue ends or a stop is requested. Texts are spoken
    // strictly in turn, since the next one is fetched only after the last chunk of the current
    // one.
    void generateLoop() {
        std::int64_t utterance = 0;
        for (;;) {
            std::optional<std::string> text;
            try {
                text = texts.next(stop.get_token());
            } catch (const platform::CancellationError&) {
                // A cancelled wait is an ordinary end: run() then finishes the stream without an
                // error.
                return;
            }
            if (!text || stop.stop_requested()) return;
            const auto spoken = trimmed(*text);
            // A blank text yields no frame and uses up no utterance number: "Hi", "  ", "Bye" are
            // numbered 0 for "Hi" and 1 for "Bye".
            if (spoken.empty()) continue;
            const auto& tokenizer = setup.constants->tokenizer;
            // The preferred size is capped by the hard limit, which a long voice prompt may have
            // pushed below it.
            const auto chunks = chunkTextWithMetadata(
                spoken, tokenizer, setup.maxTokensPerChunk,
                std::min(setup.maxTokensPerChunk, PocketTtsConstants::preferredTokensPerChunk),
                setup.voiceCachePosition, setup.language);
            sessionLogger().info("Session enqueued '" + spoken + "', " + std::to_string(chunks.size()) + " chunk(s)");
            const auto count = static_cast<std::int64_t>(chunks.size());
            for (std::int64_t i = 0; i < count; ++i) {
                // Covers a stop that arrives between two chunks; within a chunk the frame loop is
                // given the stop token itself.
                if (stop.stop_requested()) break;
                const auto& chunk = chunks[static_cast<std::size_t>(i)];
                generateChunk(chunk.text, chunk.isMidSentence, i, count, utterance);
            }
            ++utterance;
        }
    }

    // Speaks one chunk: condition a copy of the voice cache on the text, then alternate between a
    // step that yields an end-of-speech logit and a decoding that yields a frame. The presence of
    // state models alone decides for the stateful path.
    void generateChunk(const std::string& text, bool isMidSentence, std::int64_t chunkIndex, std::int64_t chunkCount,
                       std::int64_t utterance) {
        if (setup.stateModels) return generateChunkStateful(text, isMidSentence, chunkIndex, chunkCount, utterance);
        const auto& s = setup;
        // These optionals are dereferenced below without another test, so a missing one has to be
        // reported here.
        if (!s.condModel || !s.stepModel || !s.flowModel || !s.condLayerKeys || !s.flowlmLayerKeys ||
            !s.voiceKVSnapshot)
            throw PocketTTSError::processingFailed("PocketTTS session misconfigured: IO models missing");
        const auto [normalized, framesAfterEos] = normalizeText(text, isMidSentence, s.language);
        sessionLogger().info("Session chunk " + std::to_string(chunkIndex) + ": '" + normalized + "'");
        const auto rows = embedTokens(normalized.empty() ? std::vector<int>{} : s.constants->tokenizer.encode(normalized),
                                      *s.constants);
        // Every chunk starts from the voice alone; the session's own cache is never written.
        auto state = cloneKVCacheState(*s.voiceKVSnapshot);
        // With the prefill enabled and its keys known, the rows go in as one flat block, row after
        // row; otherwise the conditioner runs once for each row. A text without tokens runs
        // neither and leaves the cache at the voice's position.
        if (s.useCondPrefill && s.condPrefillLayerKeys) {
            if (!rows.empty()) {
                std::vector<float> flat;
                flat.reserve(rows.size() * PocketTtsConstants::embeddingDim);
                for (const auto& row : rows) flat.insert(flat.end(), row.begin(), row.end());
                runCondPrefill(flat, static_cast<std::int64_t>(rows.size()), state,
                               s.condPrefillModel ? *s.condPrefillModel : *s.condModel, *s.condPrefillLayerKeys);
            }
        } else {
            for (const auto& row : rows) runConditioningStep(row, state, *s.condModel, *s.condLayerKeys);
        }
        // Computed after the conditioning, so the position already counts the voice and the text
        // and the budget covers only what is left of the cache.
        const auto budget = chunkBudget(kvCachePosition(state), text, framesAfterEos);
        // The first input has no previous latent. Layer keys with separate value caches start from
        // the BOS embedding, the others from a NaN sequence.
        auto sequence =
            s.flowlmLayerKeys->vCacheKeys ? createSequenceFromLatent(s.constants->bosEmbedding) : createNaNSequence();
        // Carries the transformer output from the first callback to the second, which turns it
        // into the latent of the same step.
        FlowStep current;
        runFrameLoop(
            budget, stop.get_token(),
            [&](std::int64_t) {
                current = runFlowLMStep(sequence, s.bosEmb, state, *s.stepModel, *s.flowlmLayerKeys);
                return current.eosLogit;
            },
            [&](std::int64_t step) {
                // The generator is copied out, advanced by the decoding and put back, so the
                // random sequence runs on over chunks and utterances instead of restarting. If the
                // decoding throws, the stored generator stays as it was.
                auto rng = currentRng();
                const auto latent = flowDecode(current.transformerOut, s.temperature, *s.flowModel, rng);
                storeRng(rng);
                emitFrame(latent, step, chunkIndex, chunkCount, utterance);
                // The model is autoregressive: this frame's latent is the input of the next step.
                sequence = createSequenceFromLatent(latent);
            },
            "Session chunk " + std::to_string(chunkIndex));
    }

    // The engine and the voice's half-precision snapshot are made at the first stateful chunk and kept.
    std::shared_ptr<PocketTtsStateEngine> engine;
    // Used only on the generation thread, hence without the lock; `engine` needs it because
    // PocketTtsSessionInternals reads that one from outside.
    std::optional<PocketTtsStateEngine::Fp16Snapshot> voiceSnapshot;

    // Makes the engine on first use. The construction runs outside the lock so that readers of the
    // session are not held up, and only the generation thread gets here, so no second engine can
    // be made meanwhile. Once set, the engine is not replaced, which keeps the returned reference
    // valid after the unlock.
    PocketTtsStateEngine& stateEngine() {
        {
            std::lock_guard lock(mutex);
            if (engine) return *engine;
        }
        if (!setup.stateModels)
            throw PocketTTSError::processingFailed("PocketTTS state session missing multifunction models");
        auto made = std::make_shared<PocketTtsStateEngine>(*setup.stateModels, transformerLayers(setup.language));
        std::lock_guard lock(mutex);
        engine = std::move(made);
        return *engine;
    }

    // Builds the state from which the chunks start, once, from the first source that applies: a
    // stored cache, an empty state for a voice without a prompt, or a prompt run through the
    // engine. The last two overwrite the engine's state, so a caller has to reset it before
    // speaking.
    const PocketTtsStateEngine::Fp16Snapshot& stateVoiceFp16Snapshot(PocketTtsStateEngine& stateEngine) {
        if (voiceSnapshot) return *voiceSnapshot;
        if (!setup.stateVoiceData) throw PocketTTSError::processingFailed("PocketTTS state session missing voice data");
        const auto& voice = *setup.stateVoiceData;
        PocketTtsStateEngine::Fp16Snapshot snapshot;
        if (voice.cacheSnapshot) {
            snapshot = PocketTtsStateEngine::fp16Snapshot(*voice.cacheSnapshot, transformerLayers(setup.language));
        } else if (voice.promptLength < 1) {
            stateEngine.resetToZero();
            snapshot = stateEngine.captureSnapshot();
        } else {
            const auto flat = clonedVoiceRows(voice, setup.constants->bosBeforeVoice,
                                              "PocketTTS cloned-voice prefill requires bos_before_voice constant. "
                                              "Re-download the language pack (DuzudAdeve #592 fix).");
            stateEngine.resetToZero();
            // One row more than the prompt, for the bos_before_voice row: a prompt of 125 rows
            // prefills 126.
            stateEngine.prefill(flat, voice.promptLength + 1);
            snapshot = stateEngine.captureSnapshot();
        }
        sessionLogger().info("Session state voice snapshot ready at position " +
                             std::to_string(static_cast<std::int64_t>(snapshot.position)));
        voiceSnapshot = std::move(snapshot);
        return *voiceSnapshot;
    }

    // The stateful counterpart of the plain path. The cache lives inside the engine and is changed
    // in place, so a chunk begins by restoring the voice snapshot rather than by copying a cache.
    void generateChunkStateful(const std::string& text, bool isMidSentence, std::int64_t chunkIndex,
                               std::int64_t chunkCount, std::int64_t utterance) {
        const auto& s = setup;
        auto& stateEngine = this->stateEngine();
        const auto& snapshot = stateVoiceFp16Snapshot(stateEngine);
        const auto [normalized, framesAfterEos] = normalizeText(text, isMidSentence, s.language);
        sessionLogger().info("Session chunk " + std::to_string(chunkIndex) + " (state): '" + normalized + "'");
        const auto rows = embedTokens(normalized.empty() ? std::vector<int>{} : s.constants->tokenizer.encode(normalized),
                                      *s.constants);
        std::vector<float> flat;
        flat.reserve(rows.size() * PocketTtsConstants::embeddingDim);
        for (const auto& row : rows) flat.insert(flat.end(), row.begin(), row.end());
        // Wipes what the previous chunk left in the state; without it the new text would be
        // conditioned on the old one.
        stateEngine.reset(snapshot);
        stateEngine.prefill(flat, static_cast<std::int64_t>(rows.size()));
        const float reached = stateEngine.position();
        // Converting a NaN or an infinity to an integer is undefined in C++, so it is refused
        // before the cast below.
        if (!std::isfinite(reached))
            throw PocketTTSError::processingFailed("PocketTTS state position " + std::to_string(reached) +
                                                   " is not a finite number");
        const auto position = static_cast<std::int64_t>(reached);
        sessionLogger().info("State KV prefilled to position " + std::to_string(position));
        const auto budget = chunkBudget(position, text, framesAfterEos);
        // Takes the first latentDim values, so the BOS embedding must hold at least that many.
        std::vector<float> sequence(s.constants->bosEmbedding.begin(),
                                    s.constants->bosEmbedding.begin() + PocketTtsConstants::latentDim);
        std::vector<float> latent;
        runFrameLoop(
            budget, stop.get_token(),
            [&](std::int64_t) {
                // The engine draws nothing itself: the noise is made here and passed in. The
                // advanced generator is stored before the model call, so a failing call has still
                // used up its draw.
                auto rng = currentRng();
                const auto noise = flowNoise(rng, s.temperature);
                storeRng(rng);
                float eos;
                // One call gives both the latent and the logit; the latent is kept outside the
                // callback for the second one to emit.
                std::tie(latent, eos) = stateEngine.generateFrame(sequence, noise);
                return eos;
            },
            [&](std::int64_t step) {
                emitFrame(latent, step, chunkIndex, chunkCount, utterance);
                sequence = latent;
            },
            "Session chunk " + std::to_string(chunkIndex) + " (state)");
    }

    // Mimi decoding of one latent on a copy of the decoder state, stored back before the frame goes out.
    void emitFrame(std::span<const float> latent, std::int64_t step, std::int64_t chunkIndex, std::int64_t chunkCount,
                   std::int64_t utterance) {
        // Decoding on a local copy keeps the lock short. No update can be lost between the two
        // locks, because only the generation thread writes this state. It is not reset between
        // chunks, so the decoder continues from the audio before.
        MimiState decoder;
        {
            std::lock_guard lock(mutex);
            decoder = setup.mimiState;
        }
        auto samples = runMimiDecoder(latent, decoder, *setup.mimiModel, setup.mimiKeys);
        {
            std::lock_guard lock(mutex);
            setup.mimiState = std::move(decoder);
        }
        frames->yield(AudioFrame{std::move(samples), step, chunkIndex, chunkCount, utterance});
    }

    SeededRNG currentRng() const {
        std::lock_guard lock(mutex);
        return setup.rng;
    }
    void storeRng(const SeededRNG& rng) {
        std::lock_guard lock(mutex);
        setup.rng = rng;
    }
};

PocketTtsSession::PocketTtsSession(std::shared_ptr<Core> core) : core_(std::move(core)) {}

// Waits for the generation to end before the members are destroyed.
PocketTtsSession::~PocketTtsSession() { cancel(); }

// The handler is stored in a stream that the Core owns, so a strong pointer in it would form a
// cycle and the Core would never be freed. It is set before the thread starts, so even an
// immediate end of the stream finds it.
void PocketTtsSession::start() {
    const std::weak_ptr<Core> weak = core_;
    // Whatever ends the frame stream (its end, an error, a reader that drops it) ends the generation.
    core_->frames->setTerminationHandler([weak] {
        if (const auto core = weak.lock()) core->closeAndStop();
    });
    // The weak pointer is locked for the whole run, so the Core outlives the generation even if
    // the session lets go of it.
    generation_ = std::jthread([weak] {
        if (const auto core = weak.lock()) core->run();
    });
}

// Hands the stream a shared pointer to this session, so the session must itself be owned by a
// shared_ptr; otherwise shared_from_this() throws.
PocketTtsSynthesizer::FrameStream PocketTtsSession::frames() {
    return PocketTtsSynthesizer::FrameStream(core_->frames, {}, shared_from_this());
}

// Only queues the text. Trimming, chunking and synthesis happen on the generation thread, so their
// errors show up in the frame stream and not here.
void PocketTtsSession::enqueue(std::string text) { core_->texts.yield(std::move(text)); }

// Closes the queue without asking for a stop, so unlike cancel() it does not break off the chunk
// being spoken.
void PocketTtsSession::finish() { core_->texts.finish(); }

// Blocks until the generation thread has closed the frame stream, which can take as long as the
// model call in progress.
void PocketTtsSession::cancel() {
    core_->closeAndStop();
    std::unique_lock lock(core_->mutex);
    // The second condition covers a session whose thread was never started: nobody would set
    // `ended` for it.
    core_->endedChanged.wait(lock, [&] { return core_->ended || !generation_.joinable(); });
}

// The setup is complete and moved into the Core before the thread exists, which is what allows its
// fixed fields to be read without a lock afterwards.
std::shared_ptr<PocketTtsSession> PocketTtsSessionInternals::start(PocketTtsSessionSetup setup) {
    std::shared_ptr<PocketTtsSession> session(
        new PocketTtsSession(std::make_shared<PocketTtsSession::Core>(std::move(setup))));
    session->start();
    return session;
}

SeededRNG PocketTtsSessionInternals::rng(const PocketTtsSession& session) { return session.core_->currentRng(); }

PocketTtsSynthesizer::MimiState PocketTtsSessionInternals::mimiState(const PocketTtsSession& session) {
    std::lock_guard lock(session.core_->mutex);
    return session.core_->setup.mimiState;
}

std::int64_t PocketTtsSessionInternals::voiceCachePosition(const PocketTtsSession& session) {
    return session.core_->setup.voiceCachePosition;
}

bool PocketTtsSessionInternals::isCancelled(const PocketTtsSession& session) {
    return session.core_->stop.stop_requested();
}

std::int64_t PocketTtsSessionInternals::maxTokensPerChunk(const PocketTtsSession& session) {
    return session.core_->setup.maxTokensPerChunk;
}

// Null until the first stateful chunk, and for good on the plain path.
std::shared_ptr<PocketTtsStateEngine> PocketTtsSessionInternals::stateEngine(const PocketTtsSession& session) {
    std::lock_guard lock(session.core_->mutex);
    return session.core_->engine;
}

namespace PocketTtsSynthesizer {

// The voice is run through the conditioner here, on the caller's thread, so its errors are thrown
// from this call and not through the frame stream.
std::shared_ptr<PocketTtsSession> makeSession(const GenerationModels* models, const PocketTtsVoiceData& voiceData,
                                              float temperature, std::optional<std::uint64_t> seed,
                                              PocketTtsLanguage language) {
    if (!models) throw PocketTTSError::processingFailed("PocketTtsSynthesizer requires a model store context.");
    // Tested before the plain path's requirements, since a pack with state models does not need
    // the plain models.
    if (models->stateModels)
        return makeStateSession(models, voiceData, temperature, seed, language, PocketTtsConstants::maxTokensPerChunk);
    if (!models->constants) throw PocketTTSError::modelNotFound("PocketTTS constants not loaded");
    requireModels(*models);

    PocketTtsSessionSetup setup;
    // Assigns only the base part; the session's own fields keep their defaults until they are set
    // below.
    static_cast<GenerationSetup&>(setup) = plainSetup(*models, temperature, seed, language);
    // The voice is conditioned once; every chunk copies this cache.
    auto voiceCache = prefillVoice(voiceData, models->constants->bosBeforeVoice, *setup.condModel,
                                   *setup.condLayerKeys, *setup.condPrefillModel, setup.condPrefillLayerKeys,
                                   setup.useCondPrefill);
    // A cache without layers or with a position that is no number is refused here.
    const auto position = kvCachePosition(voiceCache);
    logger().info("Session voice prefill at position " + std::to_string(position));
    // The voice already fills `position` slots of the cache, so the chunk size is fitted to what
    // remains for text and frames.
    setup.maxTokensPerChunk = effectiveMaxTokensPerChunk(PocketTtsConstants::maxTokensPerChunk, position);
    setup.voiceCachePosition = position;
    setup.voiceKVSnapshot = std::move(voiceCache);
    return PocketTtsSessionInternals::start(std::move(setup));
}

// Runs no model: the voice's position is worked out from its data, and the voice itself is stored
// for the engine to condition at the first chunk.
std::shared_ptr<PocketTtsSession> makeStateSession(const GenerationModels* models, const PocketTtsVoiceData& voiceData,
                                                   float temperature, std::optional<std::uint64_t> seed,
                                                   PocketTtsLanguage language, std::int64_t maxTokensPerChunk) {
    if (!models) throw PocketTTSError::processingFailed("PocketTtsSynthesizer requires a model store context.");
    // Throws at the first empty value, so the order of the calls below decides which message a
    // caller sees when several parts are absent.
    const auto require = [](const auto& value, const char* message) {
        if (!value) throw PocketTTSError::processingFailed(message);
    };
    require(models->constants, "PocketTTS constants not loaded");
    require(models->stateModels, "PocketTTS state models not loaded");
    require(models->mimiDecoder, "PocketTTS mimi_decoder model not loaded");
    require(models->mimiKeys, "PocketTTS mimi_decoder keys not discovered");
    require(models->languageRoot, "PocketTTS repository not loaded");

    PocketTtsSessionSetup setup;
    static_cast<GenerationSetup&>(setup) = decoderSetup(*models, temperature, seed, language);
    setup.voiceCachePosition = voiceCachePosition(voiceData);
    setup.maxTokensPerChunk = effectiveMaxTokensPerChunk(maxTokensPerChunk, setup.voiceCachePosition);
    // Setting this is what sends the chunks of the session down the stateful path.
    setup.stateModels = models->stateModels;
    setup.stateVoiceData = voiceData;
    return PocketTtsSessionInternals::start(std::move(setup));
}

}  // namespace PocketTtsSynthesizer
}  // namespace DuzudAdeve
