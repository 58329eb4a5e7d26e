// The chunked diarizer on scripted models that read voices coded in the audio: chunking, progress,
// the time line, attribution thresholds, runs, quality, debug fields, enrolment and the refusals.
#include <gtest/gtest.h>

#include "DuzudAdeve/Diarizer/ChunkedDiarizer/DiarizerManager.h"
#include "DuzudAdeve/Diarizer/DiarizerError.h"
#include "DuzudAdeve/src/Diarizer/ChunkedDiarizer/ChunkedDiarizerInternals.h"
#include "DuzudAdeve/tests/ChunkedDiarizer/ChunkedTestSupport.h"

namespace {

using namespace DuzudAdeve;
using namespace DuzudAdeve::chunked_testing;
using Internals = ChunkedDiarizerInternals;

// Other settings keep their defaults. Values are passed on unchecked, which lets the refusal test
// hand over NaN and infinity.
DiarizerConfig withChunk(float duration, float overlap = 0) {
    DiarizerConfig config;
    config.chunkDuration = duration;
    config.chunkOverlap = overlap;
    return config;
}

// Runs the call and returns the kind of DiarizerError it threw. When nothing is thrown the test is
// already marked as failed, so the returned notInitialized is a mere filler and cannot make a
// caller that expects that kind pass. Other exception types escape to the test framework.
DiarizerError::Kind kindOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const DiarizerError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no DiarizerError";
    return DiarizerError::Kind::notInitialized;
}

TEST(DiarizerModels, CIChoosesTheCPUAndNeuralEngineAndAMissingModelFailsTheDownload) {
    // The lookup of environment variables is passed in, so the result does not depend on the
    // machine that runs the test.
    const auto ci = DiarizerModels::defaultConfiguration([](const std::string& name) {
        return name == "CI" ? std::optional<std::string>("") : std::nullopt;
    });
    EXPECT_EQ(ci.computeUnits, platform::ComputeUnits::cpuAndNeuralEngine);
    EXPECT_TRUE(ci.allowLowPrecisionAccumulationOnGPU);
    const auto local = DiarizerModels::defaultConfiguration([](const std::string&) { return std::nullopt; });
    EXPECT_EQ(local.computeUnits, platform::ComputeUnits::all);
    EXPECT_TRUE(local.allowLowPrecisionAccumulationOnGPU);
    EXPECT_EQ(DiarizerModels::requiredModelNames(),
              (std::set<std::string>{"pyannote_segmentation.mlmodelc", "wespeaker_v2.mlmodelc"}));
    EXPECT_EQ(DiarizerModels::defaultModelsDirectory().filename(), "speaker-diarization");

    // One of the two required models is left out, and modelsFromHub must refuse the set instead of
    // building half a pair.
    const ModelHub::LoadedModels onlySegmentation{{"pyannote_segmentation.mlmodelc", segmentationModel()}};
    EXPECT_EQ(kindOf([&] { Internals::modelsFromHub(onlySegmentation, 1.0); }),
              DiarizerError::Kind::modelDownloadFailed);
}

TEST(DiarizerManager, ChunksOffsetsAndProgress) {
    struct Case {
        DiarizerConfig config;
        double seconds;
        std::size_t chunks;
        // An empty list means that progress is not compared for this case.
        std::vector<double> progress;
    };
    // Progress is the audio covered so far: 10 / 25 = 0.4, 20 / 25 = 0.8, then 1.0 for the short
    // last chunk and a closing 1.0. Chunk lengths round to whole seconds, so 33 s makes four
    // chunks of 10 s but exactly three of 11 s. With 2 s of overlap chunks start at 0, 8, 16 and
    // 24 s. Empty audio runs no chunk and reports just the closing 1.0.
    const std::vector<Case> cases{
        {withChunk(10), 25, 3, {0.4, 0.8, 1.0, 1.0}},
        {withChunk(10.4f), 33, 4, {}},  // 10-s chunks
        {withChunk(10.5f), 33, 3, {}},  // 11-s chunks
        {withChunk(10, 2), 25, 4, {}},  // every 8 s
        {withChunk(10), 0, 0, {1.0}},
    };
    for (const auto& c : cases) {
        // A handle on the segmentation model is kept because it runs once per chunk, which makes
        // its prediction count the number of chunks.
        const auto segmentation = segmentationModel();
        DiarizerManager manager(c.config);
        manager.initialize(scriptedModels(segmentation));
        std::vector<double> progress;
        const auto result = manager.performCompleteDiarization(std::vector<float>(static_cast<std::size_t>(c.seconds * 16000), 0.0f), 16000, 0,
                                                               [&](double p) { progress.push_back(p); });
        EXPECT_EQ(segmentation->predictionCount(), c.chunks) << c.config.chunkDuration;
        if (!c.progress.empty()) {
            EXPECT_EQ(progress, c.progress);
        }
        // The input is pure silence, so chunks are processed but yield no segments. The database
        // and timings stay empty because debugMode is off.
        EXPECT_TRUE(result.segments.empty());
        EXPECT_FALSE(result.speakerDatabase);
        EXPECT_FALSE(result.timings);
    }
}

