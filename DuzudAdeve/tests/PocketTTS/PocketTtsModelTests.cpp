// The engine end to end: the generated repository through the local hub and ONNX Runtime. The models
// speak their conditioning (each frame's samples carry the token it was made for), so a wrong cache, chunk,
// position or noise shows in the audio.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <set>
#include <thread>

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/ModelHub/DownloadError.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/ModelHub/RetryPolicy.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTTSError.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsManager.h"
#include "DuzudAdeve/TTS/Synthesizer.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsManagerInternals.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsModelStore.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsResourceDownloader.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsSessionInternals.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsStateEngine.h"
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

// What the models must say for a text: per chunk every token once, then the tail on its last token; the
// German packs speak their ids from 1000 (6 layers) and 2000 (24 layers).
std::vector<int> expectedTokens(const std::string& text, std::int64_t maxTokens,
                                PocketTtsLanguage language = PocketTtsLanguage::english) {
    const int offset = language == PocketTtsLanguage::german ? 1000 : language == PocketTtsLanguage::german24L ? 2000 : 0;
    const auto& tokenizer = pockettts_testing::tokenizer();
    const std::int64_t voiceLength = language == PocketTtsLanguage::german24L ? 1 : 10;
    const auto budget = PocketTtsSynthesizer::effectiveMaxTokensPerChunk(maxTokens, voiceLength);
    std::vector<int> expected;
    for (const auto& chunk : PocketTtsSynthesizer::chunkTextWithMetadata(
             text, tokenizer, budget, std::min<std::int64_t>(budget, 50), voiceLength, language)) {
        const auto normalized = PocketTtsSynthesizer::normalizeText(chunk.text, chunk.isMidSentence, language);
        const auto ids = tokenizer.encode(normalized.text);
        for (const auto id : ids) expected.push_back(id + offset);
        expected.insert(expected.end(), static_cast<std::size_t>(normalized.framesAfterEos + 2), ids.back() + offset);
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
// side file the hub answers with 404 leaves a pack that speaks its own voices (and a warning) and refuses
// cloned ones, the stateful placement fails only after the download, and English never asks for the
// projection files it has no use for.
TEST_F(PocketTtsManagerTest, DownloaderFaults) {
    namespace Downloader = PocketTtsResourceDownloader;
    const std::string pack = "v2.1/english/";
    // Served where a 24-layer pack's clone looks for it: an English download must never ask.
    hub.addFile(remote, "encoder_recover_pinv.bin", std::string(131'072, 'p'));
    const auto requested = [&](const std::string& path) { return hub.fileRequests(path).size(); };

    // The 6-layer German pack has no stateful bundle: the pack is downloaded (a file cut half way arrives
    // whole), then the load is refused.
    const std::string german = "v2.1/german/";
    const auto germanRoot = cacheRoot() / "Models" / "pocket-tts" / "v2.1" / "german";
    hub.inject(german + "mimi_decoder.mlmodelc/model.onnx", DuzudAdeve::testing::LocalHub::Fault::cutHalfway);
    try {
        Downloader::ensureModels(PocketTtsLanguage::german, cacheRoot(), PocketTtsPrecision::fp16,
                                 PocketTtsModelPlacement::aneState);
        ADD_FAILURE() << "the stateful placement loaded without its bundle";
    } catch (const PocketTTSError& error) {
        EXPECT_EQ(error.kind(), PocketTTSError::Kind::modelNotFound);
        EXPECT_NE(error.text().find("pocket_state.mlmodelc"), std::string::npos) << error.text();
    }
    const auto source =
        pockettts_testing::modelsDir() / "pocket-tts-coreml" / german / "mimi_decoder.mlmodelc/model.onnx";
    EXPECT_EQ(DuzudAdeve::testing::readFile(germanRoot / "mimi_decoder.mlmodelc/model.onnx"),
              DuzudAdeve::testing::readFile(source));
    EXPECT_GE(requested(german + "mimi_decoder.mlmodelc/model.onnx"), 2u);
    EXPECT_TRUE(fs::exists(germanRoot / "constants_bin" / "text_embed_table.bin"));

    // English on the gpu placement; then the back-fill of a lost side file meets a 404.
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
    // Shipped voices do not need it: the pack still speaks (the manager's own back-fill meets a 404 too).
    hub.inject(pack + "constants_bin/bos_before_voice.bin", DuzudAdeve::testing::LocalHub::Fault::notFound);
    PocketTtsManager manager("alba", PocketTtsLanguage::english, cacheRoot());
    manager.initialize();
    ASSERT_FALSE(fs::exists(languageRoot() / "constants_bin" / "bos_before_voice.bin"));
    EXPECT_NO_THROW(manager.synthesize("Hi."));

    EXPECT_EQ(requested("encoder_recover_pinv.bin"), 0u);
    EXPECT_FALSE(fs::exists(languageRoot() / ".." / ".." / "encoder_recover_pinv.bin"));
    // A cloned voice does: it is refused with the way to get the file.
    PocketTtsRequestOptions cloned;
    cloned.voiceData = manager.cloneVoice(pockettts_testing::modelsDir() / "prompts" / "prompt.wav");
    EXPECT_EQ(pockettts_testing::processingFailure([&] { manager.synthesize("Hi.", cloned); }),
              "PocketTTS v1 cloned-voice prefill requires bos_before_voice constant. Re-download the language pack "
              "to get constants_bin/bos_before_voice.bin (added in the DuzudAdeve #592 fix).");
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
    PocketTtsRequestOptions cloned, fromFile;
    cloned.seed = fromFile.seed = 3;
    cloned.voiceData = voice;
    fromFile.voiceData = loaded;
    EXPECT_THROW(manager.synthesize("Hello there.", fromFile), PocketTTSError);
    manager.initialize();
    EXPECT_TRUE(manager.isVoiceCloningAvailable());
    const auto spoken = manager.synthesize("Hello there.", cloned);
    EXPECT_EQ(manager.synthesize("Hello there.", fromFile), spoken);
    fromFile.temperature = 0.0f;
    std::vector<float> streamed;
    auto stream = manager.synthesizeStreaming("Hello there.", fromFile);
    while (auto frame = stream.next()) streamed.insert(streamed.end(), frame->samples.begin(), frame->samples.end());
    PocketTtsRequestOptions preset;
    preset.temperature = 0.0f;
    EXPECT_EQ(tokensOf(streamed), tokensOf(manager.synthesizeDetailed("Hello there.", preset).samples));

    // A voice file that cannot be written fails the call after the cloning, and returns nothing.
    DuzudAdeve::testing::writeFile(scratch.path() / "plain", "a file, not a folder");
    EXPECT_ANY_THROW(manager.cloneVoiceToFile(prompts / "prompt.wav", scratch.path() / "plain" / "me.voice"));
}

// The front door speaks a voice file this engine wrote, and a recording it clones, as the manager speaks
// that voice (the generated set's frames do not depend on the voice, so a file that is no voice shows
// that the door reads it: it is refused, where it was dropped for the default voice).
TEST_F(PocketTtsManagerTest, TheDoorSpeaksAClonedVoiceFromItsFileOrItsRecording) {
    const auto prompts = pockettts_testing::modelsDir() / "prompts";
    PocketTtsManager manager("alba", PocketTtsLanguage::english, cacheRoot());
    manager.initialize();
    const auto file = scratch.path() / "me.voice";
    PocketTtsRequestOptions cloned;
    cloned.seed = 3;
    cloned.voiceData = manager.cloneVoiceToFile(prompts / "prompt.wav", file);
    const auto expected = manager.synthesizeDetailed("Hello there.", cloned).samples;

    auto door = makeSynthesizer({TtsBackend::pocketTts, "", cacheRoot(), {}});
    door->initialize();
    SynthesisRequest request{"Hello there."};
    request.seed = 3;
    request.voiceFile = file;
    EXPECT_EQ(door->speak(request).samples, expected);
    DuzudAdeve::testing::writeFile(scratch.path() / "short.voice", "12345");
    for (const auto& notAVoice : {scratch.path() / "absent.voice", scratch.path() / "short.voice"}) {
        request.voiceFile = notAVoice;
        EXPECT_ANY_THROW(door->speak(request)) << notAVoice;
    }
    request.voiceFile.reset();
    request.referenceAudio = prompts / "prompt.wav";
    EXPECT_EQ(door->speak(request).samples, expected);
    request.referenceAudio = scratch.path() / "short.voice";
    EXPECT_ANY_THROW(door->speak(request));
}

// Sessions through the manager and ONNX Runtime: texts fed from another thread come out in order, each
// with its utterance index and the tokens it was conditioned on; a session keeps the voice it was made with
// and outlives cleanup(); one seed gives one generator state.
TEST_F(PocketTtsManagerTest, SessionsSpeakTextsFedFromAnotherThread) {
    PocketTtsManager manager("alba", PocketTtsLanguage::english, cacheRoot());
    try {
        manager.makeSession();
        ADD_FAILURE();
    } catch (const PocketTTSError& error) {
        EXPECT_EQ(error.text(), "PocketTTS model not initialized");
    }
    manager.initialize();
    PocketTtsSessionOptions options;
    options.temperature = 0.0f;
    auto session = manager.makeSession(options);
    manager.setDefaultVoice("nobody");
    EXPECT_ANY_THROW(manager.makeSession(options));
    manager.cleanup();

    const std::vector<std::string> texts{"The first one.", "And a second, a little longer than the first.", "Hi."};
    auto frames = session->frames();
    std::jthread feeder([&] {
        for (const auto& text : texts) session->enqueue(text);
        session->finish();
    });
    std::vector<std::vector<float>> spoken(texts.size());
    while (auto frame = frames.next()) {
        const auto utterance = static_cast<std::size_t>(frame->utteranceIndex.value_or(-1));
        ASSERT_LT(utterance, texts.size());
        spoken[utterance].insert(spoken[utterance].end(), frame->samples.begin(), frame->samples.end());
    }
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(tokensOf(spoken[i]), expectedTokens(texts[i], 512)) << i;

    manager.initialize();
    options.voice = "alba";
    options.seed = 4;
    EXPECT_EQ(PocketTtsSessionInternals::rng(*manager.makeSession(options)).state(),
              PocketTtsSessionInternals::rng(*manager.makeSession(options)).state());
}

// The stateful placement through the hub and ONNX Runtime: a session on it, fed three texts from another
// thread, speaks each text's tokens in order with its utterance index, as a session on the gpu placement
// does; one-shot synthesis on it goes through a session too.
TEST_F(PocketTtsManagerTest, TheStatefulPlacementSpeaksAsTheGpuPlacement) {
    const std::vector<std::string> texts{"The first one.", "And a second, a little longer than the first.", "Hi."};
    const auto speak = [&](PocketTtsModelPlacement placement) {
        PocketTtsManager manager("alba", PocketTtsLanguage::english, cacheRoot(), PocketTtsPrecision::fp16, placement);
        manager.initialize();
        PocketTtsSessionOptions options;
        options.temperature = 0.0f;
        auto session = manager.makeSession(options);
        auto frames = session->frames();
        std::jthread feeder([&] {
            for (const auto& text : texts) session->enqueue(text);
            session->finish();
        });
        std::vector<std::vector<int>> spoken(texts.size());
        while (auto frame = frames.next()) {
            const auto utterance = static_cast<std::size_t>(frame->utteranceIndex.value_or(-1));
            EXPECT_LT(utterance, texts.size());
            if (utterance >= texts.size()) break;
            const auto tokens = tokensOf(frame->samples);
            spoken[utterance].insert(spoken[utterance].end(), tokens.begin(), tokens.end());
        }
        PocketTtsRequestOptions request;
        request.temperature = 0.0f;
        EXPECT_EQ(tokensOf(manager.synthesizeDetailed(texts[1], request).samples), expectedTokens(texts[1], 512));
        return spoken;
    };
    const auto stateful = speak(PocketTtsModelPlacement::aneState);
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(stateful[i], expectedTokens(texts[i], 512)) << i;
    EXPECT_EQ(speak(PocketTtsModelPlacement::gpu), stateful);
    EXPECT_EQ(hub.fileRequests("v2.1/english/pocket_state.mlmodelc/generate.onnx").size(), 1u);
}

// The generated stateful bundle through ONNX Runtime: both functions update the one state in place (the
// buffers stay where they were and show the rows written); a bundle without "new_position" advances by
// the rows given; a function declaring other state pairs refuses the state, naming the pair.
TEST_F(PocketTtsManagerTest, TheStateEngineUpdatesItsBuffersInPlace) {
    const auto bundle = pockettts_testing::modelsDir() / "pocket-tts-coreml" / "v2.1" / "english" / "pocket_state.mlmodelc";
    const auto load = [](const fs::path& folder, const std::string& function) {
        platform::ModelConfiguration configuration;
        configuration.functionName = function;
        return std::shared_ptr<const platform::NeuralModel>(platform::loadModel(folder, configuration));
    };
    PocketTtsStateEngine engine({load(bundle, "prefill"), load(bundle, "generate")}, 6);
    const auto keys = engine.modelState().buffer("k_cache5");
    const void* address = keys.data();
    engine.setPosition(4);
    std::vector<float> rows(3 * 1024);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<float>(i % 1024) / 4.0f;
    rows[0] = 1.0f;
    engine.prefill(rows, 3);
    EXPECT_EQ(engine.position(), 7.0f);
    const auto* half = keys.dataPointer<std::uint16_t>();
    EXPECT_EQ(platform::halfToFloat(half[4 * 1024]), 1.0f);
    EXPECT_EQ(platform::halfToFloat(half[6 * 1024 + 100]), 25.0f);
    EXPECT_EQ(platform::halfToFloat(half[7 * 1024]), 0.0f);  // past the rows given: untouched
    const auto [latent, eos] = engine.generateFrame(std::vector<float>(32), std::vector<float>(32, 0.5f));
    EXPECT_EQ(latent[0], 1.5f);  // the one text row plus the noise
    EXPECT_EQ(eos, 0.0f);        // its frames are done
    EXPECT_EQ(platform::halfToFloat(half[7 * 1024 + 5]), 3.0f);  // generate marked its position
    EXPECT_EQ(engine.position(), 8.0f);
    EXPECT_EQ(engine.modelState().buffer("k_cache5").data(), address);
    EXPECT_EQ(engine.modelState().buffer("v_cache0").dataPointer<std::uint16_t>()[7 * 1024], platform::floatToHalf(3.0f));

    const auto plain = pockettts_testing::modelsDir() / "pocket_state_plain.mlmodelc";
    PocketTtsStateEngine counted({load(plain, "prefill"), load(plain, "generate")}, 6);
    counted.setPosition(37);
    counted.prefill(std::vector<float>(10 * 1024, 0.25f), 10);
    EXPECT_EQ(counted.position(), 47.0f);
    const auto other = load(plain, "other");
    auto generateState = load(plain, "generate")->makeState();
    platform::FeatureMap inputs{{"sequence", platform::MultiArray({1, 1, 32}, platform::ArrayDataType::float32)},
                                {"latent_init", platform::MultiArray({1, 32}, platform::ArrayDataType::float32)},
                                {"position", platform::MultiArray::of<float>({1}, {0.0f})}};
    try {
        other->prediction(platform::DictionaryFeatureProvider(inputs), generateState);
        ADD_FAILURE() << "a state with other pairs was accepted";
    } catch (const platform::NeuralError& error) {
        EXPECT_NE(std::string(error.what()).find("'k_cache2'"), std::string::npos) << error.what();
    }
}

// What a download leaves in the language root for every placement and precision: the filter keeps out
// the other placement's bundles, the unused flow-LM variant, the leftovers and the pack's own encoder; a
// 24-layer pack brings its projection weights and fetches the reprojection table at the repository root.
TEST_F(PocketTtsManagerTest, EachPlacementAndPrecisionDownloadsItsOwnBundles) {
    const auto fp16 = PocketTtsPrecision::fp16, int8 = PocketTtsPrecision::int8;
    const auto gpu = PocketTtsModelPlacement::gpu, ane = PocketTtsModelPlacement::ane;
    struct Case {
        PocketTtsLanguage language;
        PocketTtsPrecision precision;
        PocketTtsModelPlacement placement;
        std::set<std::string> entries;
    };
    const std::string common[] = {"flow_decoder_fused.mlmodelc", "mimi_decoder.mlmodelc", "constants_bin"};
    const auto with = [&](std::initializer_list<std::string> own) {
        std::set<std::string> entries(std::begin(common), std::end(common));
        entries.insert(own.begin(), own.end());
        return entries;
    };
    const std::vector<Case> cases{
        {PocketTtsLanguage::english, fp16, gpu, with({"cond_prefill.mlmodelc", "flowlm_step.mlmodelc"})},
        {PocketTtsLanguage::english, int8, gpu, with({"cond_prefill.mlmodelc", "flowlm_stepv2.mlmodelc"})},
        {PocketTtsLanguage::english, fp16, ane, with({"cond_prefill_ane.mlmodelc", "flowlm_step_ane.mlmodelc"})},
        {PocketTtsLanguage::english, int8, ane, with({"cond_prefill_ane.mlmodelc", "flowlm_step_ane.mlmodelc"})},
        {PocketTtsLanguage::german24L, int8, gpu, with({"cond_prefill.mlmodelc", "flowlm_stepv2.mlmodelc"})},
    };
    int run = 0;
    for (const auto& c : cases) {
        const auto root = scratch.path() / std::to_string(run++);
        SCOPED_TRACE(root.filename().string() + " " + std::string(rawValue(c.language)));
        const auto languageRoot = PocketTtsResourceDownloader::ensureModels(c.language, root, c.precision, c.placement);
        std::set<std::string> entries;
        for (const auto& entry : fs::directory_iterator(languageRoot)) entries.insert(entry.path().filename().string());
        EXPECT_EQ(entries, c.entries);
        const bool large = c.language == PocketTtsLanguage::german24L;
        EXPECT_EQ(fs::exists(languageRoot / "constants_bin" / "speaker_proj_weight.bin"), large);
        EXPECT_EQ(fs::exists(languageRoot / ".." / ".." / "encoder_recover_pinv.bin"), large);
    }
}

// The 24-layer pack speaks through all its layers (the flow LM reads the text from the last one) next to
// an English manager, both at once; each says its own pack's tokens in order.
TEST_F(PocketTtsManagerTest, TwoLanguagesSpeakSideBySide) {
    PocketTtsManager english("alba", PocketTtsLanguage::english, cacheRoot());
    PocketTtsManager german("alba", PocketTtsLanguage::german24L, cacheRoot());
    english.initialize();
    german.initialize();
    const auto store = PocketTtsManagerInternals::store(german);
    const auto keys = store->condStepLayerKeys();
    ASSERT_EQ(keys.cacheKeys.size(), 24u);
    EXPECT_EQ(keys.cacheKeys.back(), "new_cache_47");
    EXPECT_EQ(keys.positionKeys.back(), "position_last");
    EXPECT_EQ(store->flowLMStepLayerKeys().cacheKeys.size(), 24u);

    PocketTtsRequestOptions options;
    options.temperature = 0.0f;
    options.maxTokensPerChunk = 12;  // one sentence a chunk
    const std::string englishText = "The first one. And a second.";
    const std::string germanText = "Guten Tag.";
    std::vector<float> germanSamples;
    {
        std::jthread other([&] { germanSamples = german.synthesizeDetailed(germanText, options).samples; });
        EXPECT_EQ(tokensOf(english.synthesizeDetailed(englishText, options).samples), expectedTokens(englishText, 12));
    }
    EXPECT_EQ(tokensOf(germanSamples), expectedTokens(germanText, 12, PocketTtsLanguage::german24L));
}

// The encoders of voice cloning through the hub: the 24-layer pack loads its own and never asks for the
// shared one; the 6-layer German pack has none, so its store falls back to the shared encoder and warns
// that cloning there needs the pack's own or the 24-layer variant.
TEST_F(PocketTtsManagerTest, PackAndSharedMimiEncoders) {
    const auto requested = [&](const std::string& path) { return hub.fileRequests(path).size(); };
    const std::string sharedModel = "mimi_encoderv2.mlmodelc/model.onnx";
    std::vector<std::string> warnings;
    const auto storeFor = [&](PocketTtsLanguage language) {
        return std::make_unique<PocketTtsModelStore>(
            language, cacheRoot(), PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu, PocketTtsComputeUnits{},
            PocketTtsModelStore::EnsureModels{},
            AppLogger("vir.ovoverodev.tts", "PocketTtsModelStore").withSink([&](AppLogger::Level level, std::string_view text) {
                if (level == AppLogger::Level::warning) warnings.emplace_back(text);
            }));
    };

    auto large = storeFor(PocketTtsLanguage::german24L);
    EXPECT_FALSE(large->isMimiEncoderAvailable());  // no language root before a load
    large->loadMimiEncoderIfNeeded();               // needs no load of the pack
    EXPECT_TRUE(large->mimiEncoderIsPackLocal());
    EXPECT_EQ(requested("v2.1/german_24l/mimi_encoderv3.mlmodelc/model.onnx"), 1u);
    EXPECT_EQ(requested(sharedModel), 0u);
    large->loadIfNeeded();
    EXPECT_TRUE(large->isMimiEncoderAvailable());
    // The pack's projection files arrive with it, right-sized.
    EXPECT_TRUE(large->loadSpeakerProjection());
    EXPECT_TRUE(warnings.empty());

    auto german = storeFor(PocketTtsLanguage::german);
    german->loadIfNeeded();
    EXPECT_FALSE(german->isMimiEncoderAvailable());
    DuzudAdeve::testing::LogCapture log;
    german->loadMimiEncoderIfNeeded();
    EXPECT_NE(log.text().find("for german"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("shared encoder + reprojection (#793)."), std::string::npos);
    EXPECT_FALSE(german->mimiEncoderIsPackLocal());
    EXPECT_TRUE(german->mimiEncoder());
    EXPECT_EQ(requested(sharedModel), 1u);
    EXPECT_TRUE(german->isMimiEncoderAvailable());
    EXPECT_FALSE(german->loadSpeakerProjection());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("for the german (6-layer) pack requires the pack-local mimi_encoderv3.mlmodelc"),
              std::string::npos)
        << warnings[0];
    EXPECT_NE(warnings[0].find("use the 24-layer variant (german_24l) (#793)."), std::string::npos);
}

// A pack with its own encoder clones through it alone: its projection files are never read (a damaged one
// is warned about when read) and the voice keeps every value of the encoder's rows, where the pack's
// projection would keep only the first 32.
TEST_F(PocketTtsManagerTest, APacksOwnEncoderReadsNoProjection) {
    std::vector<std::string> warnings;
    PocketTtsModelStore store(
        PocketTtsLanguage::german24L, cacheRoot(), PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu,
        PocketTtsComputeUnits{}, PocketTtsModelStore::EnsureModels{},
        AppLogger("vir.ovoverodev.tts", "PocketTtsModelStore").withSink([&](AppLogger::Level level, std::string_view text) {
            if (level == AppLogger::Level::warning) warnings.emplace_back(text);
        }));
    store.loadIfNeeded();
    const auto projection = store.repoDir() / "constants_bin" / "speaker_proj_weight.bin";
    ASSERT_EQ(fs::file_size(projection), 131'072u);
    fs::resize_file(projection, 131'071);
    store.loadMimiEncoderIfNeeded();
    ASSERT_TRUE(store.mimiEncoderIsPackLocal());

    const auto voice = store.cloneVoice(pockettts_testing::modelsDir() / "prompts" / "prompt.wav");
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    ASSERT_GT(voice.promptLength, 10);
    const auto* row = voice.audioPrompt.data() + 10 * 1024;
    EXPECT_GT(row[1], 0.0f);
    EXPECT_EQ(row[1023], row[1]);  // the frame's energy, repeated to the row's end

    // Read, the damaged file is refused and the pack is said to lack its projection.
    EXPECT_FALSE(store.loadSpeakerProjection());
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("has 131071 bytes, expected 131072; ignoring."), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("speaker projection assets missing for german_24l"), std::string::npos) << warnings[1];
}

// The encoder downloads against a hub that misbehaves: a pack encoder still incomplete after its second
// download gives none and its warning, one the hub refuses gives none, a cancellation while it comes is
// thrown; a shared encoder cut half way is fetched whole.
TEST_F(PocketTtsManagerTest, MimiEncoderDownloadFaults) {
    namespace Downloader = PocketTtsResourceDownloader;
    using Fault = DuzudAdeve::testing::LocalHub::Fault;
    const auto requested = [&](const std::string& path) { return hub.fileRequests(path).size(); };
    const std::string packModel = "v2.1/german_24l/mimi_encoderv3.mlmodelc/model.onnx";

    // A bundle without its model file stays incomplete: downloaded twice, then given up.
    hub.addFile(remote, "v2.1/german/mimi_encoderv3.mlmodelc/coremldata.bin", "half a bundle");
    {
        DuzudAdeve::testing::LogCapture log;
        EXPECT_FALSE(Downloader::ensurePackMimiEncoder(PocketTtsLanguage::german, cacheRoot()));
        EXPECT_EQ(requested("v2.1/german/mimi_encoderv3.mlmodelc/coremldata.bin"), 2u);
        EXPECT_NE(log.text().find("Per-language Mimi encoder bundle for german is corrupt after resume; clearing and "
                                  "re-downloading once..."),
                  std::string::npos)
            << log.text();
        EXPECT_NE(log.text().find("Per-language Mimi encoder unavailable or incomplete for german; falling back to "
                                  "the shared encoder + reprojection (#793)."),
                  std::string::npos);
    }

    // Cancelled while the file comes: thrown, not a fallback.
    hub.inject(packModel, Fault::stallHalfway);
    std::stop_source stop;
    std::exception_ptr error;
    std::atomic<bool> finished{false};
    {
        std::jthread worker([&] {
            try {
                Downloader::ensurePackMimiEncoder(PocketTtsLanguage::german24L, cacheRoot(), stop.get_token());
            } catch (...) {
                error = std::current_exception();
            }
            finished = true;
        });
        while (requested(packModel) == 0 && !finished) std::this_thread::yield();
        stop.request_stop();
    }
    hub.releaseStalls();
    ASSERT_TRUE(error);
    EXPECT_TRUE(RetryPolicy::isCancellation(error));

    // Refused by the hub: none, with the fetch warning; asked again, it comes.
    hub.inject(packModel, Fault::notFound);
    {
        DuzudAdeve::testing::LogCapture log;
        EXPECT_FALSE(Downloader::ensurePackMimiEncoder(PocketTtsLanguage::german24L, cacheRoot()));
        EXPECT_NE(log.text().find("Failed to fetch per-language Mimi encoder for german_24l: "), std::string::npos)
            << log.text();
    }
    const auto bundle = Downloader::ensurePackMimiEncoder(PocketTtsLanguage::german24L, cacheRoot());
    ASSERT_TRUE(bundle);
    EXPECT_EQ(*bundle, cacheRoot() / "Models" / "pocket-tts" / "v2.1" / "german_24l" / "mimi_encoderv3.mlmodelc");

    // The shared encoder cut half way is resumed whole.
    hub.inject("mimi_encoderv2.mlmodelc/model.onnx", Fault::cutHalfway);
    const auto shared = Downloader::ensureMimiEncoder(cacheRoot());
    EXPECT_EQ(DuzudAdeve::testing::readFile(shared / "model.onnx"),
              DuzudAdeve::testing::readFile(pockettts_testing::modelsDir() / "pocket-tts-coreml" /
                                            "mimi_encoderv2.mlmodelc" / "model.onnx"));
}

// Offline, a cached pack loads and speaks without a request; a pack not in the cache is refused by the
// hub's switch before any transfer.
TEST_F(PocketTtsManagerTest, OfflineTheCacheSpeaks) {
    PocketTtsManager("alba", PocketTtsLanguage::english, cacheRoot()).initialize();
    const auto before = hub.server().requestCount();
    ModelHub::setOfflineMode(true);
    struct Online {
        ~Online() { ModelHub::setOfflineMode(false); }
    } online;
    PocketTtsManager cached("alba", PocketTtsLanguage::english, cacheRoot());
    cached.initialize();
    EXPECT_GT(cached.synthesize("Hello there.").size(), 0u);
    PocketTtsManager missing("alba", PocketTtsLanguage::german, cacheRoot());
    try {
        missing.initialize();
        ADD_FAILURE() << "an uncached pack loaded offline";
    } catch (const DownloadError& error) {
        EXPECT_EQ(error.kind(), DownloadError::Kind::networkDisabled);
    }
    EXPECT_FALSE(missing.isAvailable());
    EXPECT_EQ(hub.server().requestCount(), before);
}
