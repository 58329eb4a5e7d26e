// The downloader's filter and variant removal, and the store's load on a language root handed to it:
// names per placement and precision, discovery on the generated models, and a failed load that a second
// call completes.
#include <gtest/gtest.h>

#include "DuzudAdeve/ModelHub/ModelNames+Synthesizers.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTTSError.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsModelStore.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsResourceDownloader.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/tests/PocketTTS/PocketTtsTestSupport.h"

using namespace DuzudAdeve;
namespace fs = std::filesystem;

// A required-model list built from precision and placement decides which bundles the filter keeps.
// On gpu, fp16 keeps flowlm_step and skips flowlm_stepv2, while int8 does the reverse. On ane both
// are skipped and the names ending in _ane are kept instead. Under constants_bin the listed files
// pass although they belong to no model bundle.
TEST(PocketTtsResourceDownloader, SkipFilterAndUnusedVariant) {
    using PocketTtsResourceDownloader::shouldSkipAsset;
    struct Case {
        PocketTtsPrecision precision;
        PocketTtsModelPlacement placement;
        std::string path;
        bool skipped;
    };
    const auto fp16 = PocketTtsPrecision::fp16, int8 = PocketTtsPrecision::int8;
    const auto gpu = PocketTtsModelPlacement::gpu, ane = PocketTtsModelPlacement::ane;
    const std::vector<Case> cases{
        {fp16, gpu, "v2.1/english/cond_prefill.mlmodelc/model.onnx", false},
        {fp16, gpu, "v2.1/english/flowlm_step.mlmodelc/model.onnx", false},
        {fp16, gpu, "v2.1/english/flowlm_stepv2.mlmodelc/model.onnx", true},
        {int8, gpu, "v2.1/english/flowlm_stepv2.mlmodelc/model.onnx", false},
        {int8, gpu, "v2.1/english/flowlm_step.mlmodelc/model.onnx", true},
        {fp16, ane, "v2.1/english/cond_prefill.mlmodelc/model.onnx", true},
        {fp16, ane, "v2.1/english/cond_prefill_ane.mlmodelc/model.onnx", false},
        {int8, ane, "v2.1/english/flowlm_stepv2.mlmodelc/model.onnx", true},
        {fp16, ane, "v2.1/english/flowlm_step_ane.mlmodelc/model.onnx", false},
        {fp16, gpu, "v2.1/english/mimi_encoderv3.mlmodelc/model.onnx", true},
        {fp16, gpu, "v2.1/english/verify.wav", true},
        {fp16, gpu, "v2.1/english/.DS_Store", true},
        {fp16, gpu, "v2.1/english/old.mlpackage", true},
        {fp16, gpu, "v2.1/english/old.mlpackage/Data/model.bin", true},
        {fp16, gpu, "v2.1/english/constants/legacy.bin", true},
        {fp16, gpu, "v2.1/english/constants_bin/alba.safetensors", false},
        {fp16, gpu, "v2.1/english/constants_bin/mimi_init_state/conv0_prev.bin", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(shouldSkipAsset(c.path, ModelNames::PocketTTS::requiredModels(c.precision, c.placement)), c.skipped);
    }

    DuzudAdeve::testing::ScratchFolder root{"pocket-variants"};
    for (const auto precision : {int8, fp16}) {
        // Both folders are created again in each round because the previous round removed one of
        // them. After the int8 round flowlm_step is gone, and without this line the fp16 round
        // would find nothing to keep.
        fs::create_directories(root.path() / "flowlm_step.mlmodelc");
        fs::create_directories(root.path() / "flowlm_stepv2.mlmodelc");
        PocketTtsResourceDownloader::removeUnusedFlowlmVariant(root.path(), precision);
        EXPECT_EQ(fs::exists(root.path() / "flowlm_step.mlmodelc"), precision == fp16);
        EXPECT_EQ(fs::exists(root.path() / "flowlm_stepv2.mlmodelc"), precision == int8);
    }
    // An unusable voice name fails before any file is looked at.
    try {
        PocketTtsResourceDownloader::ensureVoice("../!", PocketTtsLanguage::english, root.path() / "nowhere");
        ADD_FAILURE();
    } catch (const PocketTTSError& error) {
        EXPECT_EQ(error.text(), "Invalid voice name: ../!");
    }
}

TEST(PocketTtsModelStore, LoadsCommitsWholeAndRepeatsAFailedLoad) {
    DuzudAdeve::testing::ScratchFolder scratch{"pocket-store"};
    // The two folder levels matter: the shared Mimi encoder is looked for two levels above the
    // language root, which is the scratch folder itself. The fixtures are copied because the test
    // overwrites and deletes files in them.
    const auto root = scratch.path() / "v2.1" / "english";
    // A recursive copy creates the target folder but not its missing parents, so v2.1 must exist
    // first.
    fs::create_directories(root.parent_path());
    fs::copy(pockettts_testing::modelsDir() / "pocket-tts-coreml" / "v2.1" / "english", root,
             fs::copy_options::recursive);
    // Broken constants: the models load, the constants do not.
    const auto table = root / "constants_bin" / "text_embed_table.bin";
    // The original bytes are read before the table is emptied, so the second load attempt can get
    // the same file back.
    const auto tableBytes = readFileBytes(table);
    DuzudAdeve::testing::writeFile(table, "");
    int downloads = 0;
    DuzudAdeve::testing::LogCapture log;
    PocketTtsModelStore store(PocketTtsLanguage::english, std::nullopt, PocketTtsPrecision::fp16,
                              PocketTtsModelPlacement::gpu, {},
                              [&](const DownloadProgressHandler&, std::stop_token) {
                                  // The callback takes the place of a download and counts how
                                  // often the store asks for its files. It returns the prepared
                                  // folder, so a failure can come only from the contents of that
                                  // folder or their loading.
                                  ++downloads;
                                  return root;
                              },
                              AppLogger("vir.ovoverodev.tts", "PocketTtsModelStore"));
    EXPECT_FALSE(store.isMimiEncoderAvailable());
    EXPECT_THROW(store.loadIfNeeded(), std::exception);
    EXPECT_FALSE(store.isLoaded());
    try {
        // The accessor must still throw although the failure came after the models had been read.
        // A load that stops halfway exposes none of its results, so callers don't meet a model
        // without its constants.
        store.condStep();
        ADD_FAILURE();
    } catch (const PocketTTSError& error) {
        EXPECT_EQ(error.text(), "PocketTTS cond_step model not loaded");
    }
    EXPECT_EQ(store.repoDir(), root);  // the language root stays recorded

    // Putting the table back is the one change between the two attempts. The same store object
    // must recover without being built again.
    DuzudAdeve::testing::writeFile(table, tableBytes);
    store.loadIfNeeded();
    EXPECT_TRUE(store.isLoaded());
    store.loadIfNeeded();
    // The failed attempt asked for the files once and the successful one a second time. The third
    // call found the store loaded and returned without asking, which keeps the count at 2.
    EXPECT_EQ(downloads, 2);
    // With this placement the step and prefill accessors give equal models, so the output names
    // found for one must also hold for the other.
    EXPECT_EQ(store.condStep(), store.condPrefill());
    EXPECT_EQ(store.condPrefillStepLayerKeys(), store.condStepLayerKeys());
    const auto keys = store.condStepLayerKeys();
    // The names are found in the model's outputs, and their order carries meaning. The expected
    // positions run var_2, var_9, var_10, whereas a plain text sort would put var_10 before var_2.
    // There are six position names, matching the six layers of the English voice snapshot below.
    EXPECT_EQ(keys.cacheKeys.front(), "new_cache_1");
    EXPECT_EQ(keys.cacheKeys.back(), "new_cache_11");
    EXPECT_EQ(keys.positionKeys, (std::vector<std::string>{"var_2", "var_9", "var_10", "var_31", "var_44",
                                                           "position_last"}));
    EXPECT_EQ(store.flowLMStepLayerKeys().eosLogit, "var_eos");
    const auto mimi = store.mimiDecoderKeys();
    EXPECT_EQ(mimi.audioOutput, "audio_out");
    // Each pair ties a state's name to the output that carries its next value. The vector
    // comparison checks the order of the pairs as well as their names.
    EXPECT_EQ(mimi.stateMapping, (std::vector<PocketTtsMimiKeys::StatePair>{
                                     {"attn0_offset", "var_3"}, {"conv0_prev", "var_9"}, {"res0_conv0_prev", "var_12"}}));

    // A voice is read once, then cached; the shared encoder two levels up counts as available.
    const auto voice = store.voiceData("alba");
    // This has to be an ASSERT, because the next line dereferences the optional snapshot.
    ASSERT_TRUE(voice.cacheSnapshot);
    EXPECT_EQ(voice.cacheSnapshot->layers.size(), 6u);
    fs::remove(root / "constants_bin" / "alba.safetensors");
    EXPECT_NO_THROW(store.voiceData("alba"));
    EXPECT_FALSE(store.isMimiEncoderAvailable());
    // An empty folder is enough, so availability means that the bundle's folder exists and not
    // that it can be loaded. The answer is worked out on each call: it was false just before and
    // turns true without another load.
    fs::create_directories(scratch.path() / "mimi_encoderv2.mlmodelc");
    EXPECT_TRUE(store.isMimiEncoderAvailable());
}

// The stateful placement loads the two functions of its bundle and the Mimi decoder, each with its compute
// units in the log, and none of the step models.
TEST(PocketTtsModelStore, TheStatePipeline) {
    const auto root = pockettts_testing::modelsDir() / "pocket-tts-coreml" / "v2.1" / "english";
    // The string is declared before the store because the log sink holds a reference to it. Locals
    // are destroyed in reverse order, so the sink's target outlives the store.
    std::string log;
    PocketTtsModelStore store(PocketTtsLanguage::english, std::nullopt, PocketTtsPrecision::fp16,
                              PocketTtsModelPlacement::aneState, {},
                              [&](const DownloadProgressHandler&, std::stop_token) { return root; },
                              AppLogger("vir.ovoverodev.tts", "PocketTtsModelStore")
                                  .withSink([&](AppLogger::Level, std::string_view text) { (log += text) += '\n'; }));
    try {
        store.stateModels();
        ADD_FAILURE();
    } catch (const PocketTTSError& error) {
        EXPECT_EQ(error.text(), "PocketTTS state models not loaded");
    }
    store.loadIfNeeded();
    EXPECT_TRUE(store.isLoaded());
    const auto models = store.stateModels();
    // The two functions are told apart by what they take and give: conditioning is an input of
    // prefill, and latent_final is an output of generate.
    EXPECT_TRUE(models.prefill->description().input("conditioning"));
    EXPECT_TRUE(models.generate->description().output("latent_final"));
    EXPECT_EQ(store.mimiDecoderKeys().audioOutput, "audio_out");
    EXPECT_TRUE(store.constants());
    try {
        // Being loaded does not make every accessor usable. On this placement the step model's
        // accessor still throws after a successful load, so callers must choose accessors by
        // placement.
        store.condStep();
        ADD_FAILURE();
    } catch (const PocketTTSError& error) {
        EXPECT_EQ(error.text(), "PocketTTS cond_step model not loaded");
    }
    // The state bundle is logged with cpuAndNeuralEngine, a value that the default units do not
    // resolve to for aneState in PocketTtsValuesTests.cpp. A change to those defaults should
    // therefore be checked against this line too.
    EXPECT_NE(log.find("Loaded pocket_state.mlmodelc (functions: prefill, generate; "
                              "computeUnits=cpuAndNeuralEngine)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Loaded mimi_decoder.mlmodelc (computeUnits=cpuOnly)"), std::string::npos);
    EXPECT_NE(log.find("PocketTTS state-pipeline models loaded in "), std::string::npos);
}

TEST(PocketTtsModelStore, EncoderAndSpeakerProjection) {
    DuzudAdeve::testing::ScratchFolder scratch{"pocket-projection"};
    const auto repo = scratch.path() / "Models" / "pocket-tts";
    std::vector<std::string> warnings;
    // Builds a store per language whose root lies two levels below repo. The root is captured by
    // value since the store keeps the callback after this lambda returns, while warnings is
    // captured by reference and collects messages from each store.
    const auto storeFor = [&](PocketTtsLanguage language) {
        const auto root = repo / "v2.1" / std::string(rawValue(language));
        fs::create_directories(root / "constants_bin");
        auto store = std::make_unique<PocketTtsModelStore>(
            language, scratch.path(), PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu, PocketTtsComputeUnits{},
            [root](const DownloadProgressHandler&, std::stop_token) { return root; },
            AppLogger("vir.ovoverodev.tts", "PocketTtsModelStore").withSink([&](AppLogger::Level level, std::string_view text) {
                if (level == AppLogger::Level::warning) warnings.emplace_back(text);
            }));
        EXPECT_ANY_THROW(store->loadIfNeeded());  // no models there: only the language root stays recorded
        return store;
    };
    // 131072 bytes hold 32768 four-byte floats. Zeros are accepted as content, so the size is what
    // the cases below vary.
    const std::string floats32k(131072, '\0');

    auto english = storeFor(PocketTtsLanguage::english);
    // English declines the projection silently. The six-layer German pack declines it with one
    // warning that names german_24l as the pack to use.
    EXPECT_FALSE(english->loadSpeakerProjection());
    EXPECT_TRUE(warnings.empty());
    auto german = storeFor(PocketTtsLanguage::german);
    EXPECT_FALSE(german->loadSpeakerProjection());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("for the german (6-layer) pack"), std::string::npos);
    EXPECT_NE(warnings[0].find("(german_24l)"), std::string::npos);

    warnings.clear();
    auto large = storeFor(PocketTtsLanguage::german24L);
    // The shared inverse has the right size from the start, which leaves the pack's own weight
    // file as the single cause of the next failure.
    DuzudAdeve::testing::writeFile(repo / "encoder_recover_pinv.bin", floats32k);
    const auto weight = repo / "v2.1" / "german_24l" / "constants_bin" / "speaker_proj_weight.bin";
    // Dropping one byte gives 131071, the smallest possible shortfall, so the size check must be
    // exact.
    DuzudAdeve::testing::writeFile(weight, floats32k.substr(1));
    EXPECT_FALSE(large->loadSpeakerProjection());
    ASSERT_GE(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "PocketTTS projection file speaker_proj_weight.bin has 131071 bytes, expected 131072; ignoring.");
    // The same store succeeds once the file is complete, so a rejected projection is not
    // remembered as a final answer.
    DuzudAdeve::testing::writeFile(weight, floats32k);
    ASSERT_TRUE(large->loadSpeakerProjection());
    fs::remove(weight);
    EXPECT_TRUE(large->loadSpeakerProjection());  // kept once loaded

    // English takes the shared encoder from the cache, never a pack's own.
    try {
        english->mimiEncoder();
        ADD_FAILURE();
    } catch (const PocketTTSError& error) {
        EXPECT_EQ(error.text(), "Mimi encoder not loaded. Call loadMimiEncoderIfNeeded() first.");
    }
    fs::create_directories(repo / "mimi_encoderv2.mlmodelc");
    // The decoder's model is used as the encoder because the test loads the bundle without running
    // it, and any model that loads will do.
    fs::copy_file(pockettts_testing::modelsDir() / "pocket-tts-coreml" / "v2.1" / "english" / "mimi_decoder.mlmodelc" /
                      "model.onnx",
                  repo / "mimi_encoderv2.mlmodelc" / "model.onnx");
    english->loadMimiEncoderIfNeeded();
    EXPECT_TRUE(english->mimiEncoder());
    EXPECT_FALSE(english->mimiEncoderIsPackLocal());
    EXPECT_TRUE(english->isMimiEncoderAvailable());
}
