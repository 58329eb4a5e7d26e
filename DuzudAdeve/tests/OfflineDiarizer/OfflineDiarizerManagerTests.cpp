// The manager on scripted models: preparation's two workers and their errors, the clustering step's
// training selection and public ids, the export, and model loading with its one retry.
#include <gtest/gtest.h>

#include <fstream>
#include "platform/foundation/JsonLibrary.h"

#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizationError.h"
#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizerManager.h"
#include "DuzudAdeve/src/Diarizer/Offline/OfflineDiarizerManagerInternals.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/foundation/LocalizedError.h"
#include "ScriptedOfflineModels.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::ArrayDataType;
using DuzudAdeve::testing::FeatureMap;
using DuzudAdeve::testing::MultiArray;
namespace fs = std::filesystem;

// Every frame of every window decodes as `best` (0: silence, 1: local speaker 0).
std::shared_ptr<platform::ScriptedModel> segmentation(int best) {
    auto model = std::make_shared<platform::ScriptedModel>("Segmentation");
    // best is captured by value because the responder is called long after this function has
    // returned. It must lie in 0 to 7.
    model->setResponder([best](const FeatureMap& inputs) {
        const std::int64_t n = inputs.at("audio").shape()[0];
        std::vector<float> values(static_cast<std::size_t>(n * 10 * 8), 0.0f);
        // The scores are laid out as window, frame, class, with 10 frames and 8 classes. For best
        // = 1, frame 3 of window 1 is i = 13, so the 5 goes to index 105 and the other seven
        // classes stay at 0.
        for (std::int64_t i = 0; i < n * 10; ++i) values[i * 8 + best] = 5.0f;
        return FeatureMap{{"segments", MultiArray::of<float>({n, 10, 8}, std::move(values))}};
    });
    return model;
}

// The last value is the compilation time in seconds, which a test below finds again in the
// result's timings.
OfflineDiarizerModels scriptedModels(std::shared_ptr<platform::NeuralModel> segmentationModel) {
    return OfflineDiarizerModels{std::move(segmentationModel),
                                 DuzudAdeve::testing::scriptedFbank(),
                                 DuzudAdeve::testing::scriptedEmbedding(),
                                 DuzudAdeve::testing::scriptedRho(),
                                 std::vector<double>(128, 1.0),
                                 0.5};
}

OfflineDiarizerManager managerWith(OfflineDiarizerModels models, OfflineDiarizerConfig config = {}) {
    OfflineDiarizerManager manager(
        config,
        [](const fs::path&, const std::optional<platform::ModelConfiguration>&, std::stop_token) -> OfflineDiarizerModels {
            // The models are handed over through initialize(), so this loader is not expected to
            // run; if it did, the test would fail with this message.
            throw std::runtime_error("no loading in this test");
        });
    manager.initialize(std::move(models));
    return manager;
}

TEST(OfflineDiarizerManager, AFailingSegmentationReachesTheCallerAndStopsTheEmbeddingWorker) {
    auto broken = std::make_shared<platform::ScriptedModel>("Segmentation");
    broken->setResponder([](const FeatureMap&) -> FeatureMap { throw std::runtime_error("segmentation broke"); });
    auto manager = managerWith(scriptedModels(broken));
    // Thirty seconds at 16 kHz, enough for many windows, so both workers have something to do.
    const std::vector<float> audio(16000 * 30, 0.1f);
    try {
        manager.process(std::span<const float>(audio));
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        // The worker's own exception arrives unchanged, with its type and text. That process()
        // returns at all shows that the embedding side did not keep waiting for segmentation that
        // will not come.
        EXPECT_STREQ(error.what(), "segmentation broke");
    }

    // Silence: preparation succeeds without embeddings; clustering finds no speech.
    auto quiet = managerWith(scriptedModels(segmentation(0)));
    const PreparedDiarization prepared = quiet.prepare(std::span<const float>(audio));
    EXPECT_TRUE(prepared.timedEmbeddings.empty());
    EXPECT_EQ(prepared.segmentation.numChunks, 15);
    try {
        quiet.cluster(prepared);
        FAIL() << "no error";
    } catch (const OfflineDiarizationError& error) {
        EXPECT_STREQ(error.what(), "No speech detected in audio");
    }

    // One voice throughout: one speaker.
    auto one = managerWith(scriptedModels(segmentation(1)));
    const DiarizationResult result = one.process(std::span<const float>(audio));
    ASSERT_FALSE(result.segments.empty());
    for (const auto& segment : result.segments) EXPECT_EQ(segment.speakerId, "S1");
    // The embeddings are left out unless exposeChunkEmbeddings is set, as another test here does.
    EXPECT_FALSE(result.chunkEmbeddings);
    ASSERT_TRUE(result.timings);
    EXPECT_EQ(result.timings->modelCompilationSeconds, 0.5);

    // An invalid configuration fails before any work.
    OfflineDiarizerConfig invalid;
    invalid.embedding.batchSize = 0;
    // Handing over the models succeeds even with this configuration; the batch size is refused
    // when process() is called.
    auto refused = managerWith(scriptedModels(segmentation(1)), invalid);
    EXPECT_THROW(refused.process(std::span<const float>(audio)), OfflineDiarizationError);
}