TEST(DiarizerManager, SegmentsLieOnTheRecordingsTimeLineAndIdsCarryAcrossChunks) {
    DiarizerManager manager;
    manager.initialize(scriptedModels());
    // Voice 1 for 3 s in the first chunk, voice 2 for 4 s, then voice 1 again in the second chunk (which
    // the model calls local speaker 0 there too: only the database links them).
    const auto audio = codedAudio(20, {{frameTime(10), frameTime(200), 1}, {frameTime(250), frameTime(500), 2},
                                       {10 + frameTime(20), 10 + frameTime(300), 1}});
    // The third argument shifts all times: frame 10 of the first chunk lies at 30 + 0.16875 =
    // 30.16875 s, and frame 20 of the second at 30 + 10 + 0.3375 = 40.3375 s.
    const auto result = manager.performCompleteDiarization(audio, 16000, 30.0);
    ASSERT_EQ(result.segments.size(), 3u);
    EXPECT_EQ(result.segments[0].speakerId, "1");
    EXPECT_FLOAT_EQ(result.segments[0].startTimeSeconds, static_cast<float>(30 + 10 * 0.016875));
    EXPECT_FLOAT_EQ(result.segments[0].endTimeSeconds, static_cast<float>(30 + 200 * 0.016875));
    EXPECT_EQ(result.segments[1].speakerId, "2");
    // The scripted embedding depends only on the voice code, so voice 1 gives the same unit vector
    // in both chunks, while voice 2 is at right angles to it. That is what lets the database join
    // the two stretches.
    EXPECT_EQ(result.segments[2].speakerId, "1");
    EXPECT_FLOAT_EQ(result.segments[2].startTimeSeconds, static_cast<float>(40 + 20 * 0.016875));
    // The next block of the same stream keeps the ids.
    const auto next = manager.performCompleteDiarization(codedAudio(10, {{frameTime(0), frameTime(100), 2}}), 16000, 50);
    ASSERT_EQ(next.segments.size(), 1u);
    EXPECT_EQ(next.segments[0].speakerId, "2");
    EXPECT_EQ(manager.speakerManager().speakerCount(), 2u);
}

