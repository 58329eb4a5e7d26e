// The engine end to end: the generated repository through the local hub and ONNX Runtime. The models
// speak their conditioning (each frame's samples carry the token it was made for), so a wrong cache, chunk,
// position or noise shows in the audio.
#include <gtest/gtest.h>

#include <cmath>

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTTSError.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsManager.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsManagerInternals.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsResourceDownloader.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/tests/PocketTTS/PocketTtsTestSupport.h"

using namespace DuzudAdeve;
namespace fs = std::filesystem;

namespace {

const std::string remote = "VirelInference/pocket-tts-coreml";

class PocketTtsManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ModelRegistry::setBaseURL(hub.baseURL());
        const auto folder = pockettts_testing::modelsDir() / "pocket-tts-coreml";
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file())
                hub.addFileFromDisk(remote, fs::relative(entry.path(), folder).string(), entry.path());
        }
    }
    fs::path cacheRoot() const { return scratch.path() / "cache"; }
    fs::path languageRoot() const { return cacheRoot() / "Models" / "pocket-tts" / "v2.1" / "english"; }

    DuzudAdeve::testing::LocalHub hub;
    DuzudAdeve::testing::ScratchFolder scratch{"pocket-hub"};
};

// The token of every frame: its samples are the token id / 1000 at temperature 0.
std::vector<int> tokensOf(const std::vector<float>& samples) {
    std::vector<int> tokens;
    for (std::size_t at = 0; at + 1920 <= samples.size(); at += 1920) {
        tokens.push_back(static_cast<int>(std::lround(samples[at] * 1000.0f)));
        EXPECT_EQ(samples[at + 1919], samples[at]);
    }
    return tokens;
}

// What the models must say for a text: per chunk every token once, then the tail on its last token.
std::vector<int> expectedTokens(const std::string& text, std::int64_t maxTokens) {
    const auto& tokenizer = pockettts_testing::tokenizer();
    const auto budget = PocketTtsSynthesizer::effectiveMaxTokensPerChunk(maxTokens, 10);
    std::vector<int> expected;
    for (const auto& chunk : PocketTtsSynthesizer::chunkTextWithMetadata(
             text, tokenizer, budget, std::min<std::int64_t>(budget, 50), 10, PocketTtsLanguage::english)) {
        const auto normalized = PocketTtsSynthesizer::normalizeText(chunk.text, chunk.isMidSentence,
                                                                    PocketTtsLanguage::english);
        const auto ids = tokenizer.encode(normalized.text);
        expected.insert(expected.end(), ids.begin(), ids.end());
        expected.insert(expected.end(), static_cast<std::size_t>(normalized.framesAfterEos + 2), ids.back());
    }
    return expected;
}

}  // namespace

