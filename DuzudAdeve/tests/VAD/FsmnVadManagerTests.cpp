// The FSMN frame detector on scripted models: the frame decisions, the windows long audio is scored in,
// the scorer's buckets, and its errors.
#include <gtest/gtest.h>

#include <cmath>

#include "DuzudAdeve/VAD/FsmnVadManager.h"
#include "DuzudAdeve/src/VAD/FsmnVadManagerInternals.h"
#include "platform/neural/testing/ScriptedModel.h"

namespace {

using namespace DuzudAdeve;
using Internals = FsmnVadManagerInternals;
using Segments = std::vector<FsmnVadSegment>;

// Run-length shorthand: each pair is a frame count and the silence probability held for that many
// frames. {{100, 1.0f}, {200, 0.0f}} gives 300 values with speech at indices 100 to 299, since low
// values mean speech.
std::vector<float> frames(std::initializer_list<std::pair<int, float>> runs) {
    std::vector<float> out;
    for (const auto& [count, value] : runs) out.insert(out.end(), static_cast<std::size_t>(count), value);
    return out;
}

TEST(FsmnVadManager, FrameDecisions) {
    // A frame lasts 10 ms. Speech starts at frame 100, its fifteenth frame is index 114, and 35
    // frames of lead take the start back to frame 79, or 790 ms. Speech stops at 3000 ms and the
    // segment closes 130 ms later.
    EXPECT_EQ(Internals::decide(frames({{100, 1.0f}, {200, 0.0f}, {200, 1.0f}})), (Segments{{790, 3130}}));
    // Fifty silent frames are too few to close the segment, so it runs to the end of the audio:
    // 350 frames, 3500 ms.
    EXPECT_EQ(Internals::decide(frames({{100, 1.0f}, {200, 0.0f}, {50, 1.0f}})), (Segments{{790, 3500}}));
    // Seventy seconds of unbroken speech are cut at 60 s, and the next segment begins 340 ms
    // before the cut, so neighbouring segments can overlap.
    EXPECT_EQ(Internals::decide(frames({{7000, 0.0f}})), (Segments{{0, 60000}, {59660, 70000}}));
    // 0.2 is speech; 14 speech frames never open a segment, 15 do.
    EXPECT_EQ(Internals::decide(frames({{100, 1.0f}, {200, 0.2f}, {200, 1.0f}})), (Segments{{790, 3130}}));
    EXPECT_TRUE(Internals::decide(frames({{100, 1.0f}, {14, 0.0f}, {200, 1.0f}})).empty());
    EXPECT_EQ(Internals::decide(frames({{100, 1.0f}, {15, 0.0f}, {200, 1.0f}})).size(), 1u);
    EXPECT_TRUE(Internals::decide({}).empty());
}

TEST(FsmnVadManager, Buckets) {
    // A frame count is rounded up to a length the scorer is run at, and an exact fit stays where
    // it is. The steps are uneven: 2049 goes straight to 3072. Zero means that no bucket is long
    // enough.
    const std::vector<std::pair<int, int>> table{{1, 512}, {512, 512}, {513, 1024}, {2049, 3072}, {3072, 3072}, {3073, 0}};
    for (const auto& [framesIn, bucket] : table) EXPECT_EQ(Internals::bucket(framesIn), bucket) << framesIn;
}

// A preprocessor whose frame f carries its first sample (so the frame's place in the audio) and a
// scorer that answers that value as the silence probability.
struct ScriptedFsmn {
    std::shared_ptr<platform::ScriptedModel> preprocessor = std::make_shared<platform::ScriptedModel>("pre");
    std::shared_ptr<platform::ScriptedModel> scorer = std::make_shared<platform::ScriptedModel>("scorer");
    std::string featuresName = "features", scoresName = "scores";

