// The punctuation commit layer in virtual time: commits at marks, at an end of utterance, on demand and
// after a quiet period, with the texts of every update.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DuzudAdeve/ASR/Streaming/PunctuationCommitLayer.h"
#include "platform/foundation/VirtualClock.h"

namespace {

using namespace DuzudAdeve;
using namespace std::chrono_literals;

struct Layer {
    platform::VirtualClock clock;
    std::shared_ptr<PunctuationCommitLayer> layer;
    std::vector<CommitLayerUpdate> delivered;

    explicit Layer(bool commitOnTimeout = true, std::set<std::string> marks = {".", "?"})
        : layer(PunctuationCommitLayer::create(1.5, std::move(marks), commitOnTimeout, clock.timers())) {
        // The callback captures this, so a Layer has to stay where it was built; a copy or move
        // would leave it writing to the old object.
        layer->setUpdateCallback([this](const CommitLayerUpdate& update) { delivered.push_back(update); });
    }
};

TEST(PunctuationCommitLayer, CommitsThroughTheLastMark) {
    // The committed text builds up over all hypotheses of a case, while the ghost is what the last
    // one left uncommitted. Passing "a. b" twice therefore commits "a. a. " but leaves a single
    // "b".
    struct Case {
        const char* name;
        std::vector<std::string> hypotheses;
        const char* committed;
        const char* ghost;
        std::optional<CommitReason> reason;
    } cases[] = {
        {"two words, a mark, two more", {"hello there. how are"}, "hello there. ", "how are", CommitReason::punctuation(".")},
        {"ending in a mark", {"is it done?"}, "is it done? ", "", CommitReason::punctuation("?")},
        {"two marks", {"one. two? three"}, "one. two? ", "three", CommitReason::punctuation("?")},
        {"a line break as the gap", {"done.\nnext"}, "done.\n", "next", CommitReason::punctuation(".")},
        {"no mark replaces the ghost", {"hello", "hello wor"}, "", "hello wor", std::nullopt},
        {"committed again when passed again", {"a. b", "a. b"}, "a. a. ", "b", CommitReason::punctuation(".")},
        {"a mark of several code points", {"fin\u3002\u0301 next"}, "fin\u3002\u0301 ", "next",
         CommitReason::punctuation("\u3002\u0301")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Layer l(true, {".", "?", "\u3002\u0301"});
        CommitLayerUpdate update;
        for (const auto& text : c.hypotheses) update = l.layer->processPartialText(text);
        EXPECT_EQ(update.committedText, c.committed);
        EXPECT_EQ(update.ghostText, c.ghost);
        // The total is a plain join: the gap after a mark already belongs to the committed text,
        // as in "hello there. " + "how are".
        EXPECT_EQ(update.totalText, std::string(c.committed) + c.ghost);
        EXPECT_EQ(update.lastCommitReason, c.reason);
        // Each call delivers one update, even when it commits nothing.
        EXPECT_EQ(l.delivered.size(), c.hypotheses.size());
    }
    // A lone combining accent after the full stop makes one character that is not the mark.
    Layer l;
    EXPECT_EQ(l.layer->processPartialText("so.\u0301 on").ghostText, "so.\u0301 on");
    EXPECT_EQ(l.layer->processPartialText("hello there. how are").totalText, "hello there. how are");
}

TEST(PunctuationCommitLayer, EndOfUtteranceAndManualCommits) {
    Layer l;
    l.layer->processPartialText("first.");  // committed "first. "
    auto update = l.layer->processPartialText("second part");
    // The ghost "second part" has no mark, so it is the end of utterance that commits it.
    update = l.layer->processEOU();
    EXPECT_EQ(update.committedText, "first. second part");  // no extra space after the gap
    EXPECT_EQ(update.ghostText, "");
    EXPECT_EQ(update.totalText, "first. second part");
    EXPECT_EQ(update.lastCommitReason, CommitReason::endOfUtterance());

    l.layer->processPartialText("third");
    EXPECT_EQ(l.layer->manualCommit().committedText, "first. second part third");  // a space is put between

    const auto before = l.delivered.size();
    update = l.layer->processEOU();  // nothing to commit: still an update with its reason
    EXPECT_EQ(update.totalText, "first. second part third");
    EXPECT_EQ(update.lastCommitReason, CommitReason::endOfUtterance());
    EXPECT_EQ(l.delivered.size(), before + 1);

    // A reset is itself delivered, as an empty update without a reason.
    l.layer->reset();
    EXPECT_EQ(l.delivered.size(), before + 2);
    EXPECT_EQ(l.delivered.back().totalText, "");
    EXPECT_EQ(l.delivered.back().committedText, "");
    EXPECT_FALSE(l.delivered.back().lastCommitReason);
    EXPECT_EQ(CommitReason::punctuation("."), CommitReason::punctuation("."));
    EXPECT_NE(CommitReason::punctuation("."), CommitReason::punctuation("?"));
}

TEST(PunctuationCommitLayer, TheQuietPeriodCommitsTheGhost) {
    Layer l;
    l.layer->processPartialText("wait for");
    l.clock.advance(1s);
    l.layer->processPartialText("wait for it");  // restarts the quiet period
    l.clock.advance(1s);
    EXPECT_EQ(l.delivered.size(), 2u);
    // The second text came at 1 s and moved the deadline to 2.5 s. At 2 s nothing has fired; this
    // step reaches 2.6 s.
    l.clock.advance(600ms);
    ASSERT_EQ(l.delivered.size(), 3u);
    EXPECT_EQ(l.delivered.back().committedText, "wait for it");
    EXPECT_EQ(l.delivered.back().lastCommitReason, CommitReason::debounceTimeout());
    // The period fires once for a text and does not repeat.
    l.clock.advance(10s);
    EXPECT_EQ(l.delivered.size(), 3u);

    // A commit cancels the pending period; an empty ghost is never committed by time.
    l.layer->processPartialText("again");
    l.layer->manualCommit();
    l.layer->processPartialText("");
    l.clock.advance(10s);
    // Three updates from before, plus one each for "again", the manual commit and the empty text.
    EXPECT_EQ(l.delivered.size(), 6u);

    Layer never(false);
    never.layer->processPartialText("stays ghost");
    never.clock.advance(60s);
    EXPECT_EQ(never.delivered.size(), 1u);

    // A released layer's timer fires harmlessly.
    Layer released;
    released.layer->processPartialText("going");
    // This drops the shared pointer and is not the layer's own reset(), which would deliver an
    // update.
    released.layer.reset();
    released.clock.advance(10s);
    EXPECT_EQ(released.delivered.size(), 1u);
}

TEST(PunctuationCommitLayer, TheQuietPeriodIsChecked) {
    platform::VirtualClock clock;
    // 1e10 is finite and positive yet still refused, so the period has an upper limit too.
    for (const double bad : {-0.1, std::numeric_limits<double>::infinity(), std::nan(""), 1e10})
        EXPECT_THROW(PunctuationCommitLayer::create(bad, {"."}, true, clock.timers()), std::invalid_argument) << bad;
    // Zero is the lowest period accepted.
    EXPECT_NO_THROW(PunctuationCommitLayer::create(0, {"."}, true, clock.timers()));
}

}  // namespace
