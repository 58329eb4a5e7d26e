// The sliding window over the generated Parakeet v3 set through ONNX Runtime: generated speech fed in
// 20-ms blocks comes out token for token, at its frames, and as the offline transcription's text.
#include <gtest/gtest.h>

#include <cmath>

#include "DuzudAdeve/ASR/Streaming/SlidingWindowAsrManager.h"
#include "DuzudAdeve/ASR/Streaming/SlidingWindowAsrSession.h"
#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/src/ASR/Streaming/SlidingWindowAsrManagerInternals.h"
#include "DuzudAdeve/testing/GeneratedParakeetSet.h"
#include "DuzudAdeve/testing/GeneratedSpeech.h"

namespace {

using namespace DuzudAdeve;
using namespace DuzudAdeve::testing;

TEST(SlidingWindowAsrManager, FortySecondsOfSpeechStreamedInTwentyMillisecondBlocks) {
    GeneratedSpeech speech = generatedSpeech(40 * 1000 / 80);
    // The generated model reads fixed places of each 80-ms frame, so its windows must start on frame
    // boundaries: a 10.88-s chunk (136 frames) with the 2-s contexts (25 frames each), and a recording
    // of whole frames (the last window reaches back from the end), keep every window start on one. The
    // standard 11-s chunk starts every other window half a frame in, which only this model minds.
    speech.samples.resize(speech.samples.size() / 1280 * 1280);
    const AsrModels models = loadGeneratedSet(AsrModelVersion::v3);
    SlidingWindowAsrManager manager(SlidingWindowAsrConfig::custom(10.88, 0.85));
    manager.loadModels(models);
    const auto updates = manager.transcriptionUpdates();
    manager.startStreaming();
    for (std::size_t at = 0; at < speech.samples.size(); at += 320) {
        const auto block = std::span(speech.samples).subspan(at, std::min<std::size_t>(320, speech.samples.size() - at));
        manager.streamAudio(platform::PcmBlock::mono(block, 16000));
    }
    const std::string text = manager.finish();

    // Every spoken token once, in order, at its frame on the stream's timeline.
    const auto kept = SlidingWindowAsrManagerInternals::keptTokens(manager);
    ASSERT_EQ(kept.size(), speech.tokens.size());
    for (std::size_t k = 0; k < kept.size(); ++k) {
        SCOPED_TRACE("token " + std::to_string(k));
        EXPECT_EQ(kept[k].first, speech.tokens[k].id);
        EXPECT_LE(std::abs(kept[k].second - speech.tokens[k].frame), 1);
    }
    // Each window's update carries its tokens with timings on the same timeline.
    int windows = 0;
    std::size_t published = 0;
    updates->finish();  // everything published is buffered; end the stream to drain it
    while (const auto update = updates->next()) {
        ++windows;
        ASSERT_EQ(update->tokenIds.size(), update->tokenTimings.size());
        published += update->tokenIds.size();
        for (const auto& timing : update->tokenTimings) {
            const auto spoken = std::ranges::find_if(speech.tokens, [&](const SpokenToken& t) {
                return t.id == timing.tokenId && std::abs(std::lround(timing.startTime / 0.08) - (t.frame - 1)) <= 1;
            });
            EXPECT_NE(spoken, speech.tokens.end()) << timing.tokenId << " at " << timing.startTime;
        }
    }
    EXPECT_EQ(windows, 4);                           // three while streaming, the last one at the end
    EXPECT_GE(published, speech.tokens.size());      // a seam's withdrawn tokens come again

    AsrManager offline(ASRConfig::standard(), models);
    TdtDecoderState state(offline.decoderLayerCount());
    EXPECT_EQ(text, offline.transcribe(speech.samples, state).text);
    const auto confirmed = manager.confirmedTranscript(), pending = manager.volatileTranscript();
    EXPECT_EQ(confirmed.empty() ? pending : pending.empty() ? confirmed : confirmed + " " + pending, text);
}

// The same speech captured at the rates devices give, in their 20-ms blocks, gives the tokens, at
// their frames, of the capture handed over in one block: the stream keeps one resampler, so block edges
// leave no trace. (The generated model reads coded levels at fixed places of each frame, which a round
// trip through 48 kHz softens enough to lose a token; the comparison is therefore with the same capture
// whole.)
TEST(SlidingWindowAsrManager, DeviceRatesInTwentyMillisecondBlocksGiveTheTokensOfTheWholeCapture) {
    GeneratedSpeech speech = generatedSpeech(20 * 1000 / 80);
    speech.samples.resize(speech.samples.size() / 1280 * 1280);
    const AsrModels models = loadGeneratedSet(AsrModelVersion::v3);
    const auto run = [&](const std::vector<float>& samples, double rate, std::size_t block) {
        SlidingWindowAsrManager manager(SlidingWindowAsrConfig::custom(10.88, 0.85));
        manager.loadModels(models);
        manager.startStreaming();
        for (std::size_t at = 0; at < samples.size(); at += block) {
            const auto piece = std::span(samples).subspan(at, std::min(block, samples.size() - at));
            manager.streamAudio(platform::PcmBlock::mono(piece, rate));
        }
        const std::string text = manager.finish();
        return std::pair{text, SlidingWindowAsrManagerInternals::keptTokens(manager)};
    };
    for (const double rate : {48000.0, 44100.0}) {
        SCOPED_TRACE(rate);
        const auto captured = AudioConverter(rate, false).resample(speech.samples, 16000);
        const auto whole = run(captured, rate, captured.size());
        EXPECT_GT(whole.second.size(), speech.tokens.size() * 9 / 10);
        const auto blocks = run(captured, rate, static_cast<std::size_t>(rate / 50));
        EXPECT_EQ(blocks.first, whole.first);
        EXPECT_EQ(blocks.second, whole.second);
    }
}

// Two sources through the session over the v3 set fetched from a local hub: one download, one load.
TEST(SlidingWindowAsrSession, MicrophoneAndSystemOverOneModelDownload) {
    const std::filesystem::path generated = std::filesystem::path(PARAKEET_TEST_MODELS) / "parakeet-tdt-0.6b-v3";
    LocalHub hub;
    ModelRegistry::setBaseURL(hub.baseURL());
    const std::string repository = "VirelInference/parakeet-tdt-0.6b-v3-coreml";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(generated))
        if (entry.is_regular_file())
            hub.addFile(repository, std::filesystem::relative(entry.path(), generated).string(), readFile(entry.path()));
    ScratchFolder scratch("session-hub");
    ScopedEnv data("XDG_DATA_HOME", scratch.path().c_str());

    GeneratedSpeech speech = generatedSpeech(12 * 1000 / 80);
    SlidingWindowAsrSession session;
    const auto microphone = session.createStream(AudioSource::microphone);
    const auto system = session.createStream(AudioSource::system);
    EXPECT_EQ(hub.fileRequests("Encoder.mlmodelc/model.onnx").size(), 1u);
    for (std::size_t at = 0; at < speech.samples.size(); at += 320) {
        const auto block = std::span(speech.samples).subspan(at, std::min<std::size_t>(320, speech.samples.size() - at));
        microphone->streamAudio(platform::PcmBlock::mono(block, 16000));
        system->streamAudio(platform::PcmBlock::mono(block, 16000));
    }
    const auto heard = microphone->finish();
    EXPECT_FALSE(heard.empty());
    EXPECT_EQ(system->finish(), heard);
    session.cleanup();
}

}  // namespace
