#pragma once
// How a session is put together, and what the family's tests read of it.
#include <cstdint>
#include <memory>
#include <optional>

#include "DuzudAdeve/TTS/PocketTTS/PocketTtsSession.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsFrameGenerator.h"

namespace DuzudAdeve {

// A session's fields as its factory sets them: the run's models, keys, settings, Mimi state and generator,
// and the plain path's voice-filled cache or, instead, the stateful path's models and voice.
struct PocketTtsSessionSetup : PocketTtsSynthesizer::GenerationSetup {
    std::optional<PocketTtsSynthesizer::KVCacheState> voiceKVSnapshot;
    std::int64_t maxTokensPerChunk = 1;
    std::int64_t voiceCachePosition = 0;
    std::optional<PocketTtsStateModels> stateModels;
    std::optional<PocketTtsVoiceData> stateVoiceData;
};

struct PocketTtsSessionInternals {
    // A running session: its generation thread waits for text.
    static std::shared_ptr<PocketTtsSession> start(PocketTtsSessionSetup setup);
    // The generator and the Mimi state as stored after the last completed draw and decoding.
    static SeededRNG rng(const PocketTtsSession& session);
    static PocketTtsSynthesizer::MimiState mimiState(const PocketTtsSession& session);
    static std::int64_t voiceCachePosition(const PocketTtsSession& session);
    // Whether cancel(), or a reader that dropped the stream, asked the generation to stop.
    static bool isCancelled(const PocketTtsSession& session);
    static std::int64_t maxTokensPerChunk(const PocketTtsSession& session);
    // The stateful path's engine, once its first chunk made it.
    static std::shared_ptr<PocketTtsStateEngine> stateEngine(const PocketTtsSession& session);
};

namespace PocketTtsSynthesizer {

// A started session on the plain path: the voice conditioned once (its snapshot, or bos_before_voice
// and its prompt through the conditioner), every chunk starting from a copy of that cache. Fails with
// the context text when `models` is null, with modelNotFound naming what is not loaded, and with the
// errors of the prefill and the chunk budget.
std::shared_ptr<PocketTtsSession> makeSession(const GenerationModels* models, const PocketTtsVoiceData& voiceData,
                                              float temperature, std::optional<std::uint64_t> seed,
                                              PocketTtsLanguage language);
// A started session on the stateful path; the voice is conditioned by its engine at the first chunk.
// Fails with the context text, then with the first of the constants, state models, Mimi decoder, its keys
// and the language root that is not loaded, then with the chunk budget's error.
std::shared_ptr<PocketTtsSession> makeStateSession(const GenerationModels* models, const PocketTtsVoiceData& voiceData,
                                                   float temperature, std::optional<std::uint64_t> seed,
                                                   PocketTtsLanguage language, std::int64_t maxTokensPerChunk);

}  // namespace PocketTtsSynthesizer
}  // namespace DuzudAdeve
