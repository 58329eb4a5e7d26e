// The unified recognisers' steps on scripted models: the mel extractor, the transducer decoder, the
// streaming windower, the offline chunk layout and timings, the streaming recogniser's windows and
// rescoring cut, and loading.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <fstream>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/ParakeetUnified/ParakeetUnifiedFamily.h"
#include "DuzudAdeve/src/ASR/ParakeetUnified/ParakeetUnifiedInternals.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/neural/testing/ScriptedModel.h"

namespace {

using namespace DuzudAdeve;
using platform::FeatureMap;
using platform::MultiArray;
using platform::ScriptedModel;
using I = ParakeetUnifiedInternals;

// Scripted models stand in for the encoder, prediction network and joint, so each expected token,
// frame and time can be worked out by hand. Audio becomes mel frames, the windower or the chunk
// layout chooses the span to encode, the decoder turns encoder frames into emissions, and these
// become text and timings. The scripted joint replays a fixed id pattern, so the output depends on
// how many frames were decoded, not on the sound. With config13 a frame is 1,280 samples, a chunk
// is 13 frames and the look-ahead another 13. The recognisers need their models loaded before they
// process audio, and a finished stream needs reset() before it takes more.
const UnifiedConfig config13 = UnifiedConfig::published(70, 13, 13);

// ---------------------------------------------------------------- mel extractor and inputs

TEST(UnifiedMelExtractor, NormalisesOverTheValidFramesOnly) {
    UnifiedMelExtractor extractor(128, 16000);
    // One frame per 160-sample hop plus one: 16000 / 160 + 1 = 101. The tensor keeps this width
    // however little of the window is valid.
    ASSERT_EQ(extractor.totalFrames(), 101);
    std::vector<float> window(16000);
    for (std::size_t i = 0; i < window.size(); ++i) window[i] = 0.3f * std::sin(0.05f * static_cast<float>(i * i % 977));

    const auto none = extractor.features(window, 159);  // under one hop: nothing valid
    EXPECT_EQ(none.length.value(std::int64_t{0}), 0);
    for (std::int64_t k = 0; k < none.mel.count(); ++k) ASSERT_EQ(none.mel.value(k), 0.0) << k;

    // 1600 / 160 gives 10 valid frames. The window holds sound after sample 1600 as well, so the
    // zeros checked from frame 10 on come from masking and not from silent input.
    const auto ten = extractor.features(window, 1600);
    EXPECT_EQ(ten.mel.shape(), (MultiArray::Shape{1, 128, 101}));
    EXPECT_EQ(ten.length.value(std::int64_t{0}), 10);
    for (std::int64_t m = 0; m < 128; ++m) {
        double sum = 0;
        for (std::int64_t t = 0; t < 101; ++t) {
            const std::int64_t at[] = {0, m, t};
            if (t >= 10) {
                ASSERT_EQ(ten.mel.value(at), 0.0) << m << " " << t;  // exactly, whatever the padding held
            } else {
                sum += ten.mel.value(at);
            }
        }
        // The sum is compared with a tolerance because the mean is taken off in floating point;
        // the masked frames above are compared exactly.
        EXPECT_NEAR(sum, 0.0, 1e-3);  // each band's valid frames are centred
    }

    const auto one = extractor.features(window, 200);  // a single valid frame normalises to 0
    EXPECT_EQ(one.length.value(std::int64_t{0}), 1);
    for (std::int64_t k = 0; k < one.mel.count(); ++k) ASSERT_EQ(one.mel.value(k), 0.0);

    // 1000000 / 160 would be 6,250 frames, so the length is clamped to the tensor's 101.
    EXPECT_EQ(extractor.features(window, 1000000).length.value(std::int64_t{0}), 101);  // never past the window
}

TEST(UnifiedMelExtractor, ProvidersPickTheirInputByName) {
    // Four distinct values, so a provider that swapped two inputs would return the wrong number.
    const auto a = MultiArray::of<float>({1}, {1}), b = MultiArray::of<float>({1}, {2}), c = MultiArray::of<float>({1}, {3}),
               d = MultiArray::of<float>({1}, {4});
    // The optional is dereferenced unchecked, so this may be asked only for names the provider
    // answers.
    const auto first = [](const std::optional<MultiArray>& v) { return v->value(std::int64_t{0}); };
    const UnifiedEncoderFeatureProvider encoder(a, b);
    EXPECT_EQ(first(encoder.featureValue("mel")), 1);
    EXPECT_EQ(first(encoder.featureValue("mel_length")), 2);
    const UnifiedDecoderFeatureProvider decoder(a, b, c, d);  // h, c, targets, length
    EXPECT_EQ(first(decoder.featureValue("targets")), 3);
    EXPECT_EQ(first(decoder.featureValue("h_in")), 1);
    EXPECT_EQ(first(decoder.featureValue("c_in")), 2);
    EXPECT_EQ(first(decoder.featureValue("target_length")), 4);
    const UnifiedJointDecisionFeatureProvider joint(a, b);
    EXPECT_EQ(first(joint.featureValue("encoder_step")), 1);
    // The joint's provider gives its second array for a name it does not know, while
    // featureNames() lists just the two real inputs.
    EXPECT_EQ(first(joint.featureValue("anything")), 2);
    EXPECT_EQ(joint.featureNames(), (std::set<std::string>{"encoder_step", "decoder_step"}));
}

// ---------------------------------------------------------------- transducer decoder

// A prediction network whose state counts the tokens fed and whose output names the token fed.
std::shared_ptr<ScriptedModel> predictionNetwork() {
    // Only h_in drives the count: each run returns h_in + 1 throughout h_out. Reading one element
    // of the carried state therefore tells how many tokens led up to it.
    auto model = std::make_shared<ScriptedModel>("decoder");
    model->setResponder([](const FeatureMap& in) {
        MultiArray out({1, 640, 1}, platform::ArrayDataType::float32);
        out.setValue(std::int64_t{0}, in.at("targets").value(std::int64_t{0}));
        MultiArray h({2, 1, 640}, platform::ArrayDataType::float32);
        h.fill(in.at("h_in").value(std::int64_t{0}) + 1);
        // c_out is a clone, so both states carry the same count in separate arrays.
        return FeatureMap{{"decoder", out}, {"h_out", h}, {"c_out", h.clone()}};
    });
    return model;
}

// A joint emitting the pattern's ids in turn (1024 is the blank), with a probability when asked.
std::shared_ptr<ScriptedModel> joint(std::vector<int> pattern, bool withProb = true) {
    // The pattern must not be empty, because its size is the divisor that wraps the position.
    auto model = std::make_shared<ScriptedModel>("joint");
    // The position lives behind a shared pointer, so it survives from call to call even if the
    // responder is copied. It runs on across decode calls and decoder resets; only a new joint
    // starts the pattern again.
    auto at = std::make_shared<std::size_t>(0);
    model->setResponder([pattern, at, withProb](const FeatureMap&) {
        const int id = pattern[(*at)++ % pattern.size()];
        FeatureMap out{{"token_id", MultiArray::of<std::int32_t>({1}, {id})}};
        if (withProb) out.emplace("token_prob", MultiArray::of<float>({1}, {0.75f}));
        return out;
    });
    return model;
}

MultiArray encoderFrames(std::int64_t frames) {
    // Time is the last axis, as the decoder's frame ranges expect. Each column carries its own
    // index in row 1.
    MultiArray out({1, 4, frames}, platform::ArrayDataType::float32);
    for (std::int64_t t = 0; t < frames; ++t) {
        const std::int64_t at[] = {0, 1, t};
        out.setValue(at, static_cast<double>(t));
    }
    return out;
}

TEST(UnifiedRnntDecoder, RangesLimitsAndCarriedState) {
    auto prediction = predictionNetwork();
    UnifiedRnntDecoder decoder(prediction, joint({7, 1024}), config13);
    EXPECT_TRUE(decoder.decode(encoderFrames(10), 5, 5, 0).empty());  // an empty range still runs the network
    EXPECT_EQ(prediction->predictionCount(), 1u);
    // A fresh decoder has no previous token, so the blank, 1024, is fed as the start token.
    EXPECT_EQ(prediction->recordedInputs()[0].at("targets").value(std::int64_t{0}), 1024);

    // Frames 0..<5 then 5..<10 give what one call over 0..<10 gives.
    UnifiedRnntDecoder split(predictionNetwork(), joint({7, 1024, 8, 1024}), config13);
    // A blank ends a frame, so this pattern yields one token per frame, 7 and 8 in turn. Frames 0
    // to 4 use ten joint calls and end in the middle of the pattern; the second call goes on from
    // there with an 8 on frame 5.
    auto parts = split.decode(encoderFrames(10), 0, 5, 100);
    const auto rest = split.decode(encoderFrames(10), 5, 10, 100);
    parts.insert(parts.end(), rest.begin(), rest.end());
    UnifiedRnntDecoder whole(predictionNetwork(), joint({7, 1024, 8, 1024}), config13);
    EXPECT_EQ(parts, whole.decode(encoderFrames(10), 0, 10, 100));
    ASSERT_EQ(parts.size(), 10u);
    // Frame 3 takes the fourth token, 8, and the offset of 100 makes its global index 103.
    EXPECT_EQ(parts[3], (UnifiedRnntDecoder::Emission{8, 103, 0.75f}));
    EXPECT_EQ(split.lastToken(), 8);
    // The ten are the blank and the first nine tokens. The tenth is held as lastToken and is fed
    // from this state when the next call begins, which is how the split ranges join without
    // feeding a token twice.
    EXPECT_EQ(split.hState().value(std::int64_t{0}), 10);  // before the last token was fed: ten fed so far

    split.reset();
    EXPECT_EQ(split.lastToken(), 1024);
    EXPECT_EQ(split.hState().value(std::int64_t{0}), 0);

    // A joint that never answers blank: exactly the limit per frame, each on the frame's global index.
    UnifiedRnntDecoder greedy(predictionNetwork(), joint({9}, false), config13);
    // Frames 1 and 2 each stop at config13's limit of 10 symbols, giving 20 tokens. The offset of
    // 40 puts tokens 0 to 9 on frame 41 and 10 to 19 on frame 42. Without the limit a joint that
    // never answers blank would hold the decoder on one frame for ever.
    const auto many = greedy.decode(encoderFrames(3), 1, 3, 40);
    ASSERT_EQ(many.size(), 20u);
    EXPECT_EQ(many[9].frame, 41);
    EXPECT_EQ(many[10].frame, 42);
    EXPECT_EQ(many[0].prob, 0.0f);  // no token_prob: probability 0

    auto limited = config13;
    // With a limit of 0 the joint is not asked even once, so the limit is checked before the call
    // rather than after it.
    limited.maxSymbolsPerFrame = 0;
    auto silent = joint({9});
    UnifiedRnntDecoder none(predictionNetwork(), silent, limited);
    EXPECT_TRUE(none.decode(encoderFrames(3), 0, 3, 0).empty());
    EXPECT_EQ(silent->predictionCount(), 0u);
}

TEST(UnifiedRnntDecoder, AFailingCallLeavesTheStateAsItWas) {
    auto failing = std::make_shared<ScriptedModel>("joint");
    // The first call succeeds with token 7 and the second throws, so the failure comes when there
    // is already progress to lose. State is committed only at the end of a whole decode, which is
    // why lastToken and hState still read as fresh.
    failing->enqueueOutputs({{"token_id", MultiArray::of<std::int32_t>({1}, {7})}});
    failing->enqueueError(std::make_exception_ptr(std::runtime_error("joint broke")));
    UnifiedRnntDecoder decoder(predictionNetwork(), failing, config13);
    EXPECT_THROW(decoder.decode(encoderFrames(4), 0, 4, 0), std::runtime_error);
    EXPECT_EQ(decoder.lastToken(), 1024);
    EXPECT_EQ(decoder.hState().value(std::int64_t{0}), 0);

    auto broken = std::make_shared<ScriptedModel>("decoder");
    broken->enqueueError(std::make_exception_ptr(std::runtime_error("prediction broke")));
    UnifiedRnntDecoder empty(broken, joint({1024}), config13);
    // The range 2..<2 holds no frame, so the joint is never reached and the error can only come
    // from feeding the start token.
    EXPECT_THROW(empty.decode(encoderFrames(4), 2, 2, 0), std::runtime_error);  // the first run's failure

    auto missing = std::make_shared<ScriptedModel>("joint");
    missing->setResponder([](const FeatureMap&) { return FeatureMap{}; });
    UnifiedRnntDecoder noId(predictionNetwork(), missing, config13);
    try {
        noId.decode(encoderFrames(2), 0, 2, 0);
        ADD_FAILURE() << "no token_id accepted";
    } catch (const ASRError& error) {
        EXPECT_EQ(error.message(), "Unified joint decision missing token_id");
    }
}

// ---------------------------------------------------------------- streaming windower

TEST(UnifiedStreamingWindower, TheWorkedExample) {
    // The windower remembers what it has handed out, so the order of the calls below matters: each
    // continues from the one before.
    UnifiedStreamingWindower windower{config13};
    using Plan = UnifiedStreamingWindower::Plan;
    EXPECT_EQ(windower.nextWindow(33279, false), std::nullopt);
    // The first window needs 26 frames, chunk plus look-ahead: 26 * 1280 = 33,280 samples. The
    // plan reads start, end, the start as a global frame, and the frames held back at the end.
    EXPECT_EQ(windower.nextWindow(33280, false), (Plan{0, 33280, 0, 13}));
    std::vector<Plan> plans;
    while (const auto plan = windower.nextWindow(133120, false)) plans.push_back(*plan);
    // From 33,280 the end moves on by one chunk of 16,640 samples, so 133,120 is reached in six
    // steps.
    ASSERT_EQ(plans.size(), 6u);
    for (std::size_t k = 0; k + 1 < plans.size(); ++k) EXPECT_EQ(plans[k].startSample, 0) << k;  // ends 49920 … 116480
    EXPECT_EQ(plans[4].endSample, 116480);
    // A window holds at most 70 + 13 + 13 = 96 frames, or 122,880 samples. 133120 - 122880 =
    // 10,240, which is frame 8; until the end passes 122,880 the start stays at 0.
    EXPECT_EQ(plans.back(), (Plan{10240, 133120, 8, 13}));
    // 140000 - 122880 = 17,120 is not a whole frame, so the start is rounded up to 14 * 1280 =
    // 17,920. Rounding down to 16,640 would make the window longer than 96 frames. A final window
    // holds nothing back.
    EXPECT_EQ(windower.nextWindow(140000, true), (Plan{17920, 140000, 14, 0}));
    EXPECT_TRUE(windower.finalFlushEmitted);
    EXPECT_EQ(windower.nextWindow(200000, true), std::nullopt);
}

TEST(UnifiedStreamingWindower, EdgeCases) {
    using Plan = UnifiedStreamingWindower::Plan;
    UnifiedStreamingWindower empty{config13};
    EXPECT_EQ(empty.nextWindow(0, true), std::nullopt);
    // A final call without any audio gives no plan and does not mark the flush as done.
    EXPECT_FALSE(empty.finalFlushEmitted);

    UnifiedStreamingWindower shortFinal{config13};
    // A final window needs no minimum length, and its end stays at the true sample count although
    // 10,000 is not a whole number of frames.
    EXPECT_EQ(shortFinal.nextWindow(10000, true), (Plan{0, 10000, 0, 0}));

    UnifiedStreamingWindower exact{config13};
    EXPECT_EQ(exact.nextWindow(33280, false), (Plan{0, 33280, 0, 13}));
    EXPECT_EQ(exact.nextWindow(33280, false), std::nullopt);
    EXPECT_EQ(exact.nextWindow(33280, true), (Plan{0, 33280, 0, 0}));  // the flush of the held-back frames

    UnifiedStreamingWindower finalAtOnce{config13};
    // When the stream is already final, the span comes out once with nothing held back, not first
    // as a normal window and then as a flush.
    EXPECT_EQ(finalAtOnce.nextWindow(33280, true), (Plan{0, 33280, 0, 0}));

    // Starts are whole frames even when the end is not.
    UnifiedStreamingWindower odd{config13};
    std::int64_t total = 0;
    for (int k = 0; k < 40; ++k) {
        // 7,777 shares no factor with 1,280, so none of the 40 totals falls on a frame boundary.
        total += 7777;
        while (const auto plan = odd.nextWindow(total, false)) EXPECT_EQ(plan->startSample % 1280, 0);
    }
}

// ---------------------------------------------------------------- offline layout and timings

TEST(UnifiedAsrManager, ChunkStartsCoverEverySample) {
    struct Case {
        std::int64_t total;
        std::vector<std::int64_t> starts;
    } cases[] = {{0, {}}, {239360, {0}}, {240000, {0, 207360}}, {300000, {0, 207360}}, {230000, {0}},
                 {480000, {0, 207360, 414720}}, {960000, {0, 207360, 414720, 622080, 829440}}};
    // A chunk is 187 frames and the overlap 25 frames, or 2 s, so starts lie 239360 - 32000 =
    // 207,360 samples apart, again whole frames (162).
    EXPECT_EQ(I::chunkSamples(config13), 239360);
    EXPECT_EQ(I::overlapSamples(config13), 32000);
    for (const auto& c : cases) {
        const auto starts = I::chunkStarts(config13, c.total);
        // A further start is added only while the last chunk ends short of the audio. 239,360 fits
        // one chunk, 240,000 is 640 samples too long and needs a second, and 480,000 needs a third
        // because the second ends at 446,720.
        EXPECT_EQ(starts, c.starts) << c.total;
        if (!starts.empty()) {
            EXPECT_GE(starts.back() + I::chunkSamples(config13), c.total) << c.total;
        }
    }
}

TEST(UnifiedAsrManager, TokenTimingsAreGlobalAndNeverOverlap) {
    const std::unordered_map<int, std::string> vocabulary{{1, "\u2581hi"}, {2, "s"}};
    // A token on local frame 3 of the chunk at 207,360 is global frame 165.
    const auto timings = I::tokenTimings({{1, 165, 0.5f, 0}, {9, 166, 1, 0}, {2, 165, 0.25f, 0}, {1, 170, 1, 0}},
                                         0.08, vocabulary, 13.65);
    ASSERT_EQ(timings.size(), 3u);  // id 9 has no piece
    EXPECT_EQ(timings[0].token, " hi");
    EXPECT_DOUBLE_EQ(timings[0].startTime, 13.2);
    // One frame would end at 13.28, but token 2 starts on the same frame at 13.2. The skipped id 9
    // lies between them and plays no part: the bound comes from the next token that has a piece.
    EXPECT_DOUBLE_EQ(timings[0].endTime, 13.2);  // moved back to the next start
    EXPECT_DOUBLE_EQ(timings[1].endTime, 13.28);
    EXPECT_DOUBLE_EQ(timings[2].startTime, 13.6);
    EXPECT_DOUBLE_EQ(timings[2].endTime, 13.65);  // the clip ends first
    EXPECT_DOUBLE_EQ(I::tokenTimings({{1, 170, 1, 0}}, 0.08, vocabulary, 10.0)[0].endTime, 13.6);  // never before its start
}

// ---------------------------------------------------------------- recognisers over scripted models

// A folder with a vocabulary and scripted models for every file of the family.
struct ScriptedSet {
    // Deleted together with the set, so the vocabulary file can be read only while the set lives.
    platform::testing::ScratchFolder folder;
    std::shared_ptr<ScriptedModel> encoder = std::make_shared<ScriptedModel>("encoder");
    std::shared_ptr<ScriptedModel> decoder = predictionNetwork();
    std::shared_ptr<ScriptedModel> jointModel;
    std::vector<std::pair<std::string, platform::ComputeUnits>> loads;
    std::vector<int> loadThreads;  // each load's intra-op thread count, in the order of `loads`
    // When set, loading the bundle of this name throws; the other bundles still load.
    std::optional<std::string> failingFile;

