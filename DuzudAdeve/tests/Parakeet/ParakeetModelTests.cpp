// The decoder through ONNX Runtime on the generated model set: audio whose frames select tokens
// through the joint network decodes to the known tokens with their timings.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "DuzudAdeve/ASR/Parakeet/AsrModels.h"
#include "DuzudAdeve/ASR/Parakeet/TDT/TdtDecoderV2.h"
#include "DuzudAdeve/ASR/Parakeet/TDT/TdtDecoderV3.h"
#include "DuzudAdeve/testing/GeneratedParakeetFrames.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/neural/NeuralModel.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

using namespace DuzudAdeve;
using platform::ArrayDataType;
using platform::DictionaryFeatureProvider;
using platform::MultiArray;

const std::filesystem::path models = PARAKEET_TEST_MODELS;
using DuzudAdeve::testing::blankClass;
using DuzudAdeve::testing::durationBase;
using DuzudAdeve::testing::Frame;
using DuzudAdeve::testing::frameSamples;

// Samples whose 1280-sample frames carry the given frames (blank frames elsewhere), zero-padded to
// `windowSamples`, and the real sample count.
std::pair<std::vector<float>, int> audio(const DuzudAdeve::testing::FrameScript& frames, int realFrames,
                                         int windowSamples) {
    // The script's frames overwrite the start of this silent window, which does not grow, so
    // realFrames * 1280 must not exceed windowSamples. With 30 real frames, 38400 of the 240000
    // samples count as real audio.
    std::vector<float> samples(static_cast<std::size_t>(windowSamples), 0.0f);
    DuzudAdeve::testing::writeFrames(samples.data(), frameSamples, 1, frames, realFrames);
    return {std::move(samples), realFrames * frameSamples};
}

// Loads the networks straight through the platform loader, without AsrModels, so the decoder tests
// do not depend on its folder checks.
struct ModelSet {
    std::shared_ptr<platform::NeuralModel> preprocessor, encoder, decoder, joint;

    // The joint's file name is a parameter because it differs between versions:
    // JointDecisionv3.mlmodelc for v3 and JointDecision.mlmodelc for v2.
    explicit ModelSet(const std::string& folder, const std::string& jointFile) {
        const auto dir = models / folder;
        preprocessor = platform::loadModel(dir / "Preprocessor.mlmodelc");
        encoder = platform::loadModel(dir / "Encoder.mlmodelc");
        decoder = platform::loadModel(dir / "Decoder.mlmodelc");
        joint = platform::loadModel(dir / jointFile);
    }

    // Runs the front end: (encoder output, valid frames).
    std::pair<MultiArray, int> encode(const std::vector<float>& samples, int realSamples) const {
        // The signal spans the whole padded window, and audio_length alone tells the network where
        // the real audio ends. Passing samples.size() there would count the padding as speech.
        const DictionaryFeatureProvider input(
            {{"audio_signal", MultiArray::of<float>({1, static_cast<std::int64_t>(samples.size())}, samples)},
             {"audio_length", MultiArray::of<std::int32_t>({1}, {realSamples})}});
        // The preprocessor's outputs go to the encoder unchanged, so the encoder's input names
        // must match the names of those outputs.
        const auto mel = preprocessor->prediction(input);
        const auto encoded = encoder->prediction(mel);
        // The encoder tensor covers the full window, padding included; the second value is the
        // number of frames that hold real audio, 30 for 38400 samples.
        return {encoded.require("encoder"), static_cast<int>(encoded.require("encoder_length").value(0))};
    }
};

// Token 1 over two frames at 2; tokens 2 and 6 at frame 4 (6 only once 2 was emitted); 3 at 5; 5 at 10.
const std::map<int, Frame> script = {
    {2, {{{1, 1.0f}, {7, 0.5f}}, 2}},
    {4, {{{2, 1.0f}, {6, 0.8f}}, 0}},
    {5, {{{3, 1.0f}}, 1}},
    {10, {{{5, 1.0f}}, 1}},
};

