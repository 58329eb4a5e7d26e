// The end-of-utterance recogniser over scripted models: the window schedule, token times, the
// end-of-utterance debounce, finishing, the fused switch and the feature dump.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/ParakeetEOU/ParakeetEOUFamily.h"
#include "DuzudAdeve/src/ASR/ParakeetEOU/StreamingEouAsrManagerInternals.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/foundation/JsonLibrary.h"
#include "platform/neural/testing/ScriptedModel.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::ScratchFolder;
using platform::FeatureMap;
using platform::MultiArray;
using platform::ScriptedModel;
using Internals = StreamingEouAsrManagerInternals;

constexpr int eou = -1;  // in a script: the end-of-utterance token

// Scripted models: window w's frame t says script[{w, t}] (a token id, or eou); the joint answers it
// unless it was the token just emitted, as the generated joint does.
struct ScriptedSet {
    std::map<std::pair<int, int>, int> script;
    std::shared_ptr<ScriptedModel> encoder = std::make_shared<ScriptedModel>("streaming_encoder");
    std::shared_ptr<ScriptedModel> decoder = std::make_shared<ScriptedModel>("decoder");
    std::shared_ptr<ScriptedModel> joint = std::make_shared<ScriptedModel>("joint_decision");
    std::shared_ptr<ScriptedModel> fused = std::make_shared<ScriptedModel>("fused");
    std::vector<std::string> loaded;
    // Counts the encoder calls answered and is not set back by the manager's reset, so script keys
    // number the windows over the life of the set.
    int windows = 0;
    ScratchFolder folder{"eou-scripted"};

    // The encoder's responder holds this, and so does the loader made in manager(), so a set must
    // stay where it was built and outlive its managers.
    ScriptedSet() {
        std::ofstream(folder / "vocab.json") << R"({"0": "▁the", "1": "▁cat", "2": "s", "3": "▁sat", "1024": "<EOU>"})";
        encoder->setResponder([this](const FeatureMap& in) {
            const std::int64_t frames = 4;
            // Two rows per frame: row 0 holds the token id plus 1, row 1 the end-of-utterance
            // flag. The offset keeps id 0 apart from a frame with nothing to say, which stays 0.
            MultiArray encoded({1, 2, frames}, platform::ArrayDataType::float32);
            for (std::int64_t t = 0; t < frames; ++t) {
                const auto found = script.find({windows, static_cast<int>(t)});
                const std::int64_t token[] = {0, 0, t};
                const std::int64_t end[] = {0, 1, t};
                if (found != script.end() && found->second == eou) encoded.setValue(end, 1);
                if (found != script.end() && found->second != eou) encoded.setValue(token, found->second + 1);
            }
            ++windows;
            FeatureMap out{{"encoded_output", encoded}};
            // The large caches come back unchanged; the two small ones count the windows.
            for (const auto& [input, output] : {std::pair{"pre_cache", "new_pre_cache"},
                                                {"cache_last_channel_len", "new_cache_last_channel_len"}}) {
                auto next = in.at(input).clone();
                for (std::int64_t i = 0; i < next.count(); ++i) next.setValue(i, next.value(i) + 1);
                out.emplace(output, next);
            }
            return out;
        });
        decoder->setResponder([](const FeatureMap& in) {
            MultiArray out({1, 640, 1}, platform::ArrayDataType::float32);
            // Passes the last token through element 0 of the decoder output, where the joint's
            // answer looks for it.
            out.setValue(std::int64_t{0}, in.at("targets").value(std::int64_t{0}));
            return FeatureMap{{"decoder", out}, {"h_out", in.at("h_in").clone()}, {"c_out", in.at("c_in").clone()}};
        });
        joint->setResponder([](const FeatureMap& in) { return answer(in.at("encoder_step"), in.at("decoder_step").value(std::int64_t{0})); });
        // Does both steps in one call: it takes the last token straight from targets and hands the
        // states back itself, while the rule for the answer is shared with the joint.
        fused->setResponder([](const FeatureMap& in) {
            auto out = answer(in.at("encoder_step"), in.at("targets").value(std::int64_t{0}));
            out.emplace("h_out", in.at("h_in").clone());
            out.emplace("c_out", in.at("c_in").clone());
            return out;
        });
    }