// Builds one chunk per embedding given, so it also serves tests that pass two. The vectors are
// taken by value, which lets the loop move them out without touching the caller's data.
PreparedDiarization threeChunks(std::vector<std::vector<float>> embeddings) {
    PreparedDiarization prepared;
    // Fourteen seconds cover three chunks of 10 seconds that start at 0, 2 and 4.
    prepared.audioSource = std::make_shared<ArrayAudioSampleSource>(std::vector<float>(16000 * 14, 0.0f));
    prepared.segmentation.numChunks = static_cast<std::int64_t>(embeddings.size());
    prepared.segmentation.numFrames = 10;
    prepared.segmentation.numSpeakers = 3;
    prepared.segmentation.frameDuration = 1.0;
    for (std::size_t c = 0; c < embeddings.size(); ++c) {
        // Local speaker 0 is active in all 10 frames and the other two are silent, so each chunk
        // carries exactly one voice.
        std::vector<std::vector<float>> rows(10, {1, 0, 0});
        prepared.segmentation.speakerWeights.push_back(rows);
        prepared.segmentation.logProbs.push_back(std::vector<std::vector<float>>(10, std::vector<float>(8, 0.0f)));
        prepared.segmentation.chunkOffsets.push_back(2.0 * static_cast<double>(c));
        std::vector<double> rho(128);
        // The 128 values repeat the embedding's first two components times 5, so direction(1, 0)
        // gives 5, 0, 5, 0 and so on. Just component 0 is tested for being finite: a NaN further
        // back leaves these values usable. This must run before the embedding is moved away below.
        for (int d = 0; d < 128; ++d) rho[d] = std::isfinite(embeddings[c][0]) ? embeddings[c][d % 2] * 5 : 0.0;
        prepared.timedEmbeddings.push_back(TimedEmbedding{static_cast<std::int64_t>(c), 0, 0, 9,
                                                          std::vector<float>(10, 1.0f), 2.0 * c, 2.0 * c + 10,
                                                          std::move(embeddings[c]), std::move(rho)});
    }
    return prepared;
}

// Only the first two of the 256 components are set and the length is not normalised, so two chunks
// differ by nothing but their angle in that plane.
std::vector<float> direction(float x, float y) {
    std::vector<float> v(256, 0.0f);
    v[0] = x;
    v[1] = y;
    return v;
}

TEST(OfflineDiarizerManager, ANonFiniteEmbeddingTrainsNothingButIsStillAssigned) {
    OfflineDiarizerConfig config;
    config.clustering.constrainedAssignment = false;
    config.exposeChunkEmbeddings = true;
    auto manager = managerWith(scriptedModels(segmentation(1)), config);
    std::vector<float> broken = direction(0, 1);
    // The NaN sits at index 7, outside the two components that the rho values are made from. The
    // embedding is unfit for training while its rho vector stays finite.
    broken[7] = std::numeric_limits<float>::quiet_NaN();
    const auto prepared = threeChunks({direction(1, 0), broken, direction(1, 0.01f)});
    // Index 1 is left out of training, yet below it still counts among the three published
    // embeddings.
    EXPECT_EQ(offline::selectTrainingEmbeddings(prepared.timedEmbeddings),
              (std::vector<std::size_t>{0, 2}));
    const DiarizationResult result = manager.cluster(prepared);
    ASSERT_TRUE(result.chunkEmbeddings);
    ASSERT_EQ(result.chunkEmbeddings->size(), 3u);
    for (const auto& e : *result.chunkEmbeddings) EXPECT_EQ(e.speakerId, "S1");  // NaN scores never beat the start

    // With nothing finite, every embedding trains.
    std::vector<TimedEmbedding> allBroken(2);
    allBroken[0].embedding256 = {std::numeric_limits<float>::infinity()};
    allBroken[1].embedding256 = {std::numeric_limits<float>::quiet_NaN()};
    EXPECT_EQ(offline::selectTrainingEmbeddings(allBroken), (std::vector<std::size_t>{0, 1}));
}