TEST(ParakeetModels, KnownFramesDecodeToKnownTokensWithTimings) {
    const ModelSet set("parakeet-tdt-0.6b-v3", "JointDecisionv3.mlmodelc");
    const auto [samples, realSamples] = audio(script, 30, 240000);
    const auto [encoded, frames] = set.encode(samples, realSamples);
    // 240000 samples at 1280 per frame make 187.5 frames, rounded up to 188. The assertion is
    // fatal because decoding an array of another shape would only give misleading failures further
    // on.
    ASSERT_EQ(encoded.shape(), (MultiArray::Shape{1, 1024, 188}));
    ASSERT_EQ(frames, 30);

    TdtDecoderState state(2);
    const TdtDecoderV3 decoder(ASRConfig::standard());
    const TdtHypothesis h =
        decoder.decodeWithTimings(encoded, frames, frames, *set.decoder, *set.joint, state, 0, true, 500);

    // Token 1 at frame 2 lasts two frames and leads to frame 4. Token 2 has duration 0, so
    // decoding stays on frame 4 and emits token 6 there, then moves one frame on to token 3. The
    // blanks from frame 6 lead to token 5 at frame 10.
    EXPECT_EQ(h.ySequence, (std::vector<int>{1, 2, 6, 3, 5}));
    // The last argument of the call, 500, is added to each frame index, so frame 2 is reported as
    // 502 and frame 10 as 510.
    EXPECT_EQ(h.timestamps, (std::vector<int>{502, 504, 504, 505, 510}));
    EXPECT_EQ(h.tokenDurations, (std::vector<int>{2, 0, 1, 1, 1}));
    // Fatal, because the next check reads index 3.
    ASSERT_EQ(h.tokenConfidences.size(), 5u);
    // A clear winner at frame 5: logit 10 against fourteen zeros and the just-emitted token's -4.
    EXPECT_NEAR(h.tokenConfidences[3], std::exp(10.0) / (std::exp(10.0) + 13 + std::exp(0.05) + std::exp(-4.0)), 1e-6);
    for (float c : h.tokenConfidences) EXPECT_TRUE(c > 0.5f && c <= 1.0f) << c;

    // Six network steps (priming and five tokens) went through the runtime and back into the state.
    for (std::int64_t i = 0; i < state.hiddenState.count(); i += 97) {
        // Six steps leave 6 in the hidden state and 12 in the cell state, one and two per step.
        // The stride of 97 samples 14 of the 1280 values, seven from each layer.
        ASSERT_EQ(state.hiddenState.value(i), 6.0);
        ASSERT_EQ(state.cellState.value(i), 12.0);
    }
    EXPECT_EQ(state.lastToken, 5);
    EXPECT_FALSE(state.predictorOutput);  // a last window leaves no cache
    EXPECT_FALSE(state.timeJump);
}

TEST(ParakeetModels, WindowsContinueThroughTheCarriedState) {
    const ModelSet set("parakeet-tdt-0.6b-v3", "JointDecisionv3.mlmodelc");
    const auto [samples, realSamples] = audio(script, 30, 240000);
    const auto [encoded, frames] = set.encode(samples, realSamples);
    const TdtDecoderV3 decoder(ASRConfig::standard());

    // The first window stops its real audio at frame 8: token 5 lies beyond it.
    TdtDecoderState state(2);
    // Frames 8 and up are in the encoder output but outside the real length given here. The false
    // argument marks the window as not the last, so the state keeps what the next window needs.
    TdtHypothesis first = decoder.decodeWithTimings(encoded, frames, 8, *set.decoder, *set.joint, state, 0, false, 0);
    EXPECT_EQ(first.ySequence, (std::vector<int>{1, 2, 6, 3}));
    // The decoder network's output after token 3 stays cached in the state, so the next window can
    // go on without running the network for that token again.
    ASSERT_TRUE(state.predictorOutput);
    // Token 3 ends at frame 6 and blanks fill the rest, so decoding stops exactly at the boundary,
    // 8, with no overshoot to carry over.
    EXPECT_EQ(state.timeJump, 0);

    // The next window restarts at frame 9 by override and only needs the joint until token 5.
    TdtHypothesis second = decoder.decodeWithTimings(encoded, frames, frames, *set.decoder, *set.joint, state, 0, false,
                                                     0, std::nullopt, nullptr, std::nullopt, std::nullopt, 9);
    EXPECT_EQ(second.ySequence, (std::vector<int>{5}));
    // The second call reads the same encoder array with offset 0, so the timestamp is the frame's
    // index in that array and not a distance from the restart at frame 9.
    EXPECT_EQ(second.timestamps, (std::vector<int>{10}));
    // A rerun for token 3 at the start of the second window would have made this 7.
    EXPECT_EQ(state.hiddenState.value(0), 6.0);  // priming + 4 + 1: no rerun for the cached token
}

