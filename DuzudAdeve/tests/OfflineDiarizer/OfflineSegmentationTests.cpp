// The segmentation stage on scripted models: windows and batches, the overlapping fill, powerset decoding
// and the chunk handler.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizationError.h"
#include "DuzudAdeve/Diarizer/Offline/OfflineSegmentationProcessor.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/neural/testing/ScriptedModel.h"

namespace {

using namespace DuzudAdeve;
using platform::ArrayDataType;
using platform::FeatureMap;
using platform::MultiArray;

// A segmentation model whose every frame scores `bestClass(window, frame)` highest among `classes`.
std::shared_ptr<platform::ScriptedModel> segmentationModel(
    int frames, int classes, std::function<int(std::int64_t, std::int64_t)> bestClass = {}) {
    // The open input dimensions let one model take the single-window warm-up, full batches and
    // other window lengths.
    auto model = std::make_shared<platform::ScriptedModel>(
        "Segmentation", platform::ModelDescription{{{"audio", ArrayDataType::float32, {-1, 1, -1}}},
                                                   {{"segments", ArrayDataType::float32, {-1, frames, classes}}}});
    // Captures by value, because the responder runs after this function has returned. A bestClass
    // that itself captures by reference still needs its variables to outlive the model.
    model->setResponder([=](const FeatureMap& inputs) {
        // The window count is read from each call, so the output always matches the batch it was
        // given.
        const std::int64_t n = inputs.at("audio").shape()[0];
        std::vector<float> values(static_cast<std::size_t>(n * frames * classes), 0.0f);
        // w counts within the batch, not over the recording. The winning class gets 5 and the
        // others stay 0; without bestClass, class 0 wins, which decodes to no speaker.
        for (std::int64_t w = 0; w < n; ++w)
            for (std::int64_t f = 0; f < frames; ++f)
                values[(w * frames + f) * classes + (bestClass ? bestClass(w, f) : 0)] = 5.0f;
        return FeatureMap{{"segments", MultiArray::of<float>({n, frames, classes}, std::move(values))}};
    });
    return model;
}

// Sample i holds i + 1, so every window shows where it was read from; a poisoned source holds NaN at
// every 1009th sample and infinity at every 1013th instead.
class CountingSource final : public AudioSampleSource {
public:
    explicit CountingSource(std::int64_t count, bool poisoned = false) : count_(count), poisoned_(poisoned) {}
    std::int64_t sampleCount() const override { return count_; }
    // Stops at the end of the source and leaves the rest of the destination untouched, so the
    // zeros after a short recording have to come from the processor.
    void copySamples(float* destination, std::int64_t offset, std::int64_t count) const override {
        for (std::int64_t i = 0; i < count && offset + i < count_; ++i) destination[i] = sample(offset + i);
    }
    // A float holds whole numbers exactly up to 16777216, so the values stay distinct for the
    // longest source here, 7000000 samples. Sample 0 is a multiple of 1009, so a poisoned source
    // starts with NaN.
    float sample(std::int64_t i) const {
        if (poisoned_ && i % 1009 == 0) return std::numeric_limits<float>::quiet_NaN();
        if (poisoned_ && i % 1013 == 0) return std::numeric_limits<float>::infinity();
        return static_cast<float>(i + 1);
    }

private:
    std::int64_t count_;
    bool poisoned_;
};

TEST(OfflineSegmentation, WindowsCoverTheRecordingInBatchesOfAtMost32) {
    struct Case {
        std::int64_t samples;
        std::vector<std::int64_t> batches;
    };
    // With 32000 samples per step, 960000 give 30 windows, and 7000000 / 32000 = 218.75 rounds up
    // to 219, which is six batches of 32 and one of 27.
    for (const Case& c : {Case{1, {1}}, Case{960'000, {30}}, Case{7'000'000, {32, 32, 32, 32, 32, 32, 27}}}) {
        SCOPED_TRACE(c.samples);
        auto model = segmentationModel(4, 8);
        std::vector<std::int64_t> seen;
        const CountingSource source(c.samples);
        const SegmentationOutput output = OfflineSegmentationProcessor().process(
            source, *model, OfflineDiarizerConfig::defaultConfig(), [&](SegmentationChunk chunk) {
                seen.push_back(chunk.chunkIndex);
                return SegmentationChunkContinuation::proceed;
            });
        const auto inputs = model->recordedInputs();
        // Asserted before front() and inputs[b + 1] are used.
        ASSERT_EQ(inputs.size(), c.batches.size() + 1);  // the warm-up first
        EXPECT_EQ(inputs.front().at("audio").shape(), (MultiArray::Shape{1, 1, 160000}));
        for (std::size_t b = 0; b < c.batches.size(); ++b)
            EXPECT_EQ(inputs[b + 1].at("audio").shape()[0], c.batches[b]);
        const std::int64_t windows = std::accumulate(c.batches.begin(), c.batches.end(), std::int64_t{0});
        std::vector<std::int64_t> expected(static_cast<std::size_t>(windows));
        std::iota(expected.begin(), expected.end(), 0);
        // The chunk indices must run on from one batch to the next without gaps or repeats.
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(output.numChunks, windows);
        EXPECT_EQ(output.numSpeakers, 3);
        // Windows start 2 s apart, so the last of 219 starts at 436 s.
        EXPECT_DOUBLE_EQ(output.chunkOffsets.back(), static_cast<double>(windows - 1) * 2.0);
        // One sample of value 1, then zeros: the remainder of the window must be padded.
        if (c.samples == 1) {
            const MultiArray& window = inputs[1].at("audio");
            EXPECT_EQ(window.value(0), 1.0);
            EXPECT_EQ(window.value(1), 0.0);
            EXPECT_EQ(window.value(159999), 0.0);
        }
    }
}

TEST(OfflineSegmentation, ShiftedWindowsHoldWhatAFullReadWouldRead) {
    // At a ratio of 0.2 consecutive 1 s windows share 12800 of 16000 samples, and at 1.0 they
    // share none, so the fill is checked both with and without a part it could keep from the
    // window before.
    for (bool poisoned : {false, true})
        for (double stepRatio : {0.2, 0.7, 1.0}) {
            SCOPED_TRACE(::testing::Message()
                         << "step ratio " << stepRatio << (poisoned ? ", non-finite samples" : ""));
            OfflineDiarizerConfig config;
            config.segmentation.windowDurationSeconds = 1.0;
            config.segmentation.stepRatio = stepRatio;
            const std::int64_t chunk = 16000, step = config.samplesPerStep(), total = 150'000;
            const CountingSource source(total, poisoned);
            auto model = segmentationModel(2, 8);
            OfflineSegmentationProcessor().process(source, *model, config);
            const auto inputs = model->recordedInputs();
            std::int64_t window = 0;
            // Starts at 1 to pass over the warm-up, while `window` runs on across batches so that
            // the offset stays right.
            for (std::size_t b = 1; b < inputs.size(); ++b) {
                const MultiArray& batch = inputs[b].at("audio");
                for (std::int64_t row = 0; row < batch.shape()[0]; ++row, ++window) {
                    const std::int64_t offset = window * step;
                    // Every sample: a kept part that missed silencing shows up anywhere in the window.
                    for (std::int64_t i = 0; i < chunk; ++i) {
                        // Past the end of the recording the window should hold silence.
                        const float read = offset + i < total ? source.sample(offset + i) : 0.0f;
                        // NaN and infinity must reach the model as 0, including where a sample
                        // falls in several windows.
                        const double expected = std::isfinite(read) ? read : 0.0;
                        // Reports the first mismatch and ends the test; an EXPECT on each sample
                        // could print thousands of lines.
                        if (batch.value(row * chunk + i) != expected)
                            FAIL() << "window " << window << " sample " << i << ": " << batch.value(row * chunk + i)
                                   << " instead of " << expected;
                    }
                }
            }
            // The step count rounded up: 150000 / 3200 = 46.875 gives 47 windows. It also fails if
            // no batch was recorded and the loops above compared nothing.
            EXPECT_EQ(window, (total + step - 1) / step);
        }
}

TEST(OfflineSegmentation, PowersetClassesDecodeToLocalSpeakersAndExtraClassesClampToTheLast) {
    // Has to exist before process runs, or the message would not be captured.
    DuzudAdeve::testing::LogCapture log;
    // One class per frame: silence, one speaker, a pair, all three, a ninth class beyond the
    // table, and another pair.
    const std::vector<int> best{0, 1, 6, 7, 8, 4};
    auto model = segmentationModel(6, 9, [&](std::int64_t, std::int64_t f) { return best[f]; });
    const SegmentationOutput output =
        OfflineSegmentationProcessor().process(CountingSource(1000), *model, OfflineDiarizerConfig::defaultConfig());
    ASSERT_EQ(output.numChunks, 1);
    // Class 1 is the first speaker, 6 the second and third, 7 all three and 4 the first two. Class
    // 8 has no entry and decodes like class 7.
    EXPECT_EQ(output.speakerWeights[0],
              (std::vector<std::vector<float>>{{0, 0, 0}, {1, 0, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 0}}));
    // All nine classes are kept here, though eight decode. The raw scores of 5 and 0 must come
    // back as log probabilities, so their exponentials add up to 1.
    for (const auto& row : output.logProbs[0]) {
        ASSERT_EQ(row.size(), 9u);
        double total = 0;
        for (float v : row) total += std::exp(v);
        EXPECT_NEAR(total, 1.0, 1e-5);
    }
    // The frame length follows from the model's output: 10 s over 6 frames.
    EXPECT_DOUBLE_EQ(output.frameDuration, 10.0 / 6);
    // Once for the one batch (the warm-up's output is not decoded).
    EXPECT_EQ(log.count("Segmentation model returned 9 classes but only 8 powerset entries available"), 1u);
}

TEST(OfflineSegmentation, AHandlerThatStopsSeesNoFurtherChunksWhileTheOutputKeepsThemAll) {
    auto model = segmentationModel(3, 8);
    std::vector<std::int64_t> seen;
    const SegmentationOutput output = OfflineSegmentationProcessor().process(
        CountingSource(960'000), *model, OfflineDiarizerConfig::defaultConfig(), [&](SegmentationChunk chunk) {
            seen.push_back(chunk.chunkIndex);
            // Chunk 3 has been delivered by the time the handler answers stop, so it is among
            // those seen.
            return chunk.chunkIndex == 3 ? SegmentationChunkContinuation::stop : SegmentationChunkContinuation::proceed;
        });
    EXPECT_EQ(seen, (std::vector<std::int64_t>{0, 1, 2, 3}));
    // Stopping ends the calls to the handler, not the decoding: all 30 windows are in the output.
    EXPECT_EQ(output.numChunks, 30);
}

TEST(OfflineSegmentation, UnusableOutputsAndEmptySourcesFailWithTheirTexts) {
    // Runs the processor on a model with the given responder and returns the error's text, or \"no
    // error\". An exception of another type is not caught and fails the test.
    const auto failure = [](std::function<FeatureMap(const FeatureMap&)> responder, std::int64_t samples) {
        auto model = std::make_shared<platform::ScriptedModel>("Segmentation");
        model->setResponder(std::move(responder));
        try {
            OfflineSegmentationProcessor().process(CountingSource(samples), *model,
                                                   OfflineDiarizerConfig::defaultConfig());
        } catch (const OfflineDiarizationError& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(failure([](const FeatureMap&) { return FeatureMap{}; }, 100),
              "Processing failed: Segmentation model missing expected multiarray output. Available: []");
    EXPECT_EQ(failure(
                  [](const FeatureMap&) {
                      // The output is called \"x\", yet the error is about its shape: an array
                      // under an unfamiliar name is still picked up.
                      return FeatureMap{{"x", MultiArray({2, 2, 2, 2}, ArrayDataType::float32)}};
                  },
                  100),
              "Processing failed: Unexpected segmentation output shape [2, 2, 2, 2]");
    // The responder is the one from the first case, but the text differs: an empty source is
    // reported ahead of a missing output.
    EXPECT_EQ(failure([](const FeatureMap&) { return FeatureMap{}; }, 0), "No speech detected in audio");
    // A two-dimensional output is one window's: the rest of the batch gives no chunk.
    auto flat = std::make_shared<platform::ScriptedModel>("Segmentation");
    flat->setResponder([](const FeatureMap&) {
        // Without a batch dimension, the 4 × 8 values are read as 4 frames of 8 classes.
        return FeatureMap{{"log_probs", MultiArray({4, 8}, ArrayDataType::float32)}};
    });
    // 960000 samples make 30 windows, and still one chunk is counted.
    EXPECT_EQ(OfflineSegmentationProcessor()
                  .process(CountingSource(960'000), *flat, OfflineDiarizerConfig::defaultConfig())
                  .numChunks,
              1);
}

}  // namespace
