/*
 * Checks how download reports become the stage shown to the user, how recognised tokens become
 * words on the caller's time line, and how the engine shares one load between callers. The stage
 * tests drive local ParakeetDownload objects, whereas the engine test goes through the
 * process-wide one that the engine reports to. Gates hold a scripted loader in the middle of its
 * work, so the overlapping calls need no sleeps. The last test changes environment variables to
 * show when a missing bundle may be fetched.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "DuzudAdeve/ASR/Parakeet/ParakeetFamily.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "LorvanVirel/ParakeetDownload.h"
#include "LorvanVirel/ParakeetTranscriber.h"
#include "platform/foundation/LocalizedError.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace {

using namespace LorvanVirel;
using DuzudAdeve::DownloadPhase;
using DuzudAdeve::DownloadProgress;
using Stage = ParakeetDownload::Stage;
using DuzudAdeve::testing::ScopedEnv;

// Opened once; every wait after that passes.
class Gate {
public:
    void open() {
        std::lock_guard lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock lock(m_);
        // The predicate covers a gate opened before the wait began, when the notification has
        // already passed, as well as spurious wake-ups.
        cv_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

DownloadProgress transfer(double fraction) {
    return {fraction, DownloadPhase::downloading(1, 4)};
}

// The transfer fills the first half of the reported fraction, so the stage shows twice the value,
// capped at 1: 0.1 gives 0.2 and 0.8 gives 1.0. A lower report such as 0.2 after 0.3 is ignored,
// and once preparing has begun a transfer report cannot undo it.
TEST(ParakeetDownloadStage, TransferNeverMovesBackAndPreparingHolds) {
    ParakeetDownload d;
    std::vector<Stage> published;
    auto connection = d.changed.connect([&](Stage s) { published.push_back(s); });
    d.apply(transfer(0.1));
    EXPECT_EQ(d.stage(), Stage::downloading(0.2));
    d.apply(transfer(0.3));
    EXPECT_EQ(d.stage(), Stage::downloading(0.6));
    d.apply(transfer(0.2));
    EXPECT_EQ(d.stage(), Stage::downloading(0.6));
    d.apply(transfer(0.8));
    EXPECT_EQ(d.stage(), Stage::downloading(1.0));
    d.apply({0.5, DownloadPhase::listing()});  // only leaves idle
    EXPECT_EQ(d.stage(), Stage::downloading(1.0));
    d.apply({0.6, DownloadPhase::compiling("Encoder")});
    EXPECT_EQ(d.stage(), Stage::preparing());
    d.apply(transfer(0.9));
    EXPECT_EQ(d.stage(), Stage::preparing());
    d.reset();
    EXPECT_FALSE(d.isActive());
    // Five entries for more reports than that: a report that leaves the stage as it was publishes
    // nothing.
    EXPECT_EQ(published, (std::vector<Stage>{Stage::downloading(0.2), Stage::downloading(0.6), Stage::downloading(1.0),
                                             Stage::preparing(), Stage::idle()}));
}

TEST(ParakeetDownloadStage, ReportsThatOnlyLeaveIdle) {
    struct Case {
        Stage before;
        DownloadProgress report;
        Stage after;
    };
    // With no files to transfer, idle goes straight to preparing, but a running download stays as
    // it is. Out-of-range values are clamped: -1 gives 0, and 0.7 doubled to 1.4 gives 1.
    const std::vector<Case> cases{
        {Stage::idle(), {0, DownloadPhase::listing()}, Stage::downloading(0)},
        {Stage::idle(), {0, DownloadPhase::downloading(0, 0)}, Stage::preparing()},
        {Stage::downloading(0.4), {0, DownloadPhase::downloading(0, 0)}, Stage::downloading(0.4)},
        {Stage::idle(), {-1, DownloadPhase::downloading(0, 2)}, Stage::downloading(0)},
        {Stage::idle(), {0.7, DownloadPhase::downloading(2, 2)}, Stage::downloading(1)},
    };
    for (const auto& c : cases) {
        ParakeetDownload d;
        // Halving undoes the doubling, so a starting stage of 0.4 is reached by an ordinary report
        // of 0.2.
        if (c.before.kind == Stage::Kind::downloading) d.apply(transfer(c.before.fraction / 2));
        ASSERT_EQ(d.stage(), c.before);
        d.apply(c.report);
        EXPECT_EQ(d.stage(), c.after) << c.report.fractionCompleted;
    }
}

TEST(ParakeetDownloadStage, SummaryTruncates) {
    EXPECT_EQ(ParakeetDownload::summary(Stage::idle()), std::nullopt);
    EXPECT_EQ(ParakeetDownload::summary(Stage::preparing()), "Preparing the speech model…");
    // 99.9 is cut to 99, so 100% is not shown before the transfer is complete.
    EXPECT_EQ(ParakeetDownload::summary(Stage::downloading(0.999)), "Downloading the speech model… 99%");
    EXPECT_EQ(ParakeetDownload::summary(Stage::downloading(0)), "Downloading the speech model… 0%");
    EXPECT_EQ(ParakeetDownload::summary(Stage::downloading(1)), "Downloading the speech model… 100%");
}

TEST(ParakeetTranscriberLanguage, OnlyExactCodesGiveAHint) {
    EXPECT_EQ(ParakeetTranscriber::languageFromCode("de"), DuzudAdeve::Language::german);
    EXPECT_EQ(ParakeetTranscriber::languageFromCode("el"), DuzudAdeve::Language::greek);
    for (const char* code : {"de-DE", "DE", "", "ja"})
        EXPECT_EQ(ParakeetTranscriber::languageFromCode(code), std::nullopt) << code;
    EXPECT_EQ(ParakeetTranscriber::languageFromCode(std::nullopt), std::nullopt);
    // Uses the shared engine, but constructing a transcriber loads no model.
    EXPECT_EQ(ParakeetTranscriber("en").language(), DuzudAdeve::Language::english);
    EXPECT_EQ(ParakeetTranscriber::modelID, "parakeet-ultra");
}

DuzudAdeve::TokenTiming token(std::string text, double start, double end) {
    return {std::move(text), 1, start, end, 0.9f};
}

TEST(ParakeetTranscriberWords, WordsInThePaddingAreDroppedAndTimesShifted) {
    struct Case {
        std::size_t samples;
        double wordStart;
        bool kept;
    };
    // The limit is the length in seconds plus 0.1, itself excluded: 0.1, 0.6, 1.1 and 2.1 s for
    // the four lengths used here.
    const std::vector<Case> cases{
        {0, 0.09, true},     {0, 0.1, false},     {8000, 0.55, true},  {8000, 0.6, false},
        {16000, 1.05, true}, {16000, 1.1, false}, {32000, 2.09, true},
    };
    for (const auto& c : cases) {
        DuzudAdeve::ASRResult r;
        r.tokenTimings = {{token(" w", c.wordStart, c.wordStart + 0.01)}};
        EXPECT_EQ(ParakeetTranscriber::words(r, c.samples, 0).size(), c.kept ? 1u : 0u)
            << c.samples << " " << c.wordStart;
    }

    DuzudAdeve::ASRResult r;
    // A leading space starts a new word, so "s" joins " big", and the blank token adds neither
    // text nor time. "bigs" runs from 1.25 to 1.5 s, which the 90000 ms start moves to 91.25 and
    // 91.5.
    r.tokenTimings = {
        {token(" big", 1.25, 1.4), token("s", 1.4, 1.5), token("<blank>", 1.5, 1.6), token(" cat", 1.6, 1.7)}};
    const auto words = ParakeetTranscriber::words(r, 32000, 90000);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0], (LorvanCore::TimedWord{"bigs", 91.25, 91.5}));
    EXPECT_EQ(words[1].text, "cat");
    EXPECT_TRUE(ParakeetTranscriber::words(DuzudAdeve::ASRResult{}, 32000, 0).empty());
}

TEST(ParakeetTranscriberEngine, OverlappingLoadsShareOneAndFailuresStartOver) {
    std::atomic<int> loads{0};
    // Entered tells the test that a load is under way; release holds that load until the test has
    // looked at the stage. Both stay open afterwards, so later loads run straight through.
    Gate entered, release;
    std::atomic<bool> fail{true};
    auto engine =
        std::make_shared<ParakeetTranscriber::Engine>([&](const DuzudAdeve::DownloadProgressHandler& progress) {
            ++loads;
            // Reported before entered opens, so the stage is already 0.5, twice 0.25, when the
            // test thread reads it.
            progress({0.25, DownloadPhase::downloading(1, 2)});
            entered.open();
            release.wait();
            if (fail) throw std::runtime_error("hub unreachable");
            return std::shared_ptr<DuzudAdeve::OfflineRecognizer>(
                DuzudAdeve::makeParakeetFamily(std::make_shared<DuzudAdeve::AsrManager>()));
        });
    ParakeetTranscriber first(std::nullopt, engine), second("en", engine);
    std::atomic<int> failures{0};
    std::thread a([&] {
        try {
            first.load();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "hub unreachable");
            ++failures;
        }
    });
    entered.wait();
    EXPECT_EQ(ParakeetDownload::shared().stage(), Stage::downloading(0.5));
    std::thread b([&] {
        try {
            second.load();
        } catch (const std::runtime_error&) {
            ++failures;
        }
    });
    release.open();
    a.join();
    b.join();
    // The second caller either waited on the failing load or started the next one after it.
    EXPECT_GE(failures.load(), 1);
    // The failed load has ended the progress too, so the stage does not stay at 0.5.
    EXPECT_EQ(ParakeetDownload::shared().stage(), Stage::idle());

    fail = false;
    // One or two loads have run by now, depending on when the second caller arrived, so the next
    // check counts from here.
    const int before = loads.load();
    std::thread c([&] { first.load(); });
    std::thread d([&] { second.load(); });
    c.join();
    d.join();
    // Whether the two calls overlap or follow each other, the load that succeeds serves both.
    EXPECT_EQ(loads.load(), before + 1);
    auto recognizer = engine->recognizer();
    EXPECT_EQ(engine->recognizer(), recognizer);
    EXPECT_EQ(loads.load(), before + 1);
}

// The public hub publishes Parakeet compiled for another platform: without a mirror a missing bundle is not
// fetched (the loader says where the converted one goes), with one it is.
TEST(ParakeetTranscriberEngine, AMissingBundleIsFetchedOnlyFromAMirror) {
    platform::testing::ScratchFolder data{"parakeet-data"};
    // Points the data folder at an empty scratch folder, so a bundle installed on the machine is
    // not found.
    ScopedEnv home("XDG_DATA_HOME", data.path().c_str());
    // Both variables are cleared, since a mirror named in the surrounding environment would make
    // the bundle fetchable.
    ScopedEnv registry("REGISTRY_URL", nullptr), model("MODEL_REGISTRY_URL", nullptr);
    ASSERT_FALSE(ParakeetTranscriber::isDownloaded());
    EXPECT_FALSE(ParakeetTranscriber::fetchable());
    try {
        // The empty progress handler is not called, because the check for a fetchable bundle
        // throws first.
        ParakeetTranscriber::Engine::loadUltra({});
        ADD_FAILURE() << "loaded without a bundle";
    } catch (const platform::LocalizedError& error) {
        EXPECT_EQ(std::string(error.what()), ParakeetTranscriber::missingBundleText());
    }
    EXPECT_NE(ParakeetTranscriber::missingBundleText().find(ParakeetTranscriber::modelDirectory().string()),
              std::string::npos);
    {
        // Nothing has to answer at this address: the test only asks whether fetching is allowed
        // and starts no load.
        ScopedEnv mirror("MODEL_REGISTRY_URL", "http://127.0.0.1:9");
        EXPECT_TRUE(ParakeetTranscriber::fetchable());
    }
}

}  // namespace
