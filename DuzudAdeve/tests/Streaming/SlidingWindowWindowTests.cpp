// One window's processing over a scripted recogniser: the stream timeline, confidence and the
// confirmation rule, withdrawn tokens, failed and cancelled decodes, and a reset during a decode.
#include <gtest/gtest.h>

#include "DuzudAdeve/ASR/Parakeet/TokenTimings.h"
#include "DuzudAdeve/src/ASR/Streaming/SlidingWindowAsrManagerInternals.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "ScriptedWindowRecognizer.h"

namespace {

using namespace streamingtest;
using Internals = SlidingWindowAsrManagerInternals;

// The script is declared before the manager because members are initialised in declaration order
// and the manager's recogniser is built from it. Test and recogniser share the object: the test
// queues answers in it and reads back the windows the recogniser was given.
struct Windows {
    std::shared_ptr<WindowScript> script = std::make_shared<WindowScript>();
    SlidingWindowAsrManager manager{SlidingWindowAsrConfig::standard(), scripted(script)};
    std::shared_ptr<SlidingWindowAsrManager::Updates> updates;

    // The default of 200000 samples is 12.5 s at 16 kHz, past the ten seconds that confirmation
    // needs; a test passes less to stay below them.
    explicit Windows(std::size_t received = 200000) {
        manager.loadModels(AsrModels{});
        updates = manager.transcriptionUpdates();
        manager.startStreaming();
        Internals::receive(manager, received);
    }
    // Queues one scripted answer, runs one window against it and returns the update published for
    // it. The samples are all zero, so the outcome depends on the script alone. The result of
    // next() is dereferenced unchecked, so this suits only windows that publish an update; failing
    // and cancelled decodes call processWindow directly.
    SlidingWindowTranscriptionUpdate window(std::function<AsrManager::ChunkTranscription(const SeenWindow&)> answer,
                                            std::int64_t start = 0) {
        script->answers.push_back(std::move(answer));
        Internals::processWindow(manager, std::vector<float>(16000), start, false);
        return *updates->next();
    }
};

TEST(SlidingWindowAsrManager, TokensLandOnTheStreamTimeline) {
    EXPECT_EQ(Internals::applyGlobalFrameOffset({1, 5}, 0), (std::vector<int>{1, 5}));
    // A frame is 1280 samples, so 144000 samples are 112.5 frames, rounded down to 112; frames 1
    // and 5 become 113 and 117.
    EXPECT_EQ(Internals::applyGlobalFrameOffset({1, 5}, 144000), (std::vector<int>{113, 117}));
    EXPECT_TRUE(Internals::applyGlobalFrameOffset({}, 144000).empty());
    Windows w;
    const auto update = w.window(tokens({0, 1}, {1, 5}, {0.9f, 0.8f}), 144000);
    // The recogniser is handed the same 112-frame offset, while its scripted answer stays relative
    // to the window; the timings below show the shift applied exactly once.
    EXPECT_EQ(w.script->windows.back().frameOffset, 112);
    EXPECT_EQ(update.tokenTimings, createTokenTimings(vocabulary(), {0, 1}, {113, 117}, {0.9f, 0.8f}, {}));
    // The update's confidence is the mean of its token confidences: (0.9 + 0.8) / 2 = 0.85.
    EXPECT_FLOAT_EQ(update.confidence, 0.85f);
    EXPECT_EQ(update.text, "hello world");
}

TEST(SlidingWindowAsrManager, ConfirmationPromotesWhatCameBefore) {
    Windows w;
    // A silent window: confidence 0.1, never confirmed, volatile unchanged, still an update.
    const auto silent = w.window(tokens({}, {}, {}));
    EXPECT_EQ(silent.text, "");
    EXPECT_FLOAT_EQ(silent.confidence, 0.1f);
    EXPECT_FALSE(silent.isConfirmed);
    EXPECT_EQ(w.manager.volatileTranscript(), "");

    // A confirmed window moves the earlier volatile text into the confirmed transcript and becomes
    // the new volatile text itself. Here "hello" turns volatile, the 0.7 window only appends
    // "world" to it, and the next 0.9 window confirms "hello world" and leaves "again" pending.
    EXPECT_TRUE(w.window(tokens({0}, {1}, {0.9f})).isConfirmed);
    EXPECT_FALSE(w.window(tokens({1}, {1}, {0.7f})).isConfirmed);
    EXPECT_TRUE(w.window(tokens({2}, {1}, {0.9f})).isConfirmed);
    EXPECT_EQ(w.manager.confirmedTranscript(), "hello world");
    EXPECT_EQ(w.manager.volatileTranscript(), "again");

    // Under ten seconds received nothing is confirmed, however confident.
    Windows early(159999);
    // 159999 is one sample short of 10 × 16000, so this checks the exact edge of the rule with the
    // highest confidence.
    EXPECT_FALSE(early.window(tokens({0}, {1}, {1.0f})).isConfirmed);
}

TEST(SlidingWindowAsrManager, WithdrawnTokensLeaveTheTranscript) {
    {
        Windows w;  // volatile ending in " w"
        w.window(tokens({0, 3}, {1, 2}, {0.5f, 0.5f}));
        EXPECT_EQ(w.manager.volatileTranscript(), "hello w");
        // The last argument withdraws one earlier token: token 3, the trailing "w", goes before
        // "world" is appended.
        w.window(tokens({1}, {1}, {0.5f}, 1));
        EXPECT_EQ(w.manager.volatileTranscript(), "hello world");
        // The recogniser still saw both tokens, since the withdrawal comes out of its own answer
        // and is applied afterwards.
        EXPECT_EQ(w.script->windows.back().previousTokens, (std::vector<int>{0, 3}));
    }
    {
        Windows w;  // volatile equal to "w", confirmed text before it
        w.window(tokens({0}, {1}, {0.9f}));
        w.window(tokens({3}, {1}, {0.9f}));
        EXPECT_EQ(w.manager.confirmedTranscript(), "hello");
        EXPECT_EQ(w.manager.volatileTranscript(), "w");
        // The withdrawn token is the whole volatile text, so that empties before "world" goes in;
        // the confirmed "hello" must not be touched.
        w.window(tokens({1}, {1}, {0.5f}, 1));
        EXPECT_EQ(w.manager.confirmedTranscript(), "hello");
        EXPECT_EQ(w.manager.volatileTranscript(), "world");
    }
    {
        Windows w;  // withdrawing as many tokens as were kept (or more) removes nothing
        w.window(tokens({0, 3}, {1, 2}, {0.5f, 0.5f}));
        w.window(tokens({1}, {1}, {0.5f}, 2));
        EXPECT_EQ(w.manager.volatileTranscript(), "hello w world");
        EXPECT_EQ(w.manager.finish(), "hello w world");
    }
}

TEST(SlidingWindowAsrManager, FailedWindowsAreCountedAndReported) {
    {
        Windows w;
        DuzudAdeve::testing::LogCapture log;
        // The scripted exception stands for a model error. It must not escape processWindow: it is
        // wrapped, counted and logged, and the stream goes on.
        w.script->answers.push_back([](const SeenWindow&) -> AsrManager::ChunkTranscription {
            throw std::runtime_error("boom");
        });
        Internals::processWindow(w.manager, std::vector<float>(16000), 0, false);
        EXPECT_EQ(Internals::failedWindowCount(w.manager), 1);
        EXPECT_TRUE(log.contains("Model processing error (window failure #1): Model processing failed: boom"));
        EXPECT_TRUE(log.contains("Attempting error recovery for: Model processing failed: boom"));
        // Recovery starts the next window from a fresh decoder state.
        w.window(tokens({0}, {1}, {0.5f}));
        EXPECT_FALSE(w.script->windows.back().decoderMark);
        // One good window is enough for finish() to return text; the lost window shows only in the
        // warning.
        EXPECT_EQ(w.manager.finish(), "hello");
        EXPECT_TRUE(log.contains("1 window(s) failed during streaming; transcript may be missing segments"));
    }
    {
        Windows w;  // every window fails, those finish() flushes too
        // The hook runs on every decode, unlike a queued answer, which serves one window. With no
        // window decoded, finish() throws instead of returning an empty transcript.
        w.script->whileDecoding = [](const SeenWindow&) { throw std::runtime_error("boom"); };
        Internals::processWindow(w.manager, std::vector<float>(16000), 0, false);
        try {
            w.manager.finish();
            FAIL();
        } catch (const SlidingWindowAsrError& error) {
            EXPECT_EQ(error.kind(), SlidingWindowAsrError::Kind::modelProcessingFailed);
        }
    }
    {
        Windows w;
        DuzudAdeve::testing::LogCapture log;
        w.script->answers.push_back([](const SeenWindow&) -> AsrManager::ChunkTranscription {
            throw platform::CancellationError();
        });
        Internals::processWindow(w.manager, std::vector<float>(16000), 0, false);
        // Cancellation is not a model failure, so the count stays at 0 and finish() returns empty
        // text where the case above throws.
        EXPECT_EQ(Internals::failedWindowCount(w.manager), 0);
        EXPECT_FALSE(log.contains("window failure"));
        EXPECT_EQ(w.manager.finish(), "");
    }
}

TEST(SlidingWindowAsrManager, AWindowDecodedDuringAResetLandsInTheFreshState) {
    Windows w;
    w.window(tokens({0}, {1}, {0.5f}));
    // The reset runs inside the decode, on the state that holds "hello". A decode made under a
    // non-recursive lock that reset() also takes would hang here.
    w.script->whileDecoding = [&](const SeenWindow&) { w.manager.reset(); };
    w.window(tokens({1}, {1}, {0.5f}));
    EXPECT_EQ(w.manager.volatileTranscript(), "world");
    EXPECT_EQ(w.manager.finish(), "world");
}

TEST(SlidingWindowAsrManager, TextHelpers) {
    EXPECT_EQ(Internals::appendingVolatile("", "a"), "a");
    EXPECT_EQ(Internals::appendingVolatile("a", ""), "a");
    EXPECT_EQ(Internals::appendingVolatile("a", "b"), "a b");
    EXPECT_EQ(Internals::renderedLastWord("hello w", "hello w"), "w");
    EXPECT_FALSE(Internals::renderedLastWord("", "x"));
    EXPECT_FALSE(Internals::renderedLastWord("a", " "));
    // A replacement of the last raw word (matched without case or edge punctuation) names its term; one
    // without a replacement text stops the walk; a rejected one is passed over.
    using Result = VocabularyRescorer::RescoringResult;
    // The trailing comma and the capital are deliberate: "Kuber," has to match the raw word
    // "kuber".
    const Result kuber{"Kuber,", -3, std::string("Kubernetes"), -1, true, "r"};
    const Result empty{"kuber", -3, std::string(), -1, true, "r"};
    const Result rejected{"kuber", -3, std::string("Kubectl"), -1, false, "r"};
    // The rendered text runs on after the term, so simply taking its last word would give "now".
    EXPECT_EQ(Internals::renderedLastWord("it is kuber", "it is Kubernetes now", {kuber}), "Kubernetes");
    // The walk starts at the last replacement, so it meets the empty one first and stops before
    // reaching the usable one; the answer falls back to the last rendered word.
    EXPECT_EQ(Internals::renderedLastWord("it is kuber", "it is Kubernetes now", {kuber, empty}), "now");
    EXPECT_EQ(Internals::renderedLastWord("it is kuber", "it is kuber now", {rejected}), "now");
    // Token 5 continues a word, so its "s" joins "hello" without a space, while token 1 starts a
    // new word.
    EXPECT_EQ(Internals::tokensToText(vocabulary(), {0, 5, 1}), "hellos world");
}

}  // namespace