    explicit ScriptedSet(std::vector<int> pattern = {5, 1024}) : jointModel(joint(std::move(pattern))) {
        std::ofstream(folder.path() / "vocab.json") << R"({"5": "\u2581x", "6": "y"})";
        // Every frame of the window: encoder_length is mel_length / 8.
        encoder->setResponder([](const FeatureMap& in) {
            // Undoes the extra mel frame and divides by the encoder's subsampling of 8: a full
            // window has 769 mel frames, and (769 - 1) / 8 = 96.
            const auto frames = (in.at("mel").shape()[2] - 1) / 8;
            const auto valid = static_cast<std::int32_t>(in.at("mel_length").value(std::int64_t{0}) / 8);
            return FeatureMap{{"encoder", MultiArray({1, 4, frames}, platform::ArrayDataType::float32)},
                              {"encoder_length", MultiArray::of<std::int32_t>({1}, {valid})}};
        });
    }
    UnifiedModelLoader loader() {
        // The closure keeps a pointer to this set, so the set must outlive each load made through
        // it and must not be moved. Repeated loads return the same scripted models, whose call
        // counts and pattern position run on.
        return [this](const std::filesystem::path& bundle,
                      const platform::ModelConfiguration& configuration) -> std::shared_ptr<platform::NeuralModel> {
            const auto name = bundle.filename().string();
            // Recorded before the failure check, so a load that throws is listed too.
            loads.emplace_back(name, configuration.computeUnits);
            loadThreads.push_back(configuration.intraOpThreads);
            if (failingFile && name == *failingFile) throw std::runtime_error("cannot plan " + name);
            // Bundles are told apart by a part of their name; whatever names neither the decoder
            // nor the joint is taken for the encoder.
            if (name.find("decoder") != std::string::npos) return decoder;
            if (name.find("joint") != std::string::npos) return jointModel;
            return encoder;
        };
    }
};

platform::PcmBlock silence(std::size_t samples) {
    // One static buffer outlives every block cut from it. A request may not exceed its 2,000,000
    // samples, since first() does not check the bound.
    static std::vector<float> zeros(2000000);
    return platform::PcmBlock::mono(std::span(zeros).first(samples), 16000);
}

TEST(StreamingUnifiedAsrManager, DecodesOnlyFramesWithTheirLookAhead) {
    ScriptedSet set;
    StreamingUnifiedAsrManager manager(std::nullopt, config13, UnifiedEncoderPrecision::int8, set.loader());
    // The name gives the latency of chunk plus look-ahead: 26 frames of 80 ms are 2,080 ms.
    EXPECT_EQ(manager.displayName(), "Parakeet Unified 0.6B (2080ms)");
    EXPECT_THROW(manager.processBufferedAudio(), ASRError);  // nothing loaded
    manager.loadModels(set.folder.path());
    std::vector<std::string> partials;
    manager.setPartialTranscriptCallback([&](const std::string& text) { partials.push_back(text); });

    manager.appendAudio(silence(33279));  // one sample short of chunk and look-ahead
    manager.processBufferedAudio();
    EXPECT_EQ(set.encoder->predictionCount(), 0u);
    EXPECT_EQ(manager.getPartialTranscript(), "");

    manager.appendAudio(silence(1));
    manager.processBufferedAudio();  // frames 0..<13 decoded, 13 held back: one token each
    auto timings = manager.consumeTokenTimings();
    ASSERT_EQ(timings.size(), 13u);
    EXPECT_TRUE(manager.consumeTokenTimings().empty());  // taken once
    // The callback runs once for the window, not once for each of its 13 tokens.
    EXPECT_EQ(partials.size(), 1u);

    manager.appendAudio(silence(16640 * 7));  // frame 100 lies in the seventh window after the first
    manager.processBufferedAudio();
    timings = manager.consumeTokenTimings();
    ASSERT_GE(timings.size(), 88u);
    // Index 87 follows the 13 timings already taken, so it is frame 13 + 87 = 100. The seventh
    // window decodes frames 91 to 103, and 100 * 0.08 = 8.0 s.
    EXPECT_DOUBLE_EQ(timings[87].startTime, 8.0);  // global frame 100
    EXPECT_DOUBLE_EQ(timings[87].endTime, 8.08);
    EXPECT_EQ(timings[87].token, " x");

    const auto text = manager.finish();  // the held-back frames too
    EXPECT_EQ(text.rfind("x x", 0), 0u);  // trimmed: no leading space
    // 117 frames: finish() returns the text of the whole stream, including tokens whose timings
    // were consumed earlier.
    const auto frames = (33280 + 16640 * 7) / 1280;
    EXPECT_EQ(std::count(text.begin(), text.end(), 'x'), frames);
    manager.appendAudio(silence(50000));
    EXPECT_EQ(manager.finish(), text);  // nothing more after the final window until reset()

    // reset() does not rewind the scripted joint, but each decoded frame uses up one full pattern
    // of token and blank, so the next stream starts on a token again.
    manager.reset();
    EXPECT_EQ(manager.getPartialTranscript(), "");
    manager.appendAudio(silence(32000));  // 2 s, then finish: one final window decoding all 25 frames
    EXPECT_EQ(manager.finish(), [] {
        std::string s;
        for (int k = 0; k < 25; ++k) s += k ? " x" : "x";
        return s;
    }());
}

TEST(StreamingUnifiedAsrManager, TokensOnOneFrameAndWithoutAVocabulary) {
    ScriptedSet set({5, 6, 1024});  // two tokens a frame
    StreamingUnifiedAsrManager manager(std::nullopt, config13, UnifiedEncoderPrecision::int8, set.loader());
    manager.loadModels(set.folder.path());
    manager.appendAudio(silence(2560));
    // Two frames of " x" and "y" give " xy xy", and the leading space is trimmed.
    EXPECT_EQ(manager.finish(), "xy xy");
    const auto timings = manager.consumeTokenTimings();
    ASSERT_EQ(timings.size(), 4u);
    EXPECT_DOUBLE_EQ(timings[0].endTime, 0.0);  // clamped to the next token's start on the same frame
    EXPECT_DOUBLE_EQ(timings[1].endTime, 0.08);
    // Taking the token timings leaves no word timings to take.
    EXPECT_EQ(manager.consumeWordTimings().size(), 0u);

    manager.reset();
    // Reaches into the loaded models to drop only the vocabulary. Processing carries on without
    // it, while finish() throws because it has a text to return.
    I::impl(manager).models.tokenizer.reset();
    manager.appendAudio(silence(40000));
    manager.processBufferedAudio();  // decodes, but without a vocabulary no text and no timings
    EXPECT_GT(set.jointModel->predictionCount(), 0u);
    EXPECT_EQ(manager.getPartialTranscript(), "");
    EXPECT_TRUE(manager.consumeTokenTimings().empty());
    EXPECT_THROW(manager.finish(), ASRError);
}

TEST(StreamingUnifiedAsrManager, AFailedWindowLosesItsTokensButTheStreamMovesOn) {
    ScriptedSet set;
    StreamingUnifiedAsrManager manager(std::nullopt, config13, UnifiedEncoderPrecision::int8, set.loader());
    manager.loadModels(set.folder.path());
    // The queued error is used up by one call; after it the set's normal responder answers again.
    set.encoder->enqueueError(std::make_exception_ptr(std::runtime_error("encoder broke")));
    manager.appendAudio(silence(33280));
    EXPECT_THROW(manager.processBufferedAudio(), std::runtime_error);
    // The windower advances before the encoder runs and is not wound back on failure, so the same
    // window is not tried again.
    EXPECT_EQ(I::impl(manager).windower.consumedSamples, 33280);  // kept as it is: the window is gone
    manager.appendAudio(silence(16640));
    manager.processBufferedAudio();
    const auto timings = manager.consumeTokenTimings();
    ASSERT_FALSE(timings.empty());
    EXPECT_DOUBLE_EQ(timings.front().startTime, 0.0);  // decoding had not started: the next window takes frame 0

    // A window that reaches before the kept audio is refused.
    auto& impl = I::impl(manager);
    // Pretends the first 20,000 samples were trimmed, so a window starting at sample 0 has no
    // audio behind it.
    impl.samplesGlobalStart = 20000;
    try {
        I::processWindow(impl, {0, 1280, 0, 0});
        ADD_FAILURE() << "out-of-range window decoded";
    } catch (const ASRError& error) {
        EXPECT_EQ(error.message(), "Streaming window out of range (trimmed too aggressively)");
    }
}

TEST(StreamingUnifiedAsrManager, LoadingPicksComputeUnitsAndStartsAFreshDecoder) {
    ScriptedSet set;
    platform::ModelConfiguration all;
    all.computeUnits = platform::ComputeUnits::all;
    StreamingUnifiedAsrManager fp16(all, UnifiedConfig::published(70, 7, 1), UnifiedEncoderPrecision::fp16,
                                    set.loader());
    fp16.loadModels(set.folder.path());
    using U = platform::ComputeUnits;
    // The streaming encoder's file name carries the geometry, and fp16 adds no suffix. The decoder
    // and the joint run on the CPU even though the caller asked for all units.
    const std::vector<std::pair<std::string, U>> expected{
        {"parakeet_unified_encoder_streaming_70_7_1.mlmodelc", U::all},
        {"parakeet_unified_decoder.mlmodelc", U::cpuOnly},
        {"parakeet_unified_joint_decision_single_step.mlmodelc", U::cpuOnly}};
    EXPECT_EQ(set.loads, expected);

    // The records add up over all managers that use this set, so they are cleared before the next
    // one loads.
    set.loads.clear();
    set.loadThreads.clear();
    // The int8 encoder's other compute units keep the thread count the caller asked of every model.
    auto oneThread = all;
    oneThread.intraOpThreads = 1;
    StreamingUnifiedAsrManager int8(oneThread, config13, UnifiedEncoderPrecision::int8, set.loader());
    int8.loadModels(set.folder.path());
    EXPECT_EQ(set.loads.front(),
              std::make_pair(std::string("parakeet_unified_encoder_streaming_70_13_13_int8.mlmodelc"), U::cpuAndNeuralEngine));
    EXPECT_EQ(set.loadThreads, std::vector<int>(3, 1));
    // Loading again replaces the decoder, which starts from its zero state.
    int8.appendAudio(silence(40000));
    int8.processBufferedAudio();
    // 40,000 samples are enough for one window, so the decoder has moved off the blank and the
    // reload has a state to discard.
    EXPECT_NE(I::impl(int8).models.rnntDecoder->lastToken(), 1024);
    int8.loadModels(set.folder.path());
    EXPECT_EQ(I::impl(int8).models.rnntDecoder->lastToken(), 1024);

    for (const auto precision : {UnifiedEncoderPrecision::fp16, UnifiedEncoderPrecision::int8}) {
        ScriptedSet failing;
        // The name comes from the loading rules themselves, so it matches the file the manager
        // asks for at either precision.
        failing.failingFile = UnifiedLoading{true, config13, precision, all, {}}.encoderFile();
        StreamingUnifiedAsrManager manager(all, config13, precision, failing.loader());
        DuzudAdeve::testing::LogCapture log;
        EXPECT_THROW(manager.loadModels(failing.folder.path()), std::runtime_error);
        // Both precisions pass the loader's error on to the caller; only int8 adds the explanation
        // to the log.
        EXPECT_EQ(log.contains("int8 unified encoder failed to load. The runtime could not build an execution plan"),
                  precision == UnifiedEncoderPrecision::int8);
        EXPECT_EQ(log.contains("Underlying error: cannot plan"), precision == UnifiedEncoderPrecision::int8);
    }
}

TEST(UnifiedAsrManager, EngineUseAndEmptyAudio) {
    ScriptedSet set;
    UnifiedAsrManager manager(std::nullopt, config13, UnifiedEncoderPrecision::int8, set.loader());
    EXPECT_EQ(manager.mlConfiguration().computeUnits, platform::ComputeUnits::cpuAndNeuralEngine);
    EXPECT_TRUE(manager.mlConfiguration().allowLowPrecisionAccumulationOnGPU);
    // The vocabulary is checked before the length, so even empty audio throws until the models are
    // loaded. Afterwards it gives an empty text without running the encoder.
    EXPECT_THROW(manager.transcribe(std::vector<float>{}), ASRError);  // no vocabulary yet
    manager.loadModels(set.folder.path());
    EXPECT_EQ(set.loads.front().first, "parakeet_unified_encoder_int8.mlmodelc");
    EXPECT_EQ(manager.transcribe(std::vector<float>{}), "");
    EXPECT_EQ(set.encoder->predictionCount(), 0u);

    std::vector<std::string> partials;
    manager.setPartialTranscriptCallback([&](const std::string& text) { partials.push_back(text); });
    EXPECT_EQ(manager.finish(), "");
    // Finishing without audio still reports once, with an empty text.
    EXPECT_EQ(partials, std::vector<std::string>{""});
    manager.appendAudio(silence(2560));
    manager.processBufferedAudio();
    // Unlike the streaming recogniser, processBufferedAudio() decodes nothing here.
    EXPECT_EQ(set.encoder->predictionCount(), 0u);  // the audio waits for finish()
    EXPECT_EQ(manager.finish(), "x x");
    EXPECT_EQ(manager.getPartialTranscript(), "x x");
    manager.cleanup();
    EXPECT_EQ(manager.getPartialTranscript(), "");
    // cleanup() drops the models along with the transcript, so the recogniser is back to needing a
    // load.
    EXPECT_THROW(manager.finish(), ASRError);
    manager.loadModels(set.folder.path());  // the callback and configuration survive
    manager.appendAudio(silence(1280));
    EXPECT_EQ(manager.finish(), "x");
    EXPECT_EQ(partials.back(), "x");
}

// ---------------------------------------------------------------- rescoring cut

TEST(UnifiedVocabularyRescoring, SegmentsEndBeforeTheLastWordStart) {
    // Each token lasts one frame of 0.08 s; only the text and the start vary.
    const auto timing = [](const char* token, double start) { return TokenTiming{token, 0, start, start + 0.08, 1}; };
    const std::vector<TokenTiming> four{timing(" a", 0), timing("b", 1), timing(" c", 2), timing("d", 3)};
    // A piece with a leading space starts a word. " c" at index 2 starts the last one, which later
    // pieces may still extend, so the segment takes just the two tokens before it. At the end of
    // the stream nothing more can follow and all four go.
    EXPECT_EQ(I::vocabSegmentCut(four, false), 2u);
    EXPECT_EQ(I::vocabSegmentCut(four, true), 4u);
    // A single word that may still grow leaves nothing to cut, so there is no segment.
    EXPECT_EQ(I::vocabSegmentCut({timing(" word", 0), timing("s", 1)}, false), std::nullopt);
    EXPECT_EQ(I::vocabSegmentCut({}, true), std::nullopt);

    // The second argument is where the kept audio starts, in seconds. Times are shifted to count
    // from there: 10.5 - 10.0 = 0.5.
    const auto local = I::segmentLocalTimings({timing(" early", 9.0), timing(" late", 10.5)}, 10.0);
    ASSERT_EQ(local.size(), 1u);  // what starts before the kept audio is left out
    EXPECT_DOUBLE_EQ(local[0].startTime, 0.5);
    EXPECT_DOUBLE_EQ(local[0].endTime, 0.58);
}

TEST(UnifiedConfig, TheFamilyDoorValidates) {
    auto bad = config13;
    // Samples are turned into frames by dividing by this value, so zero is refused when the family
    // is made, before any model is loaded.
    bad.frameSamples = 0;
    EXPECT_THROW(makeParakeetUnifiedFamily({bad}), ASRError);
    // With no configuration given, the family's name shows the same 2,080 ms latency as config13.
    EXPECT_EQ(makeParakeetUnifiedFamily({})->displayName(), "Parakeet Unified 0.6B (2080ms)");
}

}  // namespace