TEST(ParakeetModels, LanguageHintUsesTheJointCandidates) {
    // The literal for "cat" is split in two because a hex escape takes as many hex digits as
    // follow it: written in one piece, the c and a would become part of \x81. The other words
    // begin with letters that are not hex digits. Id 7 is the only Cyrillic piece.
    const TokenVocabulary vocabulary{{0, "\xE2\x96\x81the"},
                                     {1,
                                      "\xE2\x96\x81"
                                      "cat"},
                                     {2, "\xE2\x96\x81sat"},
                                     {3, "\xE2\x96\x81on"},
                                     {5, "\xE2\x96\x81mat"},
                                     {6, "s"},
                                     {7, "\xE2\x96\x81\xD0\xB8"}};
    const auto [samples, realSamples] = audio(script, 30, 240000);

    const ModelSet v3("parakeet-tdt-0.6b-v3", "JointDecisionv3.mlmodelc");
    const auto [encoded, frames] = v3.encode(samples, realSamples);
    TdtDecoderState state(2);
    const TdtHypothesis h = TdtDecoderV3(ASRConfig::standard())
                                .decodeWithTimings(encoded, frames, frames, *v3.decoder, *v3.joint, state, 0, true, 0,
                                                   Language::russian, &vocabulary);
    // Calling front() on an empty vector is undefined, so this check must be fatal.
    ASSERT_FALSE(h.ySequence.empty());
    // Frame 2 of the script offers token 1 at level 1.0 and token 7 at 0.5. Without a hint token 1
    // wins; with the Russian hint the weaker token 7 is taken and keeps its own low probability,
    // about 0.0067.
    EXPECT_EQ(h.ySequence.front(), 7);  // "cat" gave way to the Cyrillic candidate
    // Its share of the softmax over the four candidates (logits 10, 5, 0, 0).
    EXPECT_NEAR(h.tokenConfidences.front(), std::exp(5.0) / (std::exp(10.0) + std::exp(5.0) + 2), 1e-6);

    // The version-2 joint offers no candidates: a hint changes nothing and is no error.
    const ModelSet v2("parakeet-tdt-0.6b-v2", "JointDecision.mlmodelc");
    // A new state is needed, since the first one has been advanced by the v3 run and would start
    // this decode in the middle of a sequence.
    TdtDecoderState v2State(2);
    // TdtDecoderV2 is used only to obtain a configuration with blank id 1024. The v3 encoder
    // output can be reused because both versions expect frames of width 1024.
    const TdtHypothesis plain = TdtDecoderV3(TdtDecoderV2(ASRConfig::standard()).config)
                                    .decodeWithTimings(encoded, frames, frames, *v2.decoder, *v2.joint, v2State, 0,
                                                       true, 0, Language::russian, &vocabulary);
    EXPECT_EQ(plain.ySequence, (std::vector<int>{1, 2, 6, 3, 5}));
}

// A copy of a generated version folder in a scratch models root, for tests that change it.
std::filesystem::path copyVersion(const std::filesystem::path& root, const std::string& folder) {
    // Copying a directory creates the destination itself but not its missing parents, so the root
    // has to exist first.
    std::filesystem::create_directories(root);
    // The recursive option is needed because each model is a folder of its own; without it only
    // the files at the top level would be copied.
    std::filesystem::copy(models / folder, root / folder, std::filesystem::copy_options::recursive);
    return root / folder;
}

