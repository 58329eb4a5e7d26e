// The whole-recording Sortformer diarizer on scripted models: the window input, the window geometry,
// stitching and averaging, and the diarizer's lifecycle and decisions.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <thread>
#include <random>

#include "DuzudAdeve/Diarizer/Sortformer/OfflineSortformerDiarizer.h"
#include "DuzudAdeve/Diarizer/Sortformer/SortformerError.h"
#include "DuzudAdeve/src/Diarizer/Sortformer/SortformerInternals.h"
#include "platform/neural/testing/ScriptedModel.h"
#include "DuzudAdeve/tests/Sortformer/SortformerTestSupport.h"

using namespace DuzudAdeve;
using platform::ArrayDataType;
using platform::FeatureMap;
using platform::MultiArray;

namespace {

// A full window is 3072 mel frames of 128 bands in and 384 output frames of 4 speaker slots out,
// so one output frame stands for 3072 / 384 = 8 mel frames. The literal 8 and the rounding (n + 7)
// / 8 in the tests below rest on that ratio and must change with it.
constexpr int W = OfflineSortformerConfig::windowMelFrames();
constexpr int F = OfflineSortformerConfig::melFeatures;
constexpr int S = OfflineSortformerConfig::numSpeakers;
constexpr int window = OfflineSortformerConfig::windowOutputFrames;

platform::ModelDescription offlineDescription() {
    return {{{"mel", ArrayDataType::float32, {1, F, W}}, {"mel_length", ArrayDataType::int32, {1}}},
            {{"speaker_preds", ArrayDataType::float32, {1, window, S}}}};
}

// A model answering each window with `activity(validMelFrames, frame, slot)`.
std::shared_ptr<platform::ScriptedModel> scriptedModel(std::function<float(int, int, int)> activity) {
    auto model = std::make_shared<platform::ScriptedModel>("SortformerOffline", offlineDescription());
    // The responder holds its own copy of `activity`, because it runs long after this function has
    // returned. Whatever `activity` itself captures by reference must still outlive the model's
    // last prediction.
    model->setResponder([activity](const FeatureMap& inputs) {
        // This is the count the model was told, after clamping to the window, and not the length
        // of the recording.
        const int valid = static_cast<int>(inputs.at("mel_length").value(0));
        // The answer always has all 384 frames, also when fewer are valid. A script that should
        // stay silent in the padding has to return 0 there itself.
        std::vector<float> values(static_cast<std::size_t>(window) * S);
        for (int i = 0; i < window; ++i)
            for (int k = 0; k < S; ++k) values[static_cast<std::size_t>(i * S + k)] = activity(valid, i, k);
        return FeatureMap{{"speaker_preds", MultiArray::of<float>({1, window, S}, std::move(values))}};
    });
    return model;
}

// Only a SortformerError is turned into its kind; any other exception travels on to the test
// framework. When nothing is thrown the test is already marked failed, so the returned
// invalidState is just a filler and cannot make a comparison pass.
SortformerError::Kind kindOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const SortformerError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no SortformerError";
    return SortformerError::Kind::invalidState;
}

// Time-major features whose value names its frame and band.
std::vector<float> numberedMel(int frames) {
    // The value is frame * 1000 + band. Bands stay below 1000, so no two entries share a value,
    // and the largest used here (frame 6143, band 127: 6143127) is below 2^24. Floats hold it
    // exactly, and the tests may compare with == and divide the frame number back out.
    std::vector<float> mel(static_cast<std::size_t>(frames) * F);
    for (int t = 0; t < frames; ++t)
        for (int m = 0; m < F; ++m) mel[static_cast<std::size_t>(t * F + m)] = static_cast<float>(t * 1000 + m);
    return mel;
}

struct Segment {
    int slot;
    std::int64_t start, end;
    bool operator==(const Segment&) const = default;
};