TEST_F(PocketTtsManagerTest, DownloadsThePackAndSpeaksItsTokensInOrder) {
    PocketTtsManager manager("alba", PocketTtsLanguage::english, cacheRoot());
    EXPECT_FALSE(manager.isAvailable());
    try {
        manager.synthesize("Hello.");
        ADD_FAILURE();
    } catch (const PocketTTSError& error) {
        EXPECT_STREQ(error.what(), "Model PocketTTS model not initialized not found");
    }
    manager.initialize();
    EXPECT_TRUE(manager.isAvailable());
    // Only the fp16 gpu files: no leftovers, no other variant.
    for (const auto* leftover : {".DS_Store", "verify.wav", "old.mlpackage", "constants", "flowlm_stepv2.mlmodelc",
                                 "cond_prefill_ane.mlmodelc", "flowlm_step_ane.mlmodelc"})
        EXPECT_FALSE(fs::exists(languageRoot() / leftover)) << leftover;
    EXPECT_TRUE(fs::exists(languageRoot() / "flowlm_step.mlmodelc" / "model.onnx"));

    const std::string text = "The first one. And a second.";
    PocketTtsRequestOptions options;
    options.temperature = 0.0f;
    options.maxTokensPerChunk = 12;  // one sentence a chunk
    const auto result = manager.synthesizeDetailed(text, options);
    const auto expected = expectedTokens(text, 12);
    EXPECT_EQ(tokensOf(result.samples), expected);
    EXPECT_EQ(result.frameCount, static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(result.samples.size(), expected.size() * 1920);

    // The stream carries the same frames, chunk by chunk.
    auto stream = manager.synthesizeStreaming(text, options);
    std::vector<float> streamed;
    std::int64_t lastChunk = 0;
    while (auto frame = stream.next()) {
        EXPECT_GE(frame->chunkIndex, lastChunk);
        lastChunk = frame->chunkIndex;
        streamed.insert(streamed.end(), frame->samples.begin(), frame->samples.end());
    }
    EXPECT_GE(lastChunk, 1);
    EXPECT_EQ(streamed, result.samples);

    // A seed gives the same noise; none gives a new one each time.
    options.temperature = 0.7f;
    options.seed = 7;
    EXPECT_EQ(manager.synthesizeDetailed("Hi.", options).samples, manager.synthesizeDetailed("Hi.", options).samples);
    options.seed.reset();
    EXPECT_NE(manager.synthesizeDetailed("Hi.", options).samples, manager.synthesizeDetailed("Hi.", options).samples);
}

TEST_F(PocketTtsManagerTest, FilesStatesAndTheCache) {
    PocketTtsManager manager("alba", PocketTtsLanguage::english, cacheRoot());
    const auto output = scratch.path() / "out.wav";
    DuzudAdeve::testing::writeFile(output, "the user's old file");
    // Not initialised: the old file stays (it is replaced only by a finished synthesis).
    EXPECT_THROW(manager.synthesizeToFile("Hello there.", output), PocketTTSError);
    EXPECT_EQ(DuzudAdeve::testing::readFile(output), "the user's old file");

    manager.initialize();
    manager.initialize();
    manager.synthesizeToFile("Hello there.", output);
    EXPECT_EQ(DuzudAdeve::testing::probeAudio(output).substr(0, 18), "pcm_s16le,24000,1,");
    // An unknown voice fails and the file stays as it was.
    const auto before = DuzudAdeve::testing::readFile(output);
    PocketTtsRequestOptions nobody;
    nobody.voice = "nobody";
    EXPECT_ANY_THROW(manager.synthesizeToFile("Hello there.", output, nobody));
    EXPECT_EQ(DuzudAdeve::testing::readFile(output), before);

    manager.cleanup();
    EXPECT_FALSE(manager.isAvailable());
    EXPECT_THROW(manager.synthesize("Hello."), PocketTTSError);
    const auto requests = hub.fileRequests("v2.1/english/cond_prefill.mlmodelc/model.onnx").size();
    EXPECT_GT(requests, 0u);
    manager.initialize();
    EXPECT_NO_THROW(manager.synthesize("Hello."));

    // A second manager on the same cache loads without fetching the pack again; a missing
    // bos_before_voice.bin alone is fetched.
    fs::remove(languageRoot() / "constants_bin" / "bos_before_voice.bin");
    PocketTtsManager again("alba", PocketTtsLanguage::english, cacheRoot());
    again.initialize();
    EXPECT_EQ(hub.fileRequests("v2.1/english/cond_prefill.mlmodelc/model.onnx").size(),
              requests);
    EXPECT_TRUE(fs::exists(languageRoot() / "constants_bin" / "bos_before_voice.bin"));
    EXPECT_NO_THROW(again.synthesize("Hello."));
}

TEST_F(PocketTtsManagerTest, TheNeuralEnginePlacementSpeaksThroughSplitCaches) {
    PocketTtsManager manager("alba", PocketTtsLanguage::english, cacheRoot(), PocketTtsPrecision::int8,
                             PocketTtsModelPlacement::ane);
    manager.initialize();
    for (const auto* bundle : {"cond_prefill_ane.mlmodelc", "flowlm_step_ane.mlmodelc", "flow_decoder_fused.mlmodelc",
                               "mimi_decoder.mlmodelc"})
        EXPECT_TRUE(fs::exists(languageRoot() / bundle)) << bundle;
    for (const auto* unused : {"cond_prefill.mlmodelc", "flowlm_step.mlmodelc", "flowlm_stepv2.mlmodelc"})
        EXPECT_FALSE(fs::exists(languageRoot() / unused)) << unused;
    const auto keys = PocketTtsManagerInternals::store(manager)->flowLMStepLayerKeys();
    EXPECT_EQ(keys.vCacheKeys->back(), "new_v_cache5");
    PocketTtsRequestOptions options;
    options.temperature = 0.0f;
    const std::string text = "Hello there.";
    EXPECT_EQ(tokensOf(manager.synthesizeDetailed(text, options).samples), expectedTokens(text, 512));
}

// The downloader against a hub that misbehaves: a pack file cut half way is fetched whole, a back-filled
// side file the hub answers with 404 leaves a working pack (and a warning), the stateful placement fails
// only after the download, and English never asks for the projection files it has no use for.
TEST_F(PocketTtsManagerTest, DownloaderFaults) {
    namespace Downloader = PocketTtsResourceDownloader;
    const std::string pack = "v2.1/english/";
    // Served where a 24-layer pack's clone looks for it: an English download must never ask.
    hub.addFile(remote, "encoder_recover_pinv.bin", std::string(131'072, 'p'));
    const auto requested = [&](const std::string& path) { return hub.fileRequests(path).size(); };

    hub.inject(pack + "mimi_decoder.mlmodelc/model.onnx", DuzudAdeve::testing::LocalHub::Fault::cutHalfway);
    // The stateful placement's bundle is not on the hub: the pack is downloaded, then the load is refused.
    try {
        Downloader::ensureModels(PocketTtsLanguage::english, cacheRoot(), PocketTtsPrecision::fp16,
                                 PocketTtsModelPlacement::aneState);
        ADD_FAILURE() << "the stateful placement loaded without its bundle";
    } catch (const PocketTTSError& error) {
        EXPECT_EQ(error.kind(), PocketTTSError::Kind::modelNotFound);
        EXPECT_NE(error.text().find("pocket_state.mlmodelc"), std::string::npos) << error.text();
    }
    const auto source = pockettts_testing::modelsDir() / "pocket-tts-coreml" / pack / "mimi_decoder.mlmodelc/model.onnx";
    EXPECT_EQ(DuzudAdeve::testing::readFile(languageRoot() / "mimi_decoder.mlmodelc/model.onnx"),
              DuzudAdeve::testing::readFile(source));
    EXPECT_GE(requested(pack + "mimi_decoder.mlmodelc/model.onnx"), 2u);
    EXPECT_TRUE(fs::exists(languageRoot() / "constants_bin" / "text_embed_table.bin"));

    // The gpu placement completes the cached pack; then the back-fill of a lost side file meets a 404.
    EXPECT_EQ(Downloader::ensureModels(PocketTtsLanguage::english, cacheRoot(), PocketTtsPrecision::fp16,
                                       PocketTtsModelPlacement::gpu),
              languageRoot());
    fs::remove(languageRoot() / "constants_bin" / "bos_before_voice.bin");
    hub.inject(pack + "constants_bin/bos_before_voice.bin", DuzudAdeve::testing::LocalHub::Fault::notFound);
    EXPECT_EQ(Downloader::ensureModels(PocketTtsLanguage::english, cacheRoot(), PocketTtsPrecision::fp16,
                                       PocketTtsModelPlacement::gpu),
              languageRoot());
    EXPECT_FALSE(fs::exists(languageRoot() / "constants_bin" / "bos_before_voice.bin"));
    EXPECT_EQ(requested(pack + "constants_bin/bos_before_voice.bin"), 2u);
    // Shipped voices do not need it: the pack still speaks.
    PocketTtsManager manager("alba", PocketTtsLanguage::english, cacheRoot());
    manager.initialize();
    EXPECT_NO_THROW(manager.synthesize("Hi."));

    EXPECT_EQ(requested("encoder_recover_pinv.bin"), 0u);
    EXPECT_FALSE(fs::exists(languageRoot() / ".." / ".." / "encoder_recover_pinv.bin"));
}

// Cloning through the hub and ONNX Runtime: the shared encoder, fetched and loaded once, turns an
// espeak-ng recording into one conditioning row per 1920 samples (the frame's mean and energy), and
// a voice saved and loaded again speaks exactly as the voice itself.
TEST_F(PocketTtsManagerTest, ClonesAVoiceFromARecording) {
    PocketTtsManager manager("alba", PocketTtsLanguage::english, cacheRoot());
    const auto prompts = pockettts_testing::modelsDir() / "prompts";
    const auto voice = manager.cloneVoice(prompts / "prompt.wav");
    EXPECT_FALSE(manager.isVoiceCloningAvailable());  // the pack was never located
    const auto encoderFile = std::string("mimi_encoderv2.mlmodelc/model.onnx");
    EXPECT_EQ(hub.fileRequests(encoderFile).size(), 1u);
    const auto again = manager.cloneVoice(prompts / "prompt.wav");
    EXPECT_EQ(hub.fileRequests(encoderFile).size(), 1u);
    EXPECT_EQ(again.audioPrompt, voice.audioPrompt);

    // The frames cover the recording (about 2.3 s at 24 kHz) and each holds its slice's energy.
    const auto samples = DuzudAdeve::AudioConverter(platform::PcmFormat::monoFloat(24000), false)
                             .resampleAudioFile(prompts / "prompt.wav");
    const auto frames = static_cast<std::int64_t>((samples.size() + 1919) / 1920);
    EXPECT_EQ(voice.promptLength, frames);
    ASSERT_EQ(voice.audioPrompt.size(), static_cast<std::size_t>(frames * 1024));
    double energy = 0;
    for (std::size_t i = 1920 * 10; i < 1920 * 11; ++i) energy += samples[i] * samples[i];
    EXPECT_NEAR(voice.audioPrompt[10 * 1024 + 1], energy / 1920, 1e-6);
    EXPECT_GT(voice.audioPrompt[10 * 1024 + 1], 0.0f);

    // The same recording as a 44.1 kHz stereo FLAC clones to the same voice within the resampling.
    const auto fromFlac = manager.cloneVoice(prompts / "prompt.flac");
    ASSERT_EQ(fromFlac.promptLength, voice.promptLength);
    for (std::size_t i = 0; i < voice.audioPrompt.size(); i += 1024) {
        EXPECT_NEAR(fromFlac.audioPrompt[i], voice.audioPrompt[i], 2e-3) << i;
        EXPECT_NEAR(fromFlac.audioPrompt[i + 1], voice.audioPrompt[i + 1], 2e-3) << i;
    }

    // Saved, loaded and spoken: the same frames for the same seed.
    const auto file = scratch.path() / "me.voice";
    EXPECT_EQ(manager.cloneVoiceToFile(prompts / "prompt.wav", file).audioPrompt, voice.audioPrompt);
    const auto loaded = manager.loadClonedVoice(file);
    EXPECT_EQ(loaded.audioPrompt, voice.audioPrompt);
    PocketTtsRequestOptions options;
    options.seed = 3;
    EXPECT_THROW(manager.synthesize("Hello there.", loaded, options), PocketTTSError);
    manager.initialize();
    EXPECT_TRUE(manager.isVoiceCloningAvailable());
    const auto spoken = manager.synthesize("Hello there.", voice, options);
    EXPECT_EQ(manager.synthesize("Hello there.", loaded, options), spoken);
    options.temperature = 0.0f;
    std::vector<float> streamed;
    auto stream = manager.synthesizeStreaming("Hello there.", loaded, options);
    while (auto frame = stream.next()) streamed.insert(streamed.end(), frame->samples.begin(), frame->samples.end());
    EXPECT_EQ(tokensOf(streamed), tokensOf(manager.synthesizeDetailed("Hello there.", options).samples));

    // A voice file that cannot be written fails the call after the cloning, and returns nothing.
    DuzudAdeve::testing::writeFile(scratch.path() / "plain", "a file, not a folder");
    EXPECT_ANY_THROW(manager.cloneVoiceToFile(prompts / "prompt.wav", scratch.path() / "plain" / "me.voice"));
}
