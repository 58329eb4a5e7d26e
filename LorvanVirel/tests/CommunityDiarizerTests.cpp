/*
 * Checks how the diarizer adapter turns segments into labelled spans, when it hands a window to
 * its fallback, and how its engine loads, keeps, retries and stops the offline diarizer behind it.
 * The engine is real but builds fake diarizers, which share one world object that scripts their
 * results and errors and counts their calls. A successful fake load writes a parameters file under
 * the test's own models folder, so the checks for downloaded models work on real files. The tests
 * then compare the spans, counters and log lines, and the log is also how they tell one failure
 * from another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "DuzudAdeve/ModelHub/Repo.h"
#include "LorvanVirel/CommunityDiarizer.h"
#include "platform/foundation/LocalizedError.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

using namespace LorvanVirel;
namespace fs = std::filesystem;
using Span = LorvanCore::SpeakerReconciler::Span;

// Segment times are seconds from the start of the window, whereas the spans that cluster() returns
// are in milliseconds on the caller's time line.
TimedSpeakerSegment segment(const char* speaker, float start, float end) {
    return TimedSpeakerSegment(speaker, {}, start, end, 1.0f);
}

// The offline diarizer's stand-in: counts preparations and answers with a scripted result or error.
struct FakeWorld {
    // Counts calls of the factory, while prepared counts load attempts; comparing the two shows
    // whether a diarizer was built, loaded or reused.
    int made = 0;
    int prepared = 0;
    int processed = 0;
    bool prepareFails = false;
    bool processFails = false;
    bool loadsUntilStopped = false;  // a long download: ends only when stopped
    // The test thread polls this while an engine thread is inside loadModels, so it has to be
    // atomic.
    std::atomic<int> loading{0};
    std::atomic<int> stopped{0};
    // The engine gets this same folder, so what the fake writes here is what the engine finds when
    // it looks for models.
    fs::path modelsRoot;
    DiarizationResult result;
    std::vector<std::string> log;
    std::mutex logLock;  // the engine's threads log as they stop, both at once
};

// Keeps only a reference to the world, so the counters add up over all the diarizers an engine
// builds, and the world has to outlive each of them.
class FakeDiarizer : public OfflineDiarizer {
public:
    explicit FakeDiarizer(FakeWorld& world) : world_(world) {}
    void loadModels(const DuzudAdeve::DownloadProgressHandler&, std::stop_token stop) override {
        // Counted before any error is thrown, so failed and stopped loads are included in the
        // number.
        ++world_.prepared;
        if (world_.loadsUntilStopped) {
            ++world_.loading;
            std::mutex mutex;
            std::condition_variable_any wake;
            std::unique_lock lock(mutex);
            // The predicate is never true and nothing notifies, so only a stop request ends this
            // wait. If the stop was requested beforehand, the wait returns at once, which is how a
            // load queued behind another one ends.
            wake.wait(lock, stop, [] { return false; });
            ++world_.stopped;
            throw platform::CancellationError();
        }
        if (world_.prepareFails) throw std::runtime_error("no models");
        // Reached only when the load succeeds, so a failed preparation leaves no parameters file
        // that would pass for downloaded models.
        fs::create_directories(world_.modelsRoot / "speaker-diarization-offline");
        std::ofstream(world_.modelsRoot / "speaker-diarization-offline" / "plda-parameters.json") << "{}";
    }
    bool isAvailable() const override { return world_.prepared > 0; }
    void cleanup() override {}
    DiarizationResult diarize(std::span<const float>, std::stop_token) override {
        ++world_.processed;
        if (world_.processFails) throw std::runtime_error("bad audio");
        return world_.result;
    }

private:
    FakeWorld& world_;
};

class FixedFallback : public LorvanCore::WindowDiarizing {
public:
    std::vector<Span> cluster(std::span<const float>, int64_t windowStartMs, const std::vector<Span>&,
                              double) override {
        ++calls;
        // A label no fake segment uses and a length of 1 ms mark the answer as the fallback's: a
        // window starting at 7 gives 7 to 8.
        return {{"acoustic", windowStartMs, windowStartMs + 1}};
    }
    int calls = 0;
};

class CommunityDiarizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder carries the test's name, so tests running in parallel do not delete each
        // other's models.
        world_.modelsRoot =
            fs::path(MIRAVO_BINARY_DIR) / "test-scratch" /
            ("diarizer-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an interrupted earlier run may have left, since a leftover parameters file
        // would count as a download.
        fs::remove_all(world_.modelsRoot);
        fs::create_directories(world_.modelsRoot);
        engine_ = std::make_shared<CommunityDiarizer::Engine>(
            CommunityDiarizer::Engine::Options{[this] {
                                                   ++world_.made;
                                                   return std::make_unique<FakeDiarizer>(world_);
                                               },
                                               world_.modelsRoot,
                                               [this](std::string_view line) {
                                                   // Loads on the engine's background threads log
                                                   // through this callback too, possibly at the same
                                                   // time.
                                                   std::lock_guard lock(world_.logLock);
                                                   world_.log.emplace_back(line);
                                               }});
    }
    void TearDown() override { fs::remove_all(world_.modelsRoot); }

    FakeWorld world_;
    // Declared after world_ and so destroyed before it, which matters because the engine's
    // callbacks and diarizers refer to the world.
    std::shared_ptr<CommunityDiarizer::Engine> engine_;
    // 32000 samples at 16 kHz are 2 s, matching the speech span below and the "2s" in the expected
    // log line.
    const std::vector<float> twoSeconds_ = std::vector<float>(32000, 0.1f);
    const std::vector<Span> speech_{{"speech", 0, 2000}};
};

TEST_F(CommunityDiarizerTest, SegmentsBecomeRoundedSortedSpans) {
    world_.result.segments = {segment("S2", 1.2344f, 1.2346f), segment("S1", 0.5f, 0.9f), segment("S3", 0.5f, 0.7f),
                              segment("S1", 2.0f, 2.0004f)};
    auto fallback = std::make_shared<FixedFallback>();
    CommunityDiarizer diarizer(fallback, engine_);
    const auto spans = diarizer.cluster(twoSeconds_, 600000, speech_, 16000);
    EXPECT_EQ(spans, (std::vector<Span>{
                         {"voice-S1", 600500, 600900}, {"voice-S3", 600500, 600700}, {"voice-S2", 601234, 601235}}));
    EXPECT_EQ(fallback->calls, 0);
    EXPECT_EQ(world_.log, std::vector<std::string>{"community-1: 3 voices in 4 stretches over 2s"});

    // Prepared once, on first use; a run without segments is an answer, not a failure.
    world_.result.segments.clear();
    EXPECT_TRUE(diarizer.cluster(twoSeconds_, 0, speech_, 16000).empty());
    EXPECT_EQ(world_.prepared, 1);
    EXPECT_EQ(fallback->calls, 0);
}

TEST_F(CommunityDiarizerTest, NothingToDoAndFailuresGoToTheFallback) {
    auto fallback = std::make_shared<FixedFallback>();
    CommunityDiarizer diarizer(fallback, engine_);
    // No audio or no speech is answered with an empty list straight away, without a log line or a
    // call to the fallback.
    EXPECT_TRUE(diarizer.cluster({}, 0, speech_, 16000).empty());
    EXPECT_TRUE(diarizer.cluster(twoSeconds_, 0, {}, 16000).empty());
    EXPECT_TRUE(world_.log.empty());
    EXPECT_EQ(fallback->calls, 0);

    // A sample rate of 48000 is turned down before the factory is called, which is why made is
    // still 0 afterwards.
    EXPECT_EQ(diarizer.cluster(twoSeconds_, 7, speech_, 48000), (std::vector<Span>{{"acoustic", 7, 8}}));
    ASSERT_EQ(world_.log.size(), 1u);
    EXPECT_TRUE(world_.log[0].starts_with("community-1 unavailable, using the fallback: ")) << world_.log[0];
    EXPECT_EQ(world_.made, 0);

    world_.prepareFails = true;
    EXPECT_EQ(diarizer.cluster(twoSeconds_, 7, speech_, 16000).size(), 1u);
    EXPECT_EQ(world_.log.back(), "community-1 unavailable, using the fallback: no models");
    world_.prepareFails = false;
    world_.processFails = true;
    // The next meeting's diarizer tries again.
    CommunityDiarizer next(fallback, engine_);
    EXPECT_EQ(next.cluster(twoSeconds_, 7, speech_, 16000).size(), 1u);
    EXPECT_EQ(world_.log.back(), "community-1 unavailable, using the fallback: bad audio");
    EXPECT_EQ(world_.prepared, 2);  // the failed preparation kept nothing

    CommunityDiarizer alone(nullptr, engine_);
    // With no fallback given, a window that cannot be diarized yields an empty list.
    EXPECT_TRUE(alone.cluster(twoSeconds_, 0, speech_, 48000).empty());

    // Without the offline diarizer in the build, every window is the fallback's.
    auto bare =
        std::make_shared<CommunityDiarizer::Engine>(CommunityDiarizer::Engine::Options{{}, world_.modelsRoot, {}});
    EXPECT_EQ(CommunityDiarizer(fallback, bare).cluster(twoSeconds_, 0, speech_, 16000).size(), 1u);
}

// Without models every attempt is a download that fails again: a meeting's windows try once, and again
// only when the model folders change.
TEST_F(CommunityDiarizerTest, AFailedPreparationWaitsForTheModelFoldersToChange) {
    auto fallback = std::make_shared<FixedFallback>();
    CommunityDiarizer diarizer(fallback, engine_);
    world_.prepareFails = true;
    // The failure is remembered, not retried: three windows give one load attempt, but three
    // fallback answers and three log lines.
    for (int window = 0; window < 3; ++window)
        EXPECT_EQ(diarizer.cluster(twoSeconds_, window * 1000, speech_, 16000),
                  (std::vector<Span>{{"acoustic", window * 1000, window * 1000 + 1}}));
    EXPECT_EQ(world_.prepared, 1);
    EXPECT_EQ(world_.log, std::vector<std::string>(3, "community-1 unavailable, using the fallback: no models"));

    // Other models arriving beside them change nothing of the diarizer's folders.
    world_.prepareFails = false;
    // Both changes touch the models root itself, so a check that only watched the root would
    // wrongly trigger a new attempt here.
    std::ofstream(world_.modelsRoot / "notes.txt") << "x";
    fs::create_directories(world_.modelsRoot / "whisper");
    diarizer.cluster(twoSeconds_, 0, speech_, 16000);
    EXPECT_EQ(world_.prepared, 1);

    // The diarizer's models, downloaded while the meeting runs, are used from the next window on.
    world_.result.segments = {segment("S1", 0.5f, 0.9f)};
    // This is not the folder the fake's own load writes to; a change in either one has to be
    // noticed.
    fs::create_directories(world_.modelsRoot / "speaker-diarization");
    std::ofstream(world_.modelsRoot / "speaker-diarization" / "plda-parameters.json") << "{}";
    EXPECT_EQ(diarizer.cluster(twoSeconds_, 0, speech_, 16000), (std::vector<Span>{{"voice-S1", 500, 900}}));
    EXPECT_EQ(world_.prepared, 2);
    // Three windows from the loop and the one after the unrelated files; the last window was the
    // diarizer's.
    EXPECT_EQ(fallback->calls, 4);
}

TEST_F(CommunityDiarizerTest, DownloadedWhenAnyFolderHoldsTheParameters) {
    EXPECT_FALSE(CommunityDiarizer::isDownloaded(*engine_));
    for (const std::string& folder :
         {std::string("speaker-diarization"), DuzudAdeve::folderName(DuzudAdeve::Repo::diarizer),
          std::string("speaker-diarization-offline")}) {
        // Starts from an empty root each time, so each folder is shown to be enough by itself.
        fs::remove_all(world_.modelsRoot);
        fs::create_directories(world_.modelsRoot / folder);
        std::ofstream(world_.modelsRoot / folder / "plda-parameters.json") << "{}";
        EXPECT_TRUE(CommunityDiarizer::isDownloaded(*engine_)) << folder;
    }
}

TEST_F(CommunityDiarizerTest, VoiceprintNeedsModelsAndASecond) {
    // S1 speaks for 1.2 s and S2 for 0.8 s, so S1 is the main speaker. Its embedding {3, 4} has
    // length 5 and is scaled to {0.6, 0.8}.
    world_.result.segments = {segment("S1", 0, 1.2f), segment("S2", 1.2f, 2.0f)};
    world_.result.speakerDatabase = std::map<std::string, std::vector<float>>{{"S1", {3, 4}}, {"S2", {1, 0}}};
    EXPECT_EQ(CommunityDiarizer::voiceprint(twoSeconds_, *engine_), std::nullopt);  // no download is started
    EXPECT_EQ(world_.made, 0);

    CommunityDiarizer::download(*engine_);
    EXPECT_EQ(world_.log.back(), "community-1: downloaded");
    EXPECT_TRUE(CommunityDiarizer::isDownloaded(*engine_));
    // 14400 samples are 0.9 s, too short for a voiceprint even though the models are now there.
    EXPECT_EQ(CommunityDiarizer::voiceprint(std::vector<float>(14400, 0.1f), *engine_), std::nullopt);
    const auto print = CommunityDiarizer::voiceprint(twoSeconds_, *engine_);
    ASSERT_TRUE(print);
    EXPECT_FLOAT_EQ((*print)[0], 0.6f);
    EXPECT_FLOAT_EQ((*print)[1], 0.8f);
    EXPECT_EQ(world_.made, 2);  // the download's diarizer was not kept

    struct Case {
        std::optional<std::map<std::string, std::vector<float>>> database;
        std::vector<TimedSpeakerSegment> segments;
    };
    // In turn: an embedding of length zero that cannot be scaled, an empty embedding, no database,
    // a main speaker missing from the database, and no segments to choose a speaker from.
    const std::vector<Case> nothing{
        {std::map<std::string, std::vector<float>>{{"S1", {0, 0}}}, {segment("S1", 0, 2)}},
        {std::map<std::string, std::vector<float>>{{"S1", {}}}, {segment("S1", 0, 2)}},
        {std::nullopt, {segment("S1", 0, 2)}},
        {std::map<std::string, std::vector<float>>{{"S2", {1}}}, {segment("S1", 0, 2)}},
        {std::map<std::string, std::vector<float>>{{"S1", {1}}}, {}},
    };
    for (const auto& c : nothing) {
        DiarizationResult r{c.segments, c.database, std::nullopt, std::nullopt};
        EXPECT_EQ(CommunityDiarizer::mainSpeakerEmbedding(r), std::nullopt);
    }

    // An error while processing is logged and becomes an empty answer; it does not reach the
    // caller of voiceprint().
    world_.processFails = true;
    EXPECT_EQ(CommunityDiarizer::voiceprint(twoSeconds_, *engine_), std::nullopt);
    EXPECT_EQ(world_.log.back(), "community-1: no voiceprint: bad audio");
}

TEST_F(CommunityDiarizerTest, PrepareAndDownloadLogTheirFailures) {
    world_.prepareFails = true;
    CommunityDiarizer::prepare(*engine_);
    EXPECT_EQ(world_.log.back(), "community-1: could not prepare: no models");
    CommunityDiarizer::download(*engine_);
    EXPECT_EQ(world_.log.back(), "community-1: download failed: no models");
    world_.prepareFails = false;
    CommunityDiarizer::prepare(*engine_);
    CommunityDiarizer::prepare(*engine_);
    // One failed preparation, one failed download and one successful preparation; the second
    // successful call finds the diarizer already loaded.
    EXPECT_EQ(world_.prepared, 3);
    const int made = world_.made;
    CommunityDiarizer::download(*engine_);  // present already: nothing to do
    EXPECT_EQ(world_.made, made);
}

// What the application does at quit: a preparation and a download queued behind it, both on the
// engine's threads, are stopped and joined; the engine loads as usual afterwards.
TEST_F(CommunityDiarizerTest, FinishStopsBackgroundLoadsAndLaterOnesStartAfresh) {
    world_.loadsUntilStopped = true;
    engine_->startPreparing();
    engine_->startDownloading();
    // A deadline, so that an engine that never starts its load fails the test instead of hanging
    // it.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (world_.loading.load() == 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Two loads were requested but only one is inside loadModels, because the engine runs them one
    // at a time.
    ASSERT_EQ(world_.loading.load(), 1) << "the preparation never started";

    EXPECT_TRUE(engine_->finish(std::chrono::seconds(30)));
    // Whichever of the two came second waited for the first, then met the stop at once.
    EXPECT_EQ(world_.stopped.load(), 2);
    EXPECT_EQ(world_.prepared, 2);
    // Either load may have run first, so the lines are sorted before comparing. finish() has
    // joined both threads, so the log is read here without its lock.
    std::sort(world_.log.begin(), world_.log.end());
    EXPECT_EQ(world_.log, (std::vector<std::string>{"community-1: could not prepare: The operation was cancelled.",
                                                    "community-1: download failed: The operation was cancelled."}));

    world_.loadsUntilStopped = false;
    CommunityDiarizer::prepare(*engine_);
    EXPECT_EQ(world_.prepared, 3);
    EXPECT_EQ(world_.log.size(), 2u);
    EXPECT_TRUE(engine_->finish(std::chrono::seconds(1)));  // nothing under way
}

}  // namespace