    // The responders capture `this` and read the output names when called, so a test can rename an
    // output after construction. For the same reason the object must stay at its address and
    // outlive the calls made through its manager.
    ScriptedFsmn() {
        preprocessor->setResponder([this](const platform::FeatureMap& inputs) {
            const auto& waveform = inputs.at("waveform");
            const std::int64_t count = waveform.shape()[1] / 160;
            std::vector<float> features(static_cast<std::size_t>(count * 400), 0.0f);
            // The waveform reaches the model multiplied by 32768; dividing here brings back the
            // original sample value, which then travels in the first of the frame's 400 features.
            for (std::int64_t f = 0; f < count; ++f) features[f * 400] = static_cast<float>(waveform.value(f * 160) / 32768);
            return platform::FeatureMap{{featuresName, platform::MultiArray::of({1, count, 400}, features)}};
        });
        scorer->setResponder([this](const platform::FeatureMap& inputs) {
            const auto& feats = inputs.at("feats");
            const std::int64_t bucket = feats.shape()[1];
            std::vector<float> scores(static_cast<std::size_t>(bucket * 2));
            // Each frame has two scores. The first is the one read as silence; the second stays
            // zero.
            for (std::int64_t f = 0; f < bucket; ++f) scores[f * 2] = static_cast<float>(feats.value(f * 400));
            return platform::FeatureMap{{scoresName, platform::MultiArray::of({1, bucket, 2}, scores)}};
        });
    }
    FsmnVadManager manager() { return FsmnVadManager(FsmnVadModels{preprocessor, scorer}); }
};

// Each sample holds 1e-4 × its frame's index in the whole audio.
std::vector<float> framedAudio(std::size_t samples) {
    std::vector<float> audio(samples);
    for (std::size_t i = 0; i < samples; ++i) audio[i] = static_cast<float>(i / 160) * 1e-4f;
    return audio;
}

TEST(FsmnVadManager, LongAudioIsScoredInOverlappingWindows) {
    ScriptedFsmn fsmn;
    auto manager = fsmn.manager();
    // 488320 samples are 3052 frames of 160, the most one window takes. The 538320 samples here
    // make 3364 whole frames, and the last 80 samples make none.
    const auto audio = framedAudio(488320 + 50000);
    const auto silence = Internals::silenceProbabilities(manager, audio);
    ASSERT_EQ(silence.size(), 3364u);
    // Scaling back by 1e4 recovers the frame index each score came from, so a frame dropped,
    // repeated or misplaced where the windows meet shows up at its position.
    for (std::size_t i = 0; i < silence.size(); ++i) ASSERT_EQ(std::lround(silence[i] * 1e4f), static_cast<long>(i)) << i;
    const auto pre = fsmn.preprocessor->recordedInputs();
    ASSERT_EQ(pre.size(), 2u);
    EXPECT_EQ(pre[0].at("waveform").shape()[1], 488320);
    EXPECT_EQ(pre[1].at("waveform").shape()[1], 50320);  // from two frames before the end of what was covered
    // The second window begins at frame 3050, sample 488000, which leaves 538320 - 488000 = 50320
    // samples.
    EXPECT_FLOAT_EQ(static_cast<float>(pre[1].at("waveform").value(0)), 3050 * 1e-4f * 32768);
    const auto scored = fsmn.scorer->recordedInputs();
    // The first window's 3052 frames go to bucket 3072, the second's 314 to bucket 512.
    EXPECT_EQ(scored[0].at("feats").shape(), (platform::MultiArray::Shape{1, 3072, 400}));
    EXPECT_EQ(scored[1].at("feats").shape(), (platform::MultiArray::Shape{1, 512, 400}));
    EXPECT_EQ(scored[1].at("feats").value(314 * 400), 0.0);  // past the frames: zeros

    // Audio of exactly one window must not start a second one for the overlap alone.
    ScriptedFsmn single;
    auto one = single.manager();
    EXPECT_EQ(Internals::silenceProbabilities(one, framedAudio(488320)).size(), 3052u);
    EXPECT_EQ(single.preprocessor->predictionCount(), 1u);
    // Empty audio calls no model.
    EXPECT_TRUE(one.detect(std::vector<float>{}).empty());
    EXPECT_EQ(single.preprocessor->predictionCount(), 1u);
}

TEST(FsmnVadManager, MissingOutputsAreProcessingFailures) {
    for (const auto& [which, text] : {std::pair{0, "FSMN-VAD preprocessor produced no `features`"},
                                      std::pair{1, "FSMN-VAD scorer produced no `scores`"}}) {
        ScriptedFsmn fsmn;
        (which == 0 ? fsmn.featuresName : fsmn.scoresName) = "other";
        auto manager = fsmn.manager();
        try {
            manager.detect(std::vector<float>(16000, 0.1f));
            FAIL();
        } catch (const FsmnVadError& error) {
            // message() is the bare text; what() puts the general prefix before it.
            EXPECT_EQ(error.message(), text);
            EXPECT_EQ(std::string(error.what()), std::string("ASR processing failed: ") + text);
        }
    }
    try {
        FsmnVadModels::load("/nonexistent-folder");
        FAIL();
    } catch (const FsmnVadError& error) {
        // Both models are absent from this folder; the error names the preprocessor, so that one
        // is looked for first.
        EXPECT_EQ(error.message(), "FSMN-VAD model not found: FsmnVadPreprocessor");
    }
}

}  // namespace