TEST(DiarizerManager, ActivityRunsAndQuality) {
    // Builds a chunk of frames by three local speakers in which only local speaker 0 is ever
    // active. Runs are half open: {0, 60} sets frames 0 to 59.
    const auto segmentsOf = [](std::vector<std::pair<std::int64_t, std::int64_t>> runs, std::int64_t frames = 589) {
        BinarizedSegments segments(static_cast<std::size_t>(frames), {0, 0, 0});
        for (const auto& [from, to] : runs)
            for (auto f = from; f < to; ++f) segments[static_cast<std::size_t>(f)][0] = 1;
        return segments;
    };
    // Only local speaker 0 has an embedding and an id; the empty entries belong to the two that
    // never speak.
    const std::vector<std::vector<float>> embeddings{std::vector<float>(256, 1.0f), {}, {}};  // norm 16
    const std::vector<std::string> ids{"7", "", ""};
    const DiarizerConfig config;
    struct Case {
        std::vector<std::pair<std::int64_t, std::int64_t>> runs;
        std::vector<std::pair<double, double>> kept;  // frames
    };
    // The first two cases sit on either side of the default minimum duration, which therefore lies
    // between 0.995625 and 1.0125 s. The third is still open when the frames run out and must be
    // closed at 589, one past the last frame.
    const std::vector<Case> cases{
        {{{0, 59}}, {}},                    // 0.995625 s: too short
        {{{0, 60}}, {{0, 60}}},             // 1.0125 s: kept
        {{{500, 589}}, {{500, 589}}},       // runs to the last frame
        {{{0, 80}, {100, 170}}, {{0, 80}, {100, 170}}},
    };
    for (const auto& c : cases) {
        const auto segments = segmentsOf(c.runs);
        const auto activities = Internals::calculateSpeakerActivities(segments);
        // The chunk starts at 5 s, so the run {100, 170} becomes 5 + 1.6875 = 6.6875 s to 5 +
        // 2.86875 = 7.86875 s.
        const auto timed = Internals::createTimedSegments(segments, 5.0, embeddings, ids, activities, config);
        ASSERT_EQ(timed.size(), c.kept.size());
        for (std::size_t i = 0; i < timed.size(); ++i) {
            EXPECT_FLOAT_EQ(timed[i].startTimeSeconds, static_cast<float>(5.0 + 0.016875 * c.kept[i].first));
            EXPECT_FLOAT_EQ(timed[i].endTimeSeconds, static_cast<float>(5.0 + 0.016875 * c.kept[i].second));
            EXPECT_EQ(timed[i].speakerId, "7");
            // The whole chunk's activity over the run's length: above 1 with several runs.
            EXPECT_FLOAT_EQ(timed[i].qualityScore, activities[0] / static_cast<float>(c.kept[i].second - c.kept[i].first));
        }
        // Both runs share the activity of 80 + 70 = 150 frames, so the second scores 150 / 70,
        // about 2.14. The score is not capped at 1.
        if (c.kept.size() == 2) {
            EXPECT_GT(timed[1].qualityScore, 1.0f);
        }
    }
}

TEST(DiarizerManager, AttributionNeedsMoreThanTheMinimumActivityAndOverlapStaysOutOfMasks) {
    struct Case {
        std::int64_t frames;
        std::size_t speakers;
    };
    // Ten active frames make no speaker and eleven make one, so the minimum activity itself does
    // not suffice.
    for (const Case c : {Case{10, 0}, Case{11, 1}}) {
        DiarizerConfig config;
        // Eleven frames last only 0.185625 s, below the default minimum duration. Lowering it to
        // 0.1 s leaves the activity count as the only thing that separates the two cases.
        config.minSpeechDuration = 0.1f;
        DiarizerManager manager(config);
        manager.initialize(scriptedModels());
        manager.performCompleteDiarization(codedAudio(10, {{frameTime(0), frameTime(c.frames), 1}}));
        EXPECT_EQ(manager.speakerManager().speakerCount(), c.speakers) << c.frames;
    }

    // Voice 2 only ever overlaps voice 1: counted in activities and segments, in no mask.
    const auto embedding = embeddingModel();
    DiarizerManager manager;
    manager.initialize(scriptedModels(segmentationModel(), embedding));
    const auto result = manager.performCompleteDiarization(
        codedAudio(10, {{frameTime(0), frameTime(100), 1}, {frameTime(100), frameTime(200), 3}}));
    // The scripted model records its inputs, so the number of entries is the number of embedding
    // runs.
    const auto masks = embedding->recordedInputs();
    ASSERT_EQ(masks.size(), 1u);  // voice 2 alone never: its mask sums to 0
    const auto mask = masks[0].at("mask");
    // The flat index falls in the first row of the mask. Frame 99 is the last with voice 1 alone;
    // frame 100 is the first with both voices and is cleared.
    EXPECT_EQ(mask.value(99), 1.0);
    EXPECT_EQ(mask.value(100), 0.0);
    // Voice 2 is active for 100 frames, well above the minimum activity, yet without an embedding
    // it gets no id and so no segment.
    ASSERT_EQ(result.segments.size(), 1u);
    EXPECT_FLOAT_EQ(result.segments[0].endTimeSeconds, static_cast<float>(200 * 0.016875));  // overlap counted
    EXPECT_EQ(manager.speakerManager().speakerCount(), 1u);
}