    // Blank is the default, and also the answer for a token equal to the last one, which lets
    // decoding move on to the next frame. Id 1 is stored as 2: with last 0 the answer is 1, and
    // asked again with last 1 it is blank. An empty cell gives 0 - 1 = -1, and so blank.
    static FeatureMap answer(const MultiArray& step, double last) {
        int id = RnntDecoder::blankId;
        if (step.value(std::int64_t{1}) > 0) id = RnntDecoder::eouId;
        const double token = step.value(std::int64_t{0}) - 1;
        if (token >= 0 && token != last) id = static_cast<int>(token);
        return FeatureMap{{"token_id", MultiArray::of<std::int32_t>({1}, {id})}};
    }

    std::unique_ptr<StreamingEouAsrManager> manager(StreamingEouConfig config = {},
                                                    std::optional<std::string> fusedSwitch = std::nullopt,
                                                    bool withFusedFile = true) {
        if (withFusedFile) std::filesystem::create_directories(folder / "decoder_joint_decision_fused.mlmodelc");
        auto made = std::make_unique<StreamingEouAsrManager>(
            config,
            [this](const std::filesystem::path& bundle, const platform::ModelConfiguration&) {
                const auto name = bundle.filename().string();
                loaded.push_back(name);
                if (name == "streaming_encoder.mlmodelc") return std::shared_ptr<platform::NeuralModel>(encoder);
                if (name == "decoder.mlmodelc") return std::shared_ptr<platform::NeuralModel>(decoder);
                if (name == "joint_decision.mlmodelc") return std::shared_ptr<platform::NeuralModel>(joint);
                return std::shared_ptr<platform::NeuralModel>(fused);
            },
            [fusedSwitch](const std::string& name) {
                // Answers the switch from the test's own value, so the settings of the machine
                // running the test have no effect.
                return name == "VIREL_EOU_FUSED" ? fusedSwitch : std::nullopt;
            });
        made->loadModels(folder.path());
        return made;
    }
};

platform::PcmBlock block(std::size_t samples) { return platform::PcmBlock::mono(std::vector<float>(samples, 0.0f), 16000); }

std::size_t buffered(StreamingEouAsrManager& manager) { return Internals::impl(manager).audioBuffer.size(); }

TEST(StreamingEouAsrManager, ChunkSizeTableAndNames) {
    struct Row {
        StreamingChunkSize size;
        int duration, chunk, shift, mel, valid, pre, frameMs;
        const char* folder;
    };
    // The columns hang together. At 16 samples per ms, a shift of 5120 is 320 ms, shared by 4
    // valid frames of 80 ms; a shift of 1280 is 80 ms over 2 frames, so 40 ms each. Mel frames are
    // chunk / 160 + 1, as in 10080 / 160 + 1 = 64. The window of ms320 lasts 630 ms, not 320.
    const Row rows[] = {{StreamingChunkSize::ms160, 160, 2560, 1280, 17, 2, 16, 40, "160ms"},
                        {StreamingChunkSize::ms320, 630, 10080, 5120, 64, 4, 9, 80, "320ms"},
                        {StreamingChunkSize::ms1280, 1280, 20480, 20480, 129, 16, 16, 80, "1280ms"}};
    for (const auto& row : rows) {
        using namespace StreamingChunkSizes;
        EXPECT_EQ(durationMs(row.size), row.duration);
        EXPECT_EQ(chunkSamples(row.size), row.chunk);
        EXPECT_EQ(shiftSamples(row.size), row.shift);
        EXPECT_EQ(melFrames(row.size), row.mel);
        EXPECT_EQ(validOutputLen(row.size), row.valid);
        EXPECT_EQ(preCacheSize(row.size), row.pre);
        EXPECT_EQ(tokenFrameMs(row.size), row.frameMs);
        EXPECT_EQ(modelSubdirectory(row.size), row.folder);
        EXPECT_EQ(folderName(repo(row.size)), std::string("parakeet-eou-streaming/") + row.folder);
        EXPECT_EQ(makeParakeetEOUFamily({{row.size}})->displayName(),
                  "Parakeet EOU 120M (" + std::to_string(row.duration) + "ms)");
    }
    StreamingEouConfig bad;
    bad.chunkSize = static_cast<StreamingChunkSize>(7);
    EXPECT_THROW(makeParakeetEOUFamily({bad}), ASRError);
}