TEST(ParakeetModels, LocalLoadReadsAPreparedFolder) {
    const AsrModels loaded = AsrModels::loadLocal(models / "parakeet-tdt-0.6b-v3", AsrModelVersion::v3);
    ASSERT_TRUE(loaded.encoder && loaded.preprocessor && loaded.decoder && loaded.joint);
    // A CTC head belongs to the fused version, so an ordinary v3 set loads with this pointer
    // empty.
    EXPECT_FALSE(loaded.ctcHead);
    EXPECT_EQ(loaded.vocabulary.size(), 8192u);
    EXPECT_EQ(loaded.vocabulary.at(1),
              "\xE2\x96\x81"
              "cat");
    EXPECT_EQ(loaded.configuration, AsrModels::defaultConfiguration());
    EXPECT_EQ(loaded.joint->name(), "JointDecisionv3.mlmodelc");

    // The loaded set decodes as the bundles do.
    const auto [samples, realSamples] = audio(script, 30, 240000);
    const DictionaryFeatureProvider input(
        {{"audio_signal", MultiArray::of<float>({1, static_cast<std::int64_t>(samples.size())}, samples)},
         {"audio_length", MultiArray::of<std::int32_t>({1}, {realSamples})}});
    const auto encoded = loaded.encoder->prediction(loaded.preprocessor->prediction(input));
    const int frames = static_cast<int>(encoded.require("encoder_length").value(0));
    // The layer count comes from the loaded version, two for v3, so the state's arrays fit the
    // decoder network that was loaded with it.
    TdtDecoderState state = TdtDecoderState::make(decoderLayers(loaded.version));
    const TdtHypothesis h = TdtDecoderV3(ASRConfig::standard())
                                .decodeWithTimings(encoded.require("encoder"), frames, frames, *loaded.decoder,
                                                   *loaded.joint, state, 0, true, 0);
    EXPECT_EQ(h.ySequence, (std::vector<int>{1, 2, 6, 3, 5}));
}