TEST(DiarizerManager, DebugModeCarriesTheDatabaseAndTimings) {
    DiarizerConfig config;
    config.debugMode = true;
    DiarizerManager manager(config);
    manager.initialize(scriptedModels());
    const auto result = manager.performCompleteDiarization(codedAudio(10, {{0, 3, 1}}));
    ASSERT_TRUE(result.speakerDatabase && result.timings);
    EXPECT_EQ(result.speakerDatabase->size(), 1u);
    // The result must carry the same embedding the manager holds for that speaker, value for
    // value.
    EXPECT_EQ(result.speakerDatabase->at("1"), manager.speakerManager().getSpeaker("1")->currentEmbedding);
    // This is the 0.25 that scriptedModels hands to DiarizerModels, passed through unchanged.
    EXPECT_EQ(result.timings->modelCompilationSeconds, 0.25);
    // The caller supplies samples, not a file, so no loading time is counted. The inference total
    // below adds up segmentation, embedding and clustering, and leaves compilation out.
    EXPECT_EQ(result.timings->audioLoadingSeconds, 0.0);
    EXPECT_DOUBLE_EQ(result.timings->totalInferenceSeconds, result.timings->segmentationSeconds +
                                                                result.timings->embeddingExtractionSeconds +
                                                                result.timings->speakerClusteringSeconds);
    EXPECT_FALSE(result.chunkEmbeddings);
}

TEST(DiarizerManager, EnrolmentEmbeddings) {
    DiarizerManager manager;
    EXPECT_EQ(kindOf([&] { manager.extractSpeakerEmbedding(std::vector<float>(48000)); }),
              DiarizerError::Kind::notInitialized);
    manager.initialize(scriptedModels());
    const auto embedding = manager.extractSpeakerEmbedding(codedAudio(3, {{0, 3, 2}}));
    ASSERT_EQ(embedding.size(), 256u);
    // Voice code 2 is answered with a unit vector along axis 2, so this shows the enrolment audio
    // reached the embedding model.
    EXPECT_EQ(embedding[2], 1.0f);

    // Fewer than 10 frames: the all-ones mask sums below 10, zeros without an embedding run.
    const auto embeddingModelRun = embeddingModel(8);
    DiarizerManager short_;
    short_.initialize(scriptedModels(segmentationModel(8), embeddingModelRun));
    // Too little audio is answered with 256 zeros and not with an exception, so the size alone
    // does not tell a caller that a voice was found.
    EXPECT_EQ(short_.extractSpeakerEmbedding(codedAudio(3, {{0, 3, 2}})), std::vector<float>(256, 0.0f));
    EXPECT_EQ(embeddingModelRun->predictionCount(), 0u);

    // A segmentation model whose output shape says nothing of its frames.
    platform::ModelDescription vague;
    // The usual output shape is {1, frames, 7}. With a single dimension the frame count cannot be
    // read off, even though the number is the familiar 589.
    vague.outputs = {{"segments", platform::ArrayDataType::float32, {589}}};
    DiarizerManager unknown;
    unknown.initialize(scriptedModels(std::make_shared<ScriptedModel>("s", vague)));
    // The message itself is compared here, which kindOf would not hand back.
    try {
        unknown.extractSpeakerEmbedding(std::vector<float>(16000));
        ADD_FAILURE();
    } catch (const DiarizerError& error) {
        EXPECT_STREQ(error.what(), "Processing failed: Cannot determine segmentation frame count from model output shape");
    }
}