TEST(StreamingEouAsrManager, WindowsAdvanceByTheirShiftAndUnusedSamplesWait) {
    ScriptedSet set;
    auto manager = set.manager();
    manager->appendAudio(block(4000));
    manager->processBufferedAudio();
    // A window needs 2560 samples and takes 1280 off the buffer. 4000 goes to 2720, then to 1440,
    // which is too short for a third.
    EXPECT_EQ(set.encoder->predictionCount(), 2u);
    EXPECT_EQ(buffered(*manager), 1440u);
    manager->appendAudio(block(1120));
    manager->processBufferedAudio();
    EXPECT_EQ(set.encoder->predictionCount(), 3u);
    // Each window handed the previous window's caches on: the length cache counts the windows.
    const auto inputs = set.encoder->recordedInputs();
    EXPECT_EQ(inputs[2].at("cache_last_channel_len").value(std::int64_t{0}), 2);
    EXPECT_EQ(inputs[2].at("pre_cache").shape(), (MultiArray::Shape{1, 128, 16}));
    EXPECT_EQ(inputs[0].at("audio_signal").shape(), (MultiArray::Shape{1, 128, 17}));
    EXPECT_EQ(inputs[0].at("audio_length").value(std::int64_t{0}), 17);

    ScriptedSet wide;
    auto wider = wide.manager({StreamingChunkSize::ms320});
    wider->appendAudio(block(10080 + 5120));
    wider->processBufferedAudio();
    // 15200 samples fill one window and leave 10080, which is exactly enough for the second; its
    // shift then leaves 4960.
    EXPECT_EQ(wide.encoder->predictionCount(), 2u);
    EXPECT_EQ(buffered(*wider), 10080u - 5120u);
    EXPECT_EQ(wide.encoder->recordedInputs()[0].at("pre_cache").shape(), (MultiArray::Shape{1, 128, 9}));
}

TEST(StreamingEouAsrManager, TokenTimesCountValidFramesOfEveryWindow) {
    struct Case {
        StreamingChunkSize size;
        int firstMs;
        const char* text;  // frame 3 is past the valid frames at 160 ms
    };
    for (const auto& [size, expected, text] :
         {Case{StreamingChunkSize::ms160, 200, "cat"}, Case{StreamingChunkSize::ms1280, 2640, "cats"}}) {
        ScriptedSet set;
        // Both tokens belong to window 2. Frame 3 counts at 1280 ms, which has 16 valid frames,
        // but not at 160 ms, which has 2.
        set.script = {{{2, 1}, 1}, {{2, 3}, 2}};
        auto manager = set.manager({size});
        std::vector<std::string> partials;
        manager->setPartialTranscriptCallback([&](const std::string& text) { partials.push_back(text); });
        const int chunk = StreamingChunkSizes::chunkSamples(size);
        const int shift = StreamingChunkSizes::shiftSamples(size);
        // Exactly three windows. The result is empty although tokens were decoded, so the text is
        // taken from the callback here and not from process.
        EXPECT_EQ(manager->process(block(chunk + 2 * shift)), "");
        ASSERT_FALSE(manager->getTokenTimestampsMs().empty());
        // A time is (window x valid frames + frame) x frame length: (2 x 2 + 1) x 40 = 200 and (2
        // x 16 + 1) x 80 = 2640. The frames of the two windows without tokens count as well.
        EXPECT_EQ(manager->getTokenTimestampsMs().front(), expected);
        EXPECT_EQ(manager->getRawTokenStrings().front(), "▁cat");
        // At 1280 ms the first partial already holds both tokens, so it is sent once the window is
        // decoded and not token by token.
        EXPECT_EQ(partials.front(), text);
    }
}