TEST(OfflineDiarizerManager, AnEmbeddingWithoutACentroidGetsNoPublicSpeakerId) {
    const auto prepared = threeChunks({direction(1, 0), direction(0, 1)});
    DuzudAdeve::testing::LogCapture log;
    const AppLogger logger("OfflineDiarizer");
    const auto published =
        offline::buildPublicChunkEmbeddings(prepared.timedEmbeddings, {1, -2}, logger);
    ASSERT_EQ(published.size(), 2u);
    // Public ids count from one, so cluster 1 is "S2". The −2 marks an embedding without a
    // cluster, which is published with an empty id and not dropped.
    EXPECT_EQ(published[0].speakerId, "S2");
    EXPECT_EQ(published[1].speakerId, "");
    EXPECT_EQ(published[0].rho128, prepared.timedEmbeddings[0].rho128);
    // One assignment for two embeddings cannot be paired up, so the result is empty and the
    // mismatch is logged; no exception is thrown.
    EXPECT_TRUE(offline::buildPublicChunkEmbeddings(prepared.timedEmbeddings, {0}, logger).empty());
    EXPECT_TRUE(
        log.contains("buildPublicChunkEmbeddings: timedEmbeddings.count (2) != assignments.count (1); "
                     "chunkEmbeddings will be empty"));

    // The grid skips −2 and embeddings outside it.
    auto grid =
        offline::buildChunkAssignments(prepared.segmentation, prepared.timedEmbeddings, {1, -2}, 2);
    // Rows are chunks and columns the three local speakers. Both embeddings belong to local
    // speaker 0, so the 1 lands in the first column of row 0 and all other cells keep −2.
    EXPECT_EQ(grid, (std::vector<std::vector<int>>{{1, -2, -2}, {-2, -2, -2}}));
}

TEST(OfflineDiarizerManager, TheExportWritesEveryEmbeddingAndRefusesNumbersJsonCannotHold) {
    DuzudAdeve::testing::ScratchFolder scratch;
    const std::string path = (scratch / "embeddings.json").string();
    auto manager = managerWith(scriptedModels(segmentation(1)));
    auto prepared = threeChunks({direction(1, 0), direction(0, 1), direction(1, 1)});
    // Two assignments for three embeddings are accepted here: the third is still written, with
    // cluster -1.
    manager.exportEmbeddings(prepared.timedEmbeddings, {0, 2}, path);
    const auto written = nlohmann::json::parse(DuzudAdeve::testing::readFile(path));
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0]["cluster"], 0);
    EXPECT_EQ(written[1]["cluster"], 2);
    EXPECT_EQ(written[2]["cluster"], -1);
    EXPECT_EQ(written[1]["embedding256"].size(), 256u);
    EXPECT_EQ(written[1]["rho128"].size(), 128u);
    EXPECT_EQ(written[2]["startTime"], 4.0);

    // Both number lists are checked, since JSON has no notation for NaN or infinity and the
    // library would write null in their place.
    for (bool inRho : {false, true}) {
        auto broken = prepared.timedEmbeddings;
        if (inRho) broken[1].rho128[3] = std::numeric_limits<double>::infinity();
        else broken[1].embedding256[3] = std::numeric_limits<float>::quiet_NaN();
        try {
            manager.exportEmbeddings(broken, {0, 1, 0}, path);
            FAIL() << "a non-finite value was exported";
        } catch (const OfflineDiarizationError& error) {
            EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::exportFailed);
        }
    }
    // The parent folders do not exist, so the file cannot be opened. This too is reported as an
    // OfflineDiarizationError.
    EXPECT_THROW(manager.exportEmbeddings(prepared.timedEmbeddings, {}, (scratch / "no" / "such" / "x.json").string()),
                 OfflineDiarizationError);
}

