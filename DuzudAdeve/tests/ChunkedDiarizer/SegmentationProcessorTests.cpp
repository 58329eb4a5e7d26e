// The segmentation processor on scripted models: the model's input, the powerset expansion, and
// outputs it refuses rather than reads past.
#include <gtest/gtest.h>

#include <random>

#include "DuzudAdeve/Diarizer/DiarizerError.h"
#include "DuzudAdeve/src/Diarizer/ChunkedDiarizer/SegmentationProcessor.h"
#include "DuzudAdeve/tests/ChunkedDiarizer/ChunkedTestSupport.h"

namespace {

using namespace DuzudAdeve;
using namespace DuzudAdeve::chunked_testing;

// One chunk is half the requested size and one is larger. The short one must be filled up with
// zeros and the long one cut, so that the model receives 160,000 samples both times.
TEST(SegmentationProcessor, TheModelSeesExactlyTheChunkSize) {
    for (const std::size_t length : {80000u, 200000u}) {
        const auto model = segmentationModel();
        std::vector<float> chunk(length, 0.5f);
        SegmentationProcessor processor;
        const auto out = processor.getSegments(chunk, *model, 160000);
        EXPECT_EQ(out.segments.size(), 589u);
        const auto audio = model->recordedInputs().at(0).at("audio");
        ASSERT_EQ(audio.count(), 160000);
        // Index 79,999 is the last sample the short chunk has, and 80,000 is the first one that
        // has to come from padding.
        EXPECT_EQ(audio.value(std::min<std::int64_t>(79999, 159999)), 0.5);
        EXPECT_EQ(audio.value(80000), length > 80000 ? 0.5 : 0.0);
        EXPECT_EQ(audio.value(159999), length > 80000 ? 0.5 : 0.0);
        // The model's own output travels along with the expanded segments, for callers that need
        // the raw scores.
        EXPECT_TRUE(out.featureProvider.featureValue("segments"));
    }
}

TEST(SegmentationProcessor, BestClassesExpandToLocalSpeakers) {
    // Frames: class 5, class 0, a tie of classes 2 and 4, class 6.
    const std::vector<float> scores{0, 0, 0, 0, 0, 0.9f, 0.1f,  //
                                    0.5f, 0.2f, 0, 0, 0, 0, 0,  //
                                    0, 0, 0.7f, 0, 0.7f, 0, 0,  //
                                    0, 0, 0, 0, 0, 0, 3};
    // The expected rows show the mapping: class 5 is speakers 0 and 2 together, class 6 is
    // speakers 1 and 2, and class 0 is nobody. In the tie the lower class wins, so class 2 gives
    // speaker 1 alone.
    SegmentationProcessor processor;
    const BinarizedSegments expected{{1, 0, 1}, {0, 0, 0}, {0, 1, 0}, {0, 1, 1}};
    EXPECT_EQ(processor.powersetConversionOptimized(scores, 4, 7), expected);
    EXPECT_EQ(SegmentationProcessor::powersetConversionFallback(scores, 4, 7), expected);
}

// The two conversions must be interchangeable, so a change to the tie rule in one has to be made
// in the other.
TEST(SegmentationProcessor, VectorAndPlainConversionsAgreeOnRandomScores) {
    // A fixed seed gives the same scores on each run, so a failure can be repeated.
    std::mt19937 random(121);
    std::uniform_int_distribution<int> level(0, 4);  // few levels: many ties
    std::vector<float> scores(589 * 7);
    // Quarters are exact in a float, so equal levels are truly equal scores. With seven classes
    // and five levels, each frame has at least one pair of equal scores.
    for (auto& x : scores) x = static_cast<float>(level(random)) / 4.0f;
    SegmentationProcessor processor;
    EXPECT_EQ(processor.powersetConversionOptimized(scores, 589, 7),
              SegmentationProcessor::powersetConversionFallback(scores, 589, 7));
}

TEST(SegmentationProcessor, MalformedOutputsAreRefused) {
    struct Case {
        const char* name;
        MultiArray output;
        const char* message;
    };
    // Each case breaks one property of the output. The eight-class row has its best score at index
    // 7, one past the seven classes that can be expanded; the last case has a well-formed array
    // under the wrong name.
    const std::vector<Case> cases{
        {"segments", MultiArray::of<float>({589, 7}, std::vector<float>(589 * 7)), "has rank 2, not 3"},
        {"segments", MultiArray({1, 0, 7}, platform::ArrayDataType::float32), "has no frames"},
        {"segments", MultiArray({1, 5, 0}, platform::ArrayDataType::float32), "has no classes"},
        {"segments", MultiArray::of<float>({1, 1, 8}, {0, 0, 0, 0, 0, 0, 0, 1}), "best class 7"},
        {"segments", MultiArray::of<double>({1, 1, 7}, std::vector<double>(7)), "holds float64 values"},
        {"scores", MultiArray::of<float>({1, 1, 7}, std::vector<float>(7)), "Missing segments output"},
    };
    for (const auto& c : cases) {
        auto model = std::make_shared<ScriptedModel>("pyannote_segmentation");
        model->enqueueOutputs({{c.name, c.output}});
        SegmentationProcessor processor;
        try {
            processor.getSegments(std::vector<float>(10), *model, 160000);
            // Reached only when nothing was thrown. ADD_FAILURE records the case and lets the
            // remaining ones run.
            ADD_FAILURE() << c.message;
        } catch (const DiarizerError& error) {
            EXPECT_EQ(error.kind(), DiarizerError::Kind::processingFailed);
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

}  // namespace