TEST(StreamingEouAsrManager, EndOfUtteranceIsConfirmedAfterTheDebounceOfTokenlessAudio) {
    struct Case {
        const char* what;
        int debounceMs;
        std::map<std::pair<int, int>, int> script;
        int windows;
        std::vector<int> expectedMs;
    };
    // The time reported is the end of the confirming window: window 17 ends at 18 x 80 = 1440 ms.
    // With 17 windows the last one is window 16, one short. In the third case the word in window 5
    // drops the first wait, and the new one runs from window 6 to window 22, which ends at 23 x 80
    // = 1840 ms. With debounce 0, window 1 confirms at its own end, 2 x 80 = 160 ms.
    const Case cases[] = {
        // The token in window 1; 1,280 ms = 16 shifts of 80 ms later, at the end of window 17.
        {"confirmed after sixteen windows", 1280, {{{0, 0}, 0}, {{1, 0}, eou}}, 20, {1440}},
        {"not before", 1280, {{{0, 0}, 0}, {{1, 0}, eou}}, 17, {}},
        {"a token in between restarts it", 1280, {{{0, 0}, 0}, {{1, 0}, eou}, {{5, 0}, 3}, {{6, 0}, eou}}, 23, {1840}},
        {"debounce 0 confirms in the same window", 0, {{{0, 0}, 0}, {{1, 0}, eou}}, 3, {160}},
        {"with words in the window it does not start", 0, {{{1, 0}, 0}, {{1, 1}, eou}}, 4, {}},
        {"one confirmation until reset", 0, {{{1, 0}, eou}, {{4, 0}, 1}, {{5, 0}, eou}}, 8, {160}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSet set;
        set.script = c.script;
        StreamingEouConfig config;
        config.eouDebounceMs = c.debounceMs;
        auto manager = set.manager(config);
        int confirmations = 0;
        manager->setEouCallback([&](const std::string&) { ++confirmations; });
        // A window is two shifts long, so n windows need n + 1 shifts of samples.
        manager->appendAudio(block(1280 * (c.windows + 1)));
        manager->processBufferedAudio();
        EXPECT_EQ(set.encoder->predictionCount(), static_cast<std::size_t>(c.windows));
        EXPECT_EQ(manager->getEouTimestampsMs(), c.expectedMs);
        EXPECT_EQ(confirmations, static_cast<int>(c.expectedMs.size()));
        EXPECT_EQ(eouDetected(*manager), !c.expectedMs.empty());
    }
}

TEST(StreamingEouAsrManager, FinishDecodesEveryBufferedWindowThenThePaddedRest) {
    ScriptedSet set;
    set.script = {{{0, 0}, 0}, {{3, 0}, 1}, {{5, 1}, 3}};
    auto manager = set.manager();
    // Several windows appended and never processed: all are decoded, then the rest padded.
    manager->appendAudio(block(1280 * 6 + 1000));
    EXPECT_EQ(manager->finish(), "the cat sat");
    // 8680 samples hold five full windows and leave 8680 - 5 x 1280 = 2280. That rest is padded
    // into window 5, where the script puts the last word.
    EXPECT_EQ(set.encoder->predictionCount(), 6u);
    EXPECT_EQ(buffered(*manager), 0u);
    // Finishing also clears the times and token strings, so a caller who wants them must read them
    // before.
    EXPECT_TRUE(manager->getTokenTimestampsMs().empty());
    EXPECT_TRUE(manager->getRawTokenStrings().empty());
    EXPECT_TRUE(manager->getEouTimestampsMs().empty());

    // 1,000 samples alone: one padded window.
    ScriptedSet single;
    single.script = {{{0, 0}, 2}};
    auto short_ = single.manager();
    short_->appendAudio(block(1000));
    EXPECT_EQ(short_->finish(), "s");
    EXPECT_EQ(single.encoder->predictionCount(), 1u);
    // The encoder sees a full window however short the rest was: 1000 samples are padded up to 17
    // mel frames.
    EXPECT_EQ(single.encoder->recordedInputs()[0].at("audio_signal").shape()[2], 17);
}

TEST(StreamingEouAsrManager, AFailedWindowStaysBufferedAndResetStartsOver) {
    ScriptedSet set;
    auto manager = set.manager();
    set.encoder->enqueueError(std::make_exception_ptr(std::runtime_error("encoder down")));
    manager->appendAudio(block(2560));
    EXPECT_THROW(manager->processBufferedAudio(), std::runtime_error);
    // The shift is taken off only after the window succeeds, so the next call can run the same
    // window again. Dropping it first would lose 80 ms of audio.
    EXPECT_EQ(buffered(*manager), 2560u);
    manager->processBufferedAudio();
    EXPECT_EQ(buffered(*manager), 1280u);

    manager->reset();
    EXPECT_EQ(buffered(*manager), 0u);
    manager->appendAudio(block(2560));
    manager->processBufferedAudio();
    // Reset renews the caches as well as the buffer. Otherwise this window would be handed the
    // count left by the one before it.
    EXPECT_EQ(set.encoder->recordedInputs().back().at("cache_last_channel_len").value(std::int64_t{0}), 0);

    manager->cleanup();
    manager->appendAudio(block(2560));
    EXPECT_THROW(manager->processBufferedAudio(), ASRError);
    EXPECT_EQ(manager->getPartialTranscript(), "");

    StreamingEouAsrManager unloaded;
    EXPECT_EQ(unloaded.finish(), "");
}

TEST(StreamingEouAsrManager, TheFusedModelOnlyWithTheSwitchSetToOneAndItsFile) {
    struct Case {
        std::optional<std::string> value;
        bool file;
        bool fused;
    };
    // The value true does not switch it on, and a missing bundle falls back to the separate
    // decoder and joint rather than failing.
    for (const auto& c : {Case{"true", true, false}, Case{"1", true, true}, Case{"1", false, false},
                          Case{std::nullopt, true, false}}) {
        ScriptedSet set;
        set.script = {{{0, 0}, 1}};
        auto manager = set.manager({}, c.value, c.file);
        EXPECT_EQ(Internals::impl(*manager).rnntDecoder->usesFusedModel(), c.fused);
        manager->process(block(2560));
        EXPECT_EQ(manager->getPartialTranscript(), "cat");
        // The text is the same on both routes, so the call counts are what shows which model ran.
        EXPECT_EQ(set.fused->predictionCount() > 0, c.fused);
        EXPECT_EQ(set.joint->predictionCount() > 0, !c.fused);
    }
}

TEST(StreamingEouAsrManager, SilenceInjectionAndTheFeatureDump) {
    ScriptedSet set;
    StreamingEouConfig config;
    config.debugFeatures = true;
    auto manager = set.manager(config);
    injectSilence(*manager, 0.5);
    EXPECT_EQ(buffered(*manager), 8000u);
    EXPECT_THROW(injectSilence(*manager, -1), std::invalid_argument);
    // NaN compares false with everything, so a plain check for a value below zero would let it
    // through.
    EXPECT_THROW(injectSilence(*manager, std::nan("")), std::invalid_argument);
    manager->processBufferedAudio();

    const auto path = set.folder / "features.json";
    saveDebugFeatures(*manager, path);
    std::ifstream in(path);
    const auto dump = nlohmann::json::parse(in);
    // Five windows of 128 bands by 17 frames.
    EXPECT_EQ(dump["count"].get<int>(), 5 * 128 * 17);
    EXPECT_EQ(dump["mel_features"].size(), 5u * 128 * 17);
}

}  // namespace