// Reduces a timeline to plain values, so that two results can be compared without their speaker
// objects and remain usable after the timeline is gone. Tentative segments are left out.
std::vector<Segment> segmentsOf(const DiarizerTimeline& timeline) {
    std::vector<Segment> out;
    for (const auto& [slot, speaker] : timeline.speakers())
        for (const auto& segment : speaker->finalizedSegments())
            out.push_back({slot, segment.startFrame, segment.endFrame});
    return out;
}

}  // namespace

TEST(OfflineSortformerConfig, PresetAndDerivedValues) {
    const auto& preset = OfflineSortformerConfig::offlineV2_1();
    EXPECT_EQ(preset.precision, OfflineSortformerConfig::ModelPrecision::fp16);
    EXPECT_EQ(preset.overlapOutputFrames, 100);
    EXPECT_FLOAT_EQ(preset.frameDurationSeconds(), 0.08f);
    EXPECT_EQ(preset.windowMelFrames(), 3072);
    const OfflineSortformerConfig palettized(OfflineSortformerConfig::ModelPrecision::palettized, 0);
    EXPECT_EQ(palettized.bundle(), "v3/palettized/SortformerOffline_v2.1.mlmodelc");
    EXPECT_EQ(preset.bundle(), "v3/fp16/SortformerOffline_v2.1.mlmodelc");
}