TEST(DiarizerManager, RefusalsAndTheLifecycle) {
    // These settings are refused further down, yet before initialize the answer is notInitialized:
    // the check for models comes ahead of the check of settings.
    DiarizerManager manager(withChunk(10, 10));
    EXPECT_EQ(kindOf([&] { manager.performCompleteDiarization(std::vector<float>(16000)); }),
              DiarizerError::Kind::notInitialized);
    manager.initialize(scriptedModels());
    EXPECT_TRUE(manager.isAvailable());
    // An overlap as long as the chunk (a step of 0 samples) or longer, and settings that are not
    // finite, are refused before any chunk runs.
    for (const auto& config : {withChunk(10, 10), withChunk(10, 12), withChunk(NAN), withChunk(10, INFINITY), withChunk(0.4f)}) {
        const auto segmentation = segmentationModel();
        DiarizerManager refused(config);
        refused.initialize(scriptedModels(segmentation));
        EXPECT_EQ(kindOf([&] { refused.performCompleteDiarization(std::vector<float>(16000)); }),
                  DiarizerError::Kind::processingFailed);
        // A second of audio was there to be processed, so a count of zero shows that the refusal
        // came first.
        EXPECT_EQ(segmentation->predictionCount(), 0u);
    }
    // Rates no device gives are refused before any chunk runs, in words that say what is wrong.
    for (const int rate : {0, -16000, 1, 16, 999, 768001}) {
        const auto segmentation = segmentationModel();
        DiarizerManager refused;
        refused.initialize(scriptedModels(segmentation));
        try {
            refused.performCompleteDiarization(std::vector<float>(16000), rate);
            ADD_FAILURE() << rate << " Hz accepted";
        } catch (const DiarizerError& error) {
            EXPECT_EQ(error.kind(), DiarizerError::Kind::processingFailed);
            // Searches within the message because what() puts a prefix before the text.
            EXPECT_NE(
                std::string(error.what()).find("The sample rate " + std::to_string(rate) + " Hz is not an audio rate"),
                std::string::npos)
                << error.what();
        }
        EXPECT_EQ(segmentation->predictionCount(), 0u);
    }
    // Without the embedding extractor the first chunk stops at its embedding step.
    DiarizerManager dropped;
    dropped.initialize(scriptedModels());
    // Removes just the extractor through the internals, which leaves the segmentation model in
    // place so that a chunk can start.
    Internals::embeddingExtractor(dropped).reset();
    EXPECT_EQ(kindOf([&] { dropped.performCompleteDiarization(codedAudio(10, {{0, 3, 1}})); }),
              DiarizerError::Kind::notInitialized);
    // The failed chunk must leave no trace in the speaker database.
    EXPECT_EQ(dropped.speakerManager().speakerCount(), 0u);

    // Cleanup has to work on a manager that has already lost its extractor, and afterwards the
    // segmentation model is released as well.
    dropped.cleanup();
    EXPECT_FALSE(dropped.isAvailable());
    EXPECT_FALSE(dropped.segmentationModel());
}

TEST(DiarizerManager, OtherRatesAreResampledAndKnownSpeakersKeepTheirIds) {
    const auto segmentation = segmentationModel();
    DiarizerManager manager;
    manager.initialize(scriptedModels(segmentation));
    // The same unit vector the scripted embedding model gives for voice code 2, so the enrolled
    // speaker matches exactly.
    std::vector<float> voiceTwo(256, 0.0f);
    voiceTwo[2] = 1.0f;
    manager.initializeKnownSpeakers({Speaker("Bea", "Bea", voiceTwo)});
    // 25 s at 8 kHz: three 10-s chunks of 16 kHz audio.
    std::vector<float> audio(25 * 8000, 0.0f);
    std::fill(audio.begin() + 8000, audio.begin() + 8000 * 4, 0.2f);  // voice 2 from 1 s to 4 s
    const auto result = manager.performCompleteDiarization(audio, 8000);
    // The 200000 samples become 400000 at 16 kHz, or 25 s. Read as 16 kHz without resampling they
    // would last 12.5 s and make only two chunks.
    EXPECT_EQ(segmentation->predictionCount(), 3u);
    ASSERT_FALSE(result.segments.empty());
    EXPECT_EQ(result.segments[0].speakerId, "Bea");
    // Resampling can blur the edge at 1 s and starts fall on the 270-sample grid, so two frames,
    // 0.03375 s, are allowed.
    EXPECT_NEAR(result.segments[0].startTimeSeconds, 1.0, 2 * 0.016875);
}

}  // namespace