TEST(OfflineDiarizerManager, AFailedLoadPurgesTheRepositoryAndTriesOnceMore) {
    DuzudAdeve::testing::ScratchFolder scratch;
    const fs::path root = scratch.path();
    const fs::path repo = root / "speaker-diarization";
    int loads = 0;
    std::vector<bool> repoPresent;
    // Entry n - 1 tells whether the n-th load fails, and loads beyond the list succeed. The count
    // runs on through the whole test, so a later list must repeat the entries already used.
    std::vector<bool> failures;
    OfflineDiarizerManager manager({}, [&](const fs::path& at, const std::optional<platform::ModelConfiguration>&,
                                           std::stop_token) {
        EXPECT_EQ(at, root);
        ++loads;
        // Records whether the repository folder was there at the moment of each load, which shows
        // if a purge came before it.
        repoPresent.push_back(fs::exists(repo));
        if (failures.size() >= static_cast<std::size_t>(loads) && failures[loads - 1])
            throw std::runtime_error("load " + std::to_string(loads) + " failed");
        return scriptedModels(segmentation(1));
    });
    DuzudAdeve::testing::writeFile(repo / "Segmentation.mlmodelc" / "model.onnx", "damaged");
    failures = {true, false};
    manager.prepareModels(root);
    EXPECT_EQ(loads, 2);
    // The first load sees the damaged folder and fails; the folder is then deleted, so the second
    // load starts without it.
    EXPECT_EQ(repoPresent, (std::vector<bool>{true, false}));
    EXPECT_TRUE(manager.models());

    manager.prepareModels(root);  // held: nothing loads
    EXPECT_EQ(loads, 2);

    // Forced: purged first; both attempts failing leave the held models and throw the second error.
    DuzudAdeve::testing::writeFile(repo / "plda-parameters.json", "{}");
    // Loads 1 and 2 are already past, so the last two entries apply to loads 3 and 4 and make both
    // attempts fail.
    failures = {true, false, true, true};
    try {
        manager.prepareModels(root, std::nullopt, true);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "load 4 failed");
    }
    EXPECT_EQ(repoPresent.back(), false);
    // The folder was written again just before, so its absence at load 3 means that the forced
    // call purged it before the first attempt and not merely between the two.
    EXPECT_EQ(repoPresent[2], false);
    EXPECT_TRUE(manager.models());
}

// A stop (the application quitting while the models load) ends the preparation without touching the
// downloaded files: a load failing because it was stopped is no reason to purge and fetch again.
TEST(OfflineDiarizerManager, AStoppedPreparationEndsWithoutPurgingOrRetrying) {
    DuzudAdeve::testing::ScratchFolder scratch;
    const fs::path root = scratch.path();
    const fs::path kept = root / "speaker-diarization" / "plda-parameters.json";
    enum class StopAt { beforeLoad, duringLoad, afterLoad };
    for (const StopAt at : {StopAt::beforeLoad, StopAt::duringLoad, StopAt::afterLoad}) {
        SCOPED_TRACE(static_cast<int>(at));
        // Written afresh in each round, so the check at the end of a round does not depend on the
        // one before.
        DuzudAdeve::testing::writeFile(kept, "{}");
        std::stop_source stop;
        int loads = 0;
        OfflineDiarizerManager manager(
            {}, [&](const fs::path&, const std::optional<platform::ModelConfiguration>&, std::stop_token token) {
                ++loads;
                if (at == StopAt::duringLoad) {
                    stop.request_stop();
                    EXPECT_TRUE(token.stop_requested());
                    // An ordinary error thrown after the stop request must reach the caller as a
                    // CancellationError, which the check below expects.
                    throw std::runtime_error("download interrupted");
                }
                if (at == StopAt::afterLoad) stop.request_stop();
                return scriptedModels(segmentation(1));
            });
        if (at == StopAt::beforeLoad) stop.request_stop();
        if (at == StopAt::afterLoad) {
            // The models arrived: they are kept, only the warm-up is skipped.
            EXPECT_NO_THROW(manager.prepareModels(root, std::nullopt, false, stop.get_token()));
            EXPECT_TRUE(manager.models());
        } else {
            EXPECT_THROW(manager.prepareModels(root, std::nullopt, false, stop.get_token()),
                         platform::CancellationError);
            EXPECT_FALSE(manager.models());
        }
        // No load starts once a stop has been requested, and an interrupted one is not repeated,
        // so the count is 0 or 1 and never 2.
        EXPECT_EQ(loads, at == StopAt::beforeLoad ? 0 : 1);
        EXPECT_TRUE(fs::exists(kept));
    }
}

}  // namespace