// Every entry of "mel" comes from the input, transposed; frames past the valid count are zero even
// when the previous window filled them; the count is clamped to the window.
TEST(OfflineSortformerModels, WindowInputIsBandMajorAndZeroPadded) {
    const auto model = scriptedModel([](int, int, int) { return 0.0f; });
    // One models object serves all the cases below. Values left over from an earlier, fuller
    // window can only show up because it is reused.
    const OfflineSortformerModels models(OfflineSortformerConfig::offlineV2_1(), model, 0);
    const auto mel = numberedMel(5000);
    struct Case {
        int frames;  // values handed over
        int valid;
        int expectedLength;
    };
    // The order matters: full windows come first, then 100 frames, then none, so the shorter cases
    // run after the buffer has been filled.
    for (const Case c : {Case{5000, 5000, 3072}, Case{3072, 3072, 3072}, Case{100, 100, 100}, Case{0, 0, 0}}) {
        SCOPED_TRACE(c.valid);
        const auto values = SortformerInternals::runOffline(
            models, std::span<const float>(mel).first(static_cast<std::size_t>(c.frames) * F), c.valid);
        EXPECT_EQ(values.size(), static_cast<std::size_t>(window * S));
        const auto inputs = model->recordedInputs().back();
        EXPECT_EQ(inputs.at("mel_length").value(0), c.expectedLength);
        const auto* band = inputs.at("mel").dataPointer<float>();
        // Mismatches are counted and checked once, since a check per entry would print up to 128 *
        // 3072 = 393216 failures.
        int wrong = 0;
        for (int m = 0; m < F; ++m)
            for (int t = 0; t < W; ++t) {
                // Frame t, band m lies at t * 128 + m in the input and at m * 3072 + t in the
                // tensor. Frame 2, band 5 has the value 2005 and moves from index 261 to index
                // 15362.
                const float expected = t < c.expectedLength ? static_cast<float>(t * 1000 + m) : 0.0f;
                wrong += band[m * W + t] != expected;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(OfflineSortformerModels, ShortInputsAndOutputsFailNamingTheTensor) {
    const auto model = scriptedModel([](int, int, int) { return 0.0f; });
    const OfflineSortformerModels models(OfflineSortformerConfig::offlineV2_1(), model, 0);
    const auto mel = numberedMel(100);
    // One frame short of the 100 announced below: 99 * 128 = 12672 values where 12800 are needed.
    const auto tooFew = std::span<const float>(mel).first(99 * F);
    EXPECT_EQ(kindOf([&] { SortformerInternals::runOffline(models, tooFew, 100); }),
              SortformerError::Kind::inferenceFailed);
    EXPECT_EQ(sortformer_testing::thrownText([&] { SortformerInternals::runOffline(models, tooFew, 100); }),
              "Inference failed: mel holds 12672 values, 12800 needed for 100 frames");
    // The length is checked before the model is called, so neither of the two refused runs reached
    // it.
    EXPECT_EQ(model->predictionCount(), 0u);

    struct Case {
        FeatureMap outputs;
        std::string message;
    };
    // The first answer has the right shape under a wrong name; the second has the right name but
    // lacks one frame, 383 * 4 = 1532 values. The input of 100 full frames is valid in both, so
    // the failure can only come from the output.
    const Case cases[] = {
        {{{"speaker_probs", MultiArray({1, window, S}, ArrayDataType::float32)}},
         "Inference failed: Missing speaker_preds"},
        {{{"speaker_preds", MultiArray({1, window - 1, S}, ArrayDataType::float32)}},
         "Inference failed: speaker_preds holds 1532 values, 1536 expected"},
    };
    for (const auto& c : cases) {
        auto answering = std::make_shared<platform::ScriptedModel>("SortformerOffline");
        answering->enqueueOutputs(c.outputs);
        const OfflineSortformerModels other(OfflineSortformerConfig::offlineV2_1(), answering, 0);
        EXPECT_EQ(sortformer_testing::thrownText([&] { SortformerInternals::runOffline(other, mel, 100); }), c.message);
    }
    // A half-precision answer is read as floats.
    auto half = std::make_shared<platform::ScriptedModel>("SortformerOffline");
    MultiArray halfPreds({1, window, S}, ArrayDataType::float16);
    // Flat index 5 is frame 1, slot 1. Half precision holds 0.75 exactly, which lets the check
    // below ask for equality.
    halfPreds.setValue(5, 0.75);
    half->enqueueOutputs({{"speaker_preds", halfPreds}});
    const auto values = SortformerInternals::runOffline(
        OfflineSortformerModels(OfflineSortformerConfig::offlineV2_1(), half, 0), mel, 100);
    EXPECT_EQ(values[5], 0.75f);
}

// The worked geometries and the overlap's clamping: windows, output frames, each window's valid mel
// frames, and which frames two windows share (averaged: a window's constant value shows it).
TEST(OfflineSortformerDiarizer, WindowGeometry) {
    struct Case {
        int melFrames;
        int overlap;
        int windows;
        int total;
        std::vector<int> firstValid;  // of the first windows
        // Pairs of a stitched output frame and the value expected in all its slots. Window n
        // answers the constant n, so 1.5 means windows 1 and 2 were averaged, and 2.5 means
        // windows 2 and 3.
        std::vector<std::pair<int, float>> frameValues;
    };
    // With overlap 100 the stride is 284 output frames or 2272 mel frames, so 6001 mel frames give
    // starts 0, 2272 and 4544, the last with 6001 - 4544 = 1457 valid. The counts fit a loop that
    // stops after the first window reaching past the end: a window ending exactly there, as with
    // 3072 frames, is followed by another. Averaging runs pairwise in window order, so frame 200
    // of the last case gives ((1 + 2) / 2 + 3) / 2 = 2.25, where a plain mean would give 2.
    const Case cases[] = {
        {1001, 100, 1, 126, {1001}, {{0, 1}, {125, 1}}},
        {6001,
         100,
         3,
         751,
         {3072, 3072, 1457},
         {{283, 1}, {284, 1.5f}, {383, 1.5f}, {384, 2}, {567, 2}, {568, 2.5f}, {667, 2.5f}, {668, 3}, {750, 3}}},
        {3072, 100, 2, 384, {3072, 800}, {{283, 1}, {284, 1.5f}, {383, 1.5f}}},
        {6001, 0, 2, 751, {3072, 2929}, {{383, 1}, {384, 2}, {750, 2}}},
        {6001, -7, 2, 751, {3072, 2929}, {{383, 1}, {384, 2}}},
        // Clamped to 383: the window advances one output frame (8 mel frames) at a time.
        {6001, 1000, 368, 751, {3072, 3072, 3072}, {{0, 1}, {1, 1.5f}}},
        // Three windows cover frame 200: ((a + b) / 2 + c) / 2.
        {6144, 300, 6, 768, {3072, 3072, 3072}, {{200, 2.25f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.melFrames) + " frames, overlap " + std::to_string(c.overlap));
        const OfflineSortformerConfig config(OfflineSortformerConfig::ModelPrecision::fp16, c.overlap);
        const auto mel = numberedMel(c.melFrames);
        std::vector<int> valids;
        std::vector<float> firstValues;
        const auto stitched = stitchWindows(mel, c.melFrames, config, [&](std::span<const float> slice, int valid) {
            // The stitcher hands over just the valid frames; padding to the full window is left to
            // the function that runs the model.
            EXPECT_EQ(slice.size(), static_cast<std::size_t>(valid) * F);
            firstValues.push_back(slice.front());
            // Recorded before the answer is built, so that `valids.size()` is this window's
            // number, counted from 1.
            valids.push_back(valid);
            // Every slot the same: the stitcher keeps the identity, and averaging shows in the values.
            return std::vector<float>(static_cast<std::size_t>(window) * S, static_cast<float>(valids.size()));
        });
        EXPECT_EQ(stitched.windows, c.windows);
        EXPECT_EQ(stitched.totalFrames, c.total);
        EXPECT_EQ(stitched.predictions.size(), static_cast<std::size_t>(c.total) * S);
        // Stops the test here when there are too few windows, because the range built on the next
        // line would otherwise run past the end of `valids`.
        ASSERT_GE(valids.size(), c.firstValid.size());
        EXPECT_EQ(std::vector<int>(valids.begin(), valids.begin() + static_cast<long>(c.firstValid.size())),
                  c.firstValid);
        // A single window has no successor to measure a stride from. With two or more, overlap 100
        // gives (384 - 100) * 8 = 2272, so the second slice must begin with 2272000; overlap -7
        // counts as 0 and gives 3072, and 1000 counts as 383 and gives 8.
        if (valids.size() > 1) {
            // Window starts: the stride in mel frames, read back from the numbered features.
            const int stride = (window - std::clamp(c.overlap, 0, window - 1)) * 8;
            EXPECT_EQ(firstValues[1], static_cast<float>(stride * 1000));
        }
        for (const auto& [frame, value] : c.frameValues)
            for (int k = 0; k < S; ++k)
                EXPECT_FLOAT_EQ(stitched.predictions[static_cast<std::size_t>(frame * S + k)], value)
                    << "frame " << frame;
    }
}

// Two voices taking turns every 50 output frames; each window numbers them by arrival, so the window
// starting at frame 284 (inside a turn of the second voice) numbers them the other way round. The
// stitched predictions keep each voice in one slot.
TEST(OfflineSortformerDiarizer, StitchingKeepsEachVoiceInOneSlot) {
    const int melFrames = 6001;
    const auto mel = numberedMel(melFrames);
    const auto voiceAt = [](int frame) { return (frame / 50) % 2; };
    const auto stitched = stitchWindows(mel, melFrames, OfflineSortformerConfig::offlineV2_1(),
                                        [&](std::span<const float> slice, int valid) {
                                            // Recovers the window's first output frame from its
                                            // first feature: 2272000 / 1000 / 8 = 284.
                                            const int outStart = static_cast<int>(slice.front()) / 1000 / 8;
                                            const int firstVoice = voiceAt(outStart);
                                            std::vector<float> P(static_cast<std::size_t>(window) * S, 0.0f);
                                            // Only frames backed by valid mel frames get a voice.
                                            // The last window has 1457 of them, hence 183 output
                                            // frames, and 568 + 183 = 751 is the stitched total.
                                            for (int i = 0; i < (valid + 7) / 8; ++i) {
                                                const int slot = voiceAt(outStart + i) == firstVoice ? 0 : 1;
                                                P[static_cast<std::size_t>(i * S + slot)] = 0.9f;
                                            }
                                            return P;
                                        });
    // The windows start at 0, 284 and 568. The last two both begin in a turn of voice 1 and number
    // the voices in reverse, so the test depends on their being there.
    ASSERT_EQ(stitched.windows, 3);
    int wrong = 0;
    for (int q = 0; q < stitched.totalFrames; ++q) {
        // The first window opens with voice 0 in slot 0, so in the stitched result the voice
        // number is also the slot number.
        const int slot = voiceAt(q);
        // Exact comparison holds because the average of two equal values is that value. Slots
        // matched the wrong way would leave 0.45 in the shared frames.
        wrong += stitched.predictions[static_cast<std::size_t>(q * S + slot)] != 0.9f;
        wrong += stitched.predictions[static_cast<std::size_t>(q * S + 1 - slot)] != 0.0f;
    }
    EXPECT_EQ(wrong, 0);
}

TEST(OfflineSortformerDiarizer, AWindowAnsweringTooFewValuesFails) {
    const auto mel = numberedMel(1001);
    // 1001 mel frames need (1001 + 7) / 8 = 126 output frames, and the answer carries 125: being
    // one frame short is enough to fail.
    EXPECT_EQ(kindOf([&] {
                  stitchWindows(mel, 1001, OfflineSortformerConfig::offlineV2_1(),
                                [](std::span<const float>, int) { return std::vector<float>(125 * S); });
              }),
              SortformerError::Kind::inferenceFailed);
}

TEST(OfflineSortformerDiarizer, LifecycleAndAudio) {
    OfflineSortformerDiarizer diarizer;
    EXPECT_FALSE(diarizer.isAvailable());
    const std::vector<float> second(16000, 0.01f);
    // Not initialized, twice: the lock is released on the way out.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(kindOf([&] { diarizer.processComplete(second); }), SortformerError::Kind::notInitialized);

    // Slot 0 speaks in the first half of the valid frames and slot 1 in all of them, so the two
    // overlap at first. For 101 mel frames that is frames 0 to 5 and 0 to 12.
    const auto model = scriptedModel([](int valid, int frame, int slot) {
        return slot == 0 && frame < (valid + 7) / 16 ? 0.9f : slot == 1 && frame < (valid + 7) / 8 ? 0.8f : 0.0f;
    });
    diarizer.initialize(OfflineSortformerModels(OfflineSortformerConfig::offlineV2_1(), model, 0));
    EXPECT_TRUE(diarizer.isAvailable());

    // Empty audio: an empty timeline, no model call, whatever the rate.
    for (const std::optional<double> rate : {std::optional<double>(), std::optional<double>(48000.0)}) {
        const auto empty = diarizer.processComplete(std::span<const float>(), rate);
        EXPECT_FALSE(empty->hasSegments());
        EXPECT_EQ(empty->numFrames(), 0);
    }
    EXPECT_EQ(model->predictionCount(), 0u);

    // 16 kHz (given or not) untouched; 48 kHz brought to 16 kHz before the features.
    struct Case {
        std::size_t samples;
        std::optional<double> rate;
        int melLength;
    };
    // The expected lengths are samples at 16 kHz / 160 + 1. 48000 samples without a rate are taken
    // as 3 s at 16 kHz and give 301; the same samples marked 48 kHz become 16000 and give 101.
    for (const Case c : {Case{16000, std::nullopt, 101}, Case{16000, 16000.0, 101}, Case{48000, std::nullopt, 301},
                         Case{48000, 48000.0, 101}}) {
        const std::vector<float> audio(c.samples, 0.01f);
        const auto timeline = diarizer.processComplete(audio, c.rate);
        EXPECT_EQ(model->recordedInputs().back().at("mel_length").value(0), c.melLength);
        EXPECT_EQ(timeline->numFinalizedFrames(), (c.melLength + 7) / 8);
        EXPECT_EQ(timeline->numTentativeFrames(), 0);
    }

    // The same recording twice gives the same segments; 40 s: two windows.
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    // 640000 samples make 4001 mel frames, more than one window holds, so the comparison also
    // covers stitching.
    std::vector<float> recording(40 * 16000);
    for (auto& sample : recording) sample = noise(random);
    const auto first = segmentsOf(*diarizer.processComplete(recording));
    const auto again = segmentsOf(*diarizer.processComplete(recording));
    // Two empty results would be equal as well, so the comparison below only means something if
    // segments were found.
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, again);
}

// A timeline configuration the model's frames cannot fill is refused when the diarizer is made.
TEST(OfflineSortformerDiarizer, RefusesATimelineOfAnotherSpeakerCount) {
    EXPECT_EQ(sortformer_testing::thrownText([] {
                  OfflineSortformerDiarizer(OfflineSortformerConfig::offlineV2_1(),
                                            DiarizerTimelineConfig::defaults(2, 0.08f));
              }),
              "Configuration error: timeline numSpeakers 2 differs from the model's 4 speaker slots");
    // The speaker count fits here, so the refusal comes from the frame duration of zero.
    EXPECT_EQ(kindOf([] {
                  OfflineSortformerDiarizer(OfflineSortformerConfig::offlineV2_1(),
                                            DiarizerTimelineConfig::defaults(4, 0.0f));
              }),
              SortformerError::Kind::configurationError);
    // Settings that do not touch the frame layout, such as padding, are accepted and kept as
    // given.
    auto padded = DiarizerTimelineConfig::defaults(4, 0.08f);
    padded.onsetPadFrames = 2;
    const OfflineSortformerDiarizer diarizer(OfflineSortformerConfig::offlineV2_1(), padded);
    EXPECT_EQ(diarizer.timelineConfig().onsetPadFrames, 2);
    EXPECT_EQ(OfflineSortformerDiarizer().timelineConfig().numSpeakers, 4);
}

// A recording holds the diarizer's lock from start to end: models handed over meanwhile wait for it,
// and the recording finishes with the models it started with.
TEST(OfflineSortformerDiarizer, InitializeWaitsForTheRecordingBeingDiarized) {
    std::mutex gate;
    std::condition_variable changed;
    bool entered = false, released = false;
    // The script runs once per frame and slot, 1536 times a window. The first call blocks until
    // `released` is set; later ones find it set and pass straight through.
    const auto blocking = scriptedModel([&](int, int, int slot) {
        std::unique_lock lock(gate);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        return slot == 0 ? 0.9f : 0.0f;
    });
    const auto other = scriptedModel([](int, int, int) { return 0.0f; });
    OfflineSortformerDiarizer diarizer;
    diarizer.initialize(OfflineSortformerModels(OfflineSortformerConfig::offlineV2_1(), blocking, 0));
    const std::vector<float> audio(16000, 0.01f);
    std::unique_ptr<DiarizerTimeline> timeline;
    std::thread recording([&] { timeline = diarizer.processComplete(audio); });
    {
        // Once the model has been entered, the recording is known to hold the diarizer's lock.
        // Starting the second thread earlier could let its initialize go first.
        std::unique_lock lock(gate);
        changed.wait(lock, [&] { return entered; });
    }
    std::atomic<bool> replaced = false;
    std::thread replacing([&] {
        diarizer.initialize(OfflineSortformerModels(OfflineSortformerConfig::offlineV2_1(), other, 0));
        replaced = true;
    });
    // Gives the second thread time to reach the lock. A slow machine cannot make the next check
    // fail, since `released` is still false and the recording cannot end.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(replaced);
    {
        // The flag changes under the same mutex the waiting script uses, so the change cannot fall
        // between its test of the flag and its going to sleep, where the notification would be
        // lost.
        std::lock_guard lock(gate);
        released = true;
    }
    changed.notify_all();
    // `timeline` is written by the recording thread without a lock of its own; joining first is
    // what makes reading it below well defined.
    recording.join();
    replacing.join();
    EXPECT_TRUE(replaced);
    EXPECT_TRUE(timeline->hasSegments());
    // The other model has not been asked yet, so the segments found come from the first one. The
    // next recording, one second long, fits in one window and brings its count to exactly 1.
    EXPECT_EQ(other->predictionCount(), 0u);
    diarizer.processComplete(audio);
    EXPECT_EQ(other->predictionCount(), 1u);
}