TEST(ParakeetModels, LocalLoadRejectsGapsAndMissingFiles) {
    platform::testing::ScratchFolder scratch("parakeet-local");
    const auto folder = copyVersion(scratch.path(), "parakeet-tdt-0.6b-v2");
    // Runs one load and turns the outcome into a comparable pair. Success is reported as the
    // message "loaded", and an exception of another type escapes and fails the test.
    auto loadingFailure = [&] {
        try {
            (void)AsrModels::loadLocal(folder, AsrModelVersion::v2);
        } catch (const AsrModelsError& e) {
            return std::pair(e.kind(), e.message());
        }
        // The explicit std::string is required: each return statement of the lambda must deduce
        // the same pair type, and a bare literal would deduce a character pointer.
        return std::pair(AsrModelsError::Kind::downloadFailed, std::string("loaded"));
    };
    // The untouched copy has to load first; otherwise the failures below could not be put down to
    // the edits.
    EXPECT_EQ(loadingFailure().second, "loaded");

    // Opening the stream truncates the file, and the temporary is destroyed at the end of the
    // statement, so the text is on disk before the next load reads it.
    std::ofstream(folder / "parakeet_vocab.json") << R"({"0": "a", "1": "b"})";  // gaps below the blank id 1024
    EXPECT_EQ(loadingFailure(),
              std::pair(AsrModelsError::Kind::loadingFailed,
                        std::string("Local vocabulary must contain every token before the blank ID")));
    std::ofstream(folder / "parakeet_vocab.json") << "[]";
    EXPECT_EQ(loadingFailure().second, "Local vocabulary must contain every token before the blank ID");

    // The good vocabulary goes back first, so that the missing joint is the only defect left.
    // Without overwrite_existing the copy would throw, as the file is already there.
    std::filesystem::copy(models / "parakeet-tdt-0.6b-v2" / "parakeet_vocab.json", folder / "parakeet_vocab.json",
                          std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove_all(folder / "JointDecision.mlmodelc");
    EXPECT_EQ(loadingFailure(), std::pair(AsrModelsError::Kind::modelNotFound, std::string("JointDecision.mlmodelc")));
}

TEST(ParakeetModels, ValidityLoadsEveryModelOfTheDefaultFolder) {
    platform::testing::ScratchFolder scratch("parakeet-valid");
    const char* saved = std::getenv("XDG_DATA_HOME");
    // The value is copied because the pointer from getenv may become invalid once setenv runs. The
    // optional also keeps an unset variable apart from an empty one.
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("XDG_DATA_HOME", scratch.path().c_str(), 1);

    EXPECT_FALSE(AsrModels::isModelValid(AsrModelVersion::v3, ParakeetEncoderPrecision::int8));  // nothing there
    const auto folder = copyVersion(scratch.path() / "DuzudAdeve" / "Models", "parakeet-tdt-0.6b-v3");
    // The copy must land exactly in the default folder, because isModelValid takes a version and
    // no path.
    EXPECT_EQ(folder, AsrModels::defaultCacheDirectory(AsrModelVersion::v3));
    EXPECT_TRUE(AsrModels::isModelValid(AsrModelVersion::v3, ParakeetEncoderPrecision::int8));
    EXPECT_TRUE(AsrModels::modelsExist(folder));

    // A bundle that exists but holds no model is present, yet not valid.
    std::filesystem::remove(folder / "Decoder.mlmodelc" / "model.onnx");
    // The emptied Decoder.mlmodelc folder still exists, and that satisfies the presence check;
    // isModelValid goes further and tries to load it.
    EXPECT_TRUE(AsrModels::modelsExist(folder, AsrModelVersion::v3, ParakeetEncoderPrecision::int8));
    EXPECT_FALSE(AsrModels::isModelValid(AsrModelVersion::v3, ParakeetEncoderPrecision::int8));

    // The environment belongs to the whole process, so it is put back for later tests. The checks
    // above are EXPECT and not ASSERT, so a failed one still reaches this point.
    if (previous) {
        ::setenv("XDG_DATA_HOME", previous->c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
}

TEST(ParakeetModels, FusedVersionLoadsWithoutEncoderAndWithItsCtcHead) {
    // This version's preprocessor already contains the encoder, so a folder without a separate
    // encoder bundle is complete.
    const AsrModels loaded = AsrModels::loadLocal(models / "parakeet-tdt-ctc-110m", AsrModelVersion::tdtCtc110m);
    EXPECT_FALSE(loaded.encoder);
    EXPECT_FALSE(loaded.usesSplitFrontend());
    ASSERT_TRUE(loaded.ctcHead && loaded.preprocessor && loaded.decoder && loaded.joint);
    EXPECT_EQ(loaded.ctcHead->name(), "CtcHead.mlmodelc");

    // The fused front end gives encoder frames of width 512, which the one-layer decoder set decodes.
    const auto [samples, realSamples] = audio(script, 30, 240000);
    const DictionaryFeatureProvider input(
        {{"audio_signal", MultiArray::of<float>({1, static_cast<std::int64_t>(samples.size())}, samples)},
         {"audio_length", MultiArray::of<std::int32_t>({1}, {realSamples})}});
    // One prediction gives both the encoder frames and their count, where the split versions need
    // a second network.
    const auto encoded = loaded.preprocessor->prediction(input);
    ASSERT_EQ(encoded.require("encoder").shape(), (MultiArray::Shape{1, 512, 188}));
    ASSERT_EQ(encoded.require("encoder_length").value(0), 30);
    ASRConfig config = TdtDecoderV2(ASRConfig::standard()).config;
    // The standard width is 1024 and TdtDecoderV2 changes only the blank id, so the width of 512
    // has to be set separately.
    config.encoderHiddenSize = encoderHiddenSize(loaded.version);
    TdtDecoderState state = TdtDecoderState::make(decoderLayers(loaded.version));
    const TdtHypothesis h = TdtDecoderV3(config).decodeWithTimings(encoded.require("encoder"), 30, 30, *loaded.decoder,
                                                                   *loaded.joint, state, 0, true, 0);
    EXPECT_EQ(h.ySequence, (std::vector<int>{1, 2, 6, 3, 5}));
    // The first dimension is the layer count, 1 for this version against 2 for the others.
    EXPECT_EQ(state.hiddenState.shape(), (MultiArray::Shape{1, 1, 640}));
}

}  // namespace
