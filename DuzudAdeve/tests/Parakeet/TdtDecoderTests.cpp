// Decoding rules of the transducer decoder, driven by scripted prediction and joint networks:
// the encoder frame carries its own index, and the prediction network's output carries the token it
// was run on, so the joint script can answer by (frame, last token).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/Parakeet/TDT/TdtDecoderV3.h"
#include "DuzudAdeve/testing/ProcessingFailure.h"
#include "platform/neural/testing/ScriptedModel.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::processingFailure;
using platform::ArrayDataType;
using platform::FeatureMap;
using platform::MultiArray;
using platform::ScriptedModel;

// The id that stands for "no token at this frame". It is never recorded in a hypothesis, and a
// fresh state primes the prediction network with it.
constexpr int blank = 8192;
// Kept small because the scripts need just one value per frame. The config's encoderHiddenSize
// must match the channel count that encoder() produces, so Harness sets both from this constant.
constexpr int hidden = 4;

// What the joint network returns for one call. The duration is a bin index and not a checked frame
// count, so a script can send an invalid one such as 5. The two candidate lists are separate
// optionals so that a script can send one without the other, or lists of different lengths.
struct Answer {
    int token = blank;
    int durationBin = 1;
    float probability = 0.9f;
    std::optional<std::vector<int>> topKIds;
    std::optional<std::vector<float>> topKLogits;
};

struct JointCall {
    int frame;
    int lastToken;
    bool operator==(const JointCall&) const = default;
};

// Runs the real decoder against two scripted networks and logs what each was asked. The responders
// capture `this`, so a Harness must stay where it was constructed: a copy or a moved object would
// still write to the old one. The logs grow over all decode calls on the same harness, so a case
// with several calls has to remember the earlier sizes.
class Harness {
public:
    // Looked up on each joint call, so a case can swap it between two decodes without installing a
    // new responder.
    std::function<Answer(int frame, int lastToken)> script = [](int, int) { return Answer{}; };
    ScriptedModel decoder{"Decoder"};
    ScriptedModel joint{"JointDecisionv3"};
    ASRConfig config;
    std::vector<JointCall> jointCalls;
    std::vector<int> predictorTokens;

    Harness() {
        config.encoderHiddenSize = hidden;
        decoder.setResponder([this](const FeatureMap& in) {
            const int token = static_cast<int>(in.at("targets").value(0));
            predictorTokens.push_back(token);
            MultiArray projection({1, 640, 1}, ArrayDataType::float32);
            // The token travels in the first value of the projection. The joint responder reads it
            // back from there, which reveals whether the decoder passed on the projection of the
            // right token.
            projection.setValue(0, token);
            MultiArray h = in.at("h_in").clone();
            MultiArray c = in.at("c_in").clone();
            // Adding 1 to the hidden and 2 to the cell values turns the state arrays into run
            // counters: after three runs from zero they hold 3 and 6, and swapping the two arrays
            // would show up.
            for (std::int64_t i = 0; i < h.count(); ++i) h.setValue(i, h.value(i) + 1);
            for (std::int64_t i = 0; i < c.count(); ++i) c.setValue(i, c.value(i) + 2);
            return FeatureMap{{"decoder", projection}, {"h_out", h}, {"c_out", c}};
        });
        joint.setResponder([this](const FeatureMap& in) {
            const int frame = static_cast<int>(in.at("encoder_step").value(0));
            const int last = static_cast<int>(in.at("decoder_step").value(0));
            // Logged before the script answers, so the call in which a script requests a stop is
            // counted too.
            jointCalls.push_back({frame, last});
            const Answer answer = script(frame, last);
            FeatureMap out{{"token_id", MultiArray::of<std::int32_t>({1, 1, 1}, {answer.token})},
                           {"token_prob", MultiArray::of<float>({1, 1, 1}, {answer.probability})},
                           {"duration", MultiArray::of<std::int32_t>({1, 1, 1}, {answer.durationBin})}};
            // An unset list leaves its key out of the output altogether, which is how the decoder
            // gets to see a missing candidate output.
            if (answer.topKIds) {
                std::vector<std::int32_t> ids(answer.topKIds->begin(), answer.topKIds->end());
                out.emplace("top_k_ids",
                            MultiArray::of<std::int32_t>({1, 1, 1, static_cast<std::int64_t>(ids.size())}, ids));
            }
            if (answer.topKLogits) {
                out.emplace("top_k_logits",
                            MultiArray::of<float>({1, 1, 1, static_cast<std::int64_t>(answer.topKLogits->size())},
                                                  *answer.topKLogits));
            }
            return out;
        });
    }

    // Encoder output [1, hidden, frames] whose frame t holds t in its first value.
    static MultiArray encoder(int frames) {
        MultiArray out({1, hidden, frames}, ArrayDataType::float32);
        for (int t = 0; t < frames; ++t) out.setValue(std::vector<std::int64_t>{0, 0, t}, t);
        return out;
    }

    // The arguments of one decode call, with defaults that describe a plain first window of 40
    // real frames. An actualFrames below frames makes the rest padding. The vocabulary is a
    // borrowed pointer and has to outlive the call.
    struct Window {
        int frames = 40;
        std::optional<int> actualFrames;
        int contextFrameAdjustment = 0;
        bool isLastChunk = false;
        int globalFrameOffset = 0;
        std::optional<Language> language;
        const TokenVocabulary* vocabulary = nullptr;
        std::optional<std::unordered_set<int>> punctuation;
        std::optional<int> emitAfter;
        std::optional<int> startOverride;
        std::stop_token stop;
    };

    // Builds a new decoder for each call, so whatever carries over from one window to the next
    // must come through `state`. The config is read at this point, so a case may change it up to
    // the call.
    TdtHypothesis decode(TdtDecoderState& state, const Window& w) {
        return TdtDecoderV3(config).decodeWithTimings(encoder(w.frames), w.frames, w.actualFrames.value_or(w.frames),
                                                      decoder, joint, state, w.contextFrameAdjustment, w.isLastChunk,
                                                      w.globalFrameOffset, w.language, w.vocabulary, w.punctuation,
                                                      w.emitAfter, w.startOverride, w.stop);
    }
    TdtHypothesis decode(TdtDecoderState& state) { return decode(state, Window{}); }
};

// Checks that the per-token lists run in parallel, one entry per recorded token, and that
// suppressed tokens have their own matching pair. The range test is written so that a NaN
// confidence fails as well, since both comparisons are false for it.
void expectAligned(const TdtHypothesis& h) {
    EXPECT_EQ(h.timestamps.size(), h.ySequence.size());
    EXPECT_EQ(h.tokenDurations.size(), h.ySequence.size());
    EXPECT_EQ(h.tokenConfidences.size(), h.ySequence.size());
    EXPECT_EQ(h.suppressedTimestamps.size(), h.suppressedTokens.size());
    for (float c : h.tokenConfidences) EXPECT_TRUE(c >= 0 && c <= 1) << c;
}

TEST(TdtDecoder, StartIndexFromJumpAdjustmentAndOverride) {
    struct Row {
        std::optional<int> timeJump;
        int adjustment;
        std::optional<int> override;
        int expectedStart;
    };
    // Without a jump the adjustment alone is the start. With one, the two are added and the sum is
    // held at 0 or above: 4 + 2 = 6, but -5 + 3 = -2 gives 0. A jump of 0 with no adjustment is a
    // special case that starts at frame 25. An override replaces all of this, as 12 and 2 show.
    const Row rows[] = {
        {std::nullopt, 0, std::nullopt, 0},
        {std::nullopt, 7, std::nullopt, 7},
        {0, 0, std::nullopt, 25},
        {0, 3, std::nullopt, 3},
        {-5, 3, std::nullopt, 0},
        {4, 2, std::nullopt, 6},
        {0, 0, 12, 12},
        {std::nullopt, 5, 2, 2},
    };
    for (const Row& row : rows) {
        Harness harness;
        TdtDecoderState state(2);
        state.timeJump = row.timeJump;
        Harness::Window window;
        window.contextFrameAdjustment = row.adjustment;
        window.startOverride = row.override;
        // The default script answers blanks, so the frame of the first joint call is the start
        // index itself.
        harness.decode(state, window);
        ASSERT_FALSE(harness.jointCalls.empty());
        EXPECT_EQ(harness.jointCalls.front().frame, row.expectedStart)
            << "jump " << row.timeJump.value_or(-99) << " adjustment " << row.adjustment;
    }
}

TEST(TdtDecoder, NothingToDecodeLeavesTheStateUntouched) {
    Harness harness;
    TdtDecoderState state(2);
    state.timeJump = 7;
    state.lastToken = 3;

    // One encoder frame: empty even though the output is malformed.
    const MultiArray malformed({1, 188}, ArrayDataType::float32);
    // The early return for a single frame has to come before the shape check; otherwise this
    // two-dimensional array would raise an error instead of giving an empty result.
    TdtHypothesis h = TdtDecoderV3(harness.config)
                          .decodeWithTimings(malformed, 1, 1, harness.decoder, harness.joint, state, 0, false, 0);
    EXPECT_TRUE(h.ySequence.empty());
    ASSERT_TRUE(h.decState);
    EXPECT_TRUE(h.decState->hiddenState.sharesBufferWith(state.hiddenState));

    // A start index at the effective length: 7 (jump) + 3 = 10 of 10 real frames.
    Harness::Window window;
    window.actualFrames = 10;
    window.contextFrameAdjustment = 3;
    h = harness.decode(state, window);
    EXPECT_TRUE(h.ySequence.empty());
    EXPECT_EQ(state.timeJump, 7);
    EXPECT_EQ(state.lastToken, 3);
    // Not even the priming run may happen, because it would advance the state arrays of a window
    // that decodes nothing.
    EXPECT_EQ(harness.decoder.predictionCount() + harness.joint.predictionCount(), 0u);
}

TEST(TdtDecoder, BlanksAdvanceByTheirDurationWithoutThePredictionNetwork) {
    Harness harness;
    harness.script = [](int frame, int) { return Answer{blank, frame < 10 ? 0 : 3}; };
    TdtDecoderState state(2);
    Harness::Window window;
    window.frames = 20;
    const TdtHypothesis h = harness.decode(state, window);

    std::vector<int> frames;
    for (const JointCall& call : harness.jointCalls) frames.push_back(call.frame);
    // Class 0 still moves a blank one frame; class 3 moves it three.
    EXPECT_EQ(frames, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 16, 19}));
    EXPECT_EQ(harness.predictorTokens, (std::vector<int>{blank}));  // priming only
    EXPECT_TRUE(h.ySequence.empty());
    // The blank at frame 19 moves time to 22, two frames past the window. That overshoot is
    // carried in the state and added to the next window's adjustment, so those frames are not
    // decoded again.
    EXPECT_EQ(state.timeJump, 2);  // 22 - 20
}

TEST(TdtDecoder, TokensAreRecordedWithTimingsAndFedBack) {
    Harness harness;
    // Token 5 at frame 2 (lasting 2 frames), token 6 at frame 4 (lasting 1), blanks elsewhere.
    harness.script = [](int frame, int last) {
        if (frame == 2 && last != 5) return Answer{5, 2, 0.8f};
        if (frame == 4 && last != 6) return Answer{6, 1, 1.7f};  // clamped to 1
        return Answer{blank, 1};
    };
    TdtDecoderState state(2);
    Harness::Window window;
    window.frames = 8;
    window.globalFrameOffset = 100;
    const TdtHypothesis h = harness.decode(state, window);

    EXPECT_EQ(h.ySequence, (std::vector<int>{5, 6}));
    // Timestamps are global: the offset 100 plus the local frames 2 and 4 at which the tokens were
    // found, not the frames at which they end.
    EXPECT_EQ(h.timestamps, (std::vector<int>{102, 104}));
    EXPECT_EQ(h.tokenDurations, (std::vector<int>{2, 1}));
    EXPECT_EQ(h.tokenConfidences, (std::vector<float>{0.8f, 1.0f}));
    // The score sums the clamped confidences, 0.8 + 1.0; the raw 1.7 would give 2.5.
    EXPECT_FLOAT_EQ(h.score, 1.8f);
    EXPECT_EQ(h.lastToken, 6);
    expectAligned(h);

    // Priming on the blank, then one run per recorded token; the joint saw each token's projection.
    EXPECT_EQ(harness.predictorTokens, (std::vector<int>{blank, 5, 6}));
    // Calls 0 to 2 cover frames 0, 1 and 2. Token 5 lasts two frames, so frame 3 is skipped and
    // call 3 lands on frame 4 with the projection of token 5.
    EXPECT_EQ(harness.jointCalls[3], (JointCall{4, 5}));
    // The state arrays went through three network steps and are the caller's own arrays.
    EXPECT_EQ(state.hiddenState.value(0), 3.0);
    EXPECT_EQ(state.cellState.value(1279), 6.0);
    EXPECT_TRUE(h.decState->hiddenState.sharesBufferWith(state.hiddenState));
    EXPECT_EQ(state.lastToken, 6);
    ASSERT_TRUE(state.predictorOutput);
    // The cached projection belongs to the last recorded token, so the next window can go on
    // without running the prediction network again.
    EXPECT_EQ(state.predictorOutput->value(0), 6.0);
    EXPECT_EQ(state.timeJump, 0);  // 5 + ... ended exactly at frame 8
}

TEST(TdtDecoder, ZeroDurationRuleAndSymbolsPerFrameCap) {
    {
        // Two tokens of duration 0 at a fresh frame: the second gets duration 1, then the next frame.
        Harness harness;
        // Token 11 leaves time at frame 3, so calls 3 and 4 both look at that frame. The forced
        // duration of token 12 then brings call 5 to frame 4.
        harness.script = [](int frame, int last) {
            if (frame == 3 && last == blank) return Answer{11, 0};
            if (frame == 3 && last == 11) return Answer{12, 0};
            return Answer{blank, 1};
        };
        TdtDecoderState state(2);
        const TdtHypothesis h = harness.decode(state);
        EXPECT_EQ(h.ySequence, (std::vector<int>{11, 12}));
        EXPECT_EQ(h.tokenDurations, (std::vector<int>{0, 1}));
        EXPECT_EQ(h.timestamps, (std::vector<int>{3, 3}));
        EXPECT_EQ(harness.jointCalls[5].frame, 4);
    }
    {
        // The cap: after maxSymbolsPerStep tokens at one frame, time moves one frame further.
        Harness harness;
        harness.config.tdtConfig.maxSymbolsPerStep = 2;
        harness.script = [](int frame, int last) {
            // This script never answers a blank at frame 2, so only the decoder's own rules can
            // move time on. Calls 2 and 3 give tokens 20 and 21, after which frame 3 is passed
            // over.
            if (frame == 2) return Answer{last == 20 ? 21 : 20, 0};
            return Answer{blank, 1};
        };
        TdtDecoderState state(2);
        const TdtHypothesis h = harness.decode(state);
        EXPECT_EQ(h.ySequence, (std::vector<int>{20, 21}));
        EXPECT_EQ(h.timestamps, (std::vector<int>{2, 2}));
        EXPECT_EQ(h.tokenDurations, (std::vector<int>{0, 1}));
        EXPECT_EQ(harness.jointCalls[4].frame, 4);  // 2 + 1, plus the forced frame
    }
    {
        // With one symbol per frame every token moves one frame past its advance.
        Harness harness;
        harness.config.tdtConfig.maxSymbolsPerStep = 1;
        harness.script = [](int frame, int) {
            return frame == 1 || frame == 4 ? Answer{30 + frame, 2} : Answer{blank, 1};
        };
        TdtDecoderState state(2);
        Harness::Window window;
        window.frames = 8;
        const TdtHypothesis h = harness.decode(state, window);
        EXPECT_EQ(h.timestamps, (std::vector<int>{1, 4}));
        std::vector<int> frames;
        for (const JointCall& call : harness.jointCalls) frames.push_back(call.frame);
        EXPECT_EQ(frames, (std::vector<int>{0, 1, 4, 7}));  // 1 + 2 + 1 = 4; 4 + 2 + 1 = 7
    }
}

TEST(TdtDecoder, TokensBeforeTheEmissionFrameAreSuppressed) {
    Harness harness;
    // Offers a new token at each frame and a blank once that token was the last one, so a frame
    // yields at most one token.
    harness.script = [](int frame, int last) { return last != 40 + frame ? Answer{40 + frame, 1} : Answer{blank, 1}; };
    TdtDecoderState state(2);
    Harness::Window window;
    window.frames = 14;
    window.globalFrameOffset = 90;
    window.emitAfter = 100;
    const TdtHypothesis h = harness.decode(state, window);

    // The limit is a global frame and is inclusive for emission: local frame 9 is global 99 and
    // suppressed, local frame 10 is global 100 and emitted.
    EXPECT_EQ(h.suppressedTokens, (std::vector<int>{40, 41, 42, 43, 44, 45, 46, 47, 48, 49}));
    EXPECT_EQ(h.suppressedTimestamps, (std::vector<int>{90, 91, 92, 93, 94, 95, 96, 97, 98, 99}));
    EXPECT_EQ(h.ySequence, (std::vector<int>{50, 51, 52}));  // frame 13's token would end past the window
    EXPECT_EQ(h.timestamps, (std::vector<int>{100, 101, 102}));
    // Suppressed tokens add nothing to the score; only the three emitted ones count, 3 * 0.9 =
    // 2.7.
    EXPECT_FLOAT_EQ(h.score, 3 * 0.9f);
    EXPECT_EQ(h.lastToken, 52);
    expectAligned(h);
}

TEST(TdtDecoder, TokenLimitEndsTheMainLoop) {
    Harness harness;
    harness.script = [](int frame, int) { return Answer{frame % 100, 1}; };
    TdtDecoderState state(2);
    Harness::Window window;
    window.frames = 400;
    const TdtHypothesis h = harness.decode(state, window);

    EXPECT_EQ(h.ySequence.size(), 150u);
    EXPECT_EQ(h.timestamps.back(), 149);
    EXPECT_EQ(harness.predictorTokens.size(), 151u);  // priming + 150: none for the dropped 151st
    // The 150th token comes from frame 149, and 149 % 100 = 49. The token seen at frame 150 is
    // dropped and must not show up here.
    EXPECT_EQ(state.lastToken, 49);
    // Decoding stopped at frame 150 of 400, so the jump is -250. It is negative because time ended
    // before the window did, the reverse of an overshoot.
    EXPECT_EQ(state.timeJump, 150 - 400);
}

TEST(TdtDecoder, FlushOfTheLastWindow) {
    {
        // The final token is followed by blanks: five of them end the flush.
        Harness harness;
        // Answers token 9 just once: after it is fed back, frame 5 would give a blank, so the
        // flush finds nothing new to record.
        harness.script = [](int frame, int last) { return frame == 5 && last != 9 ? Answer{9, 1} : Answer{blank, 1}; };
        TdtDecoderState state(2);
        Harness::Window window;
        window.frames = 8;
        window.isLastChunk = true;
        const TdtHypothesis h = harness.decode(state, window);
        EXPECT_EQ(h.ySequence, (std::vector<int>{9}));
        // Main loop: 0..5 and the blanks 6, 7; flush frames cycle f, last, effective - 2.
        std::vector<int> frames;
        for (const JointCall& call : harness.jointCalls) frames.push_back(call.frame);
        EXPECT_EQ(frames, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 7, 7, 6, 7, 7}));
        // The last window ends the sequence, so the cached projection and the jump are cleared,
        // while the last token remains readable.
        EXPECT_FALSE(state.predictorOutput);
        EXPECT_FALSE(state.timeJump);
        EXPECT_EQ(state.lastToken, 9);
    }
    {
        // Tokens all the way: the flush records each frame after the last recorded token once, at
        // most up to the last frame, and nothing it decoded already; its tokens do not count toward
        // the token limit.
        Harness harness;
        harness.config.tdtConfig.maxTokensPerChunk = 2;
        // Alternating between 60 and 61 makes each answer differ from the token before it. From
        // frame 2 on the duration is 0, so the flush has to advance by itself instead of relying
        // on the network.
        harness.script = [](int frame, int last) { return Answer{last == 60 ? 61 : 60, frame < 2 ? 1 : 0}; };
        TdtDecoderState state(2);
        Harness::Window window;
        window.frames = 6;
        // Frames 4 and 5 are padding. No timestamp may reach them, so the flush stops at frame 3,
        // the last real one.
        window.actualFrames = 4;
        window.isLastChunk = true;
        const TdtHypothesis h = harness.decode(state, window);
        EXPECT_EQ(h.ySequence.size(), 2u + 2u);
        EXPECT_EQ(h.timestamps, (std::vector<int>{0, 1, 2, 3}));
        EXPECT_FALSE(state.predictorOutput);
        EXPECT_FALSE(state.timeJump);
        expectAligned(h);
    }
}

TEST(TdtDecoder, ContinuingWindowsReuseTheCachedProjection) {
    Harness harness;
    harness.script = [](int frame, int last) { return frame == 3 && last != 7 ? Answer{7, 1} : Answer{blank, 1}; };
    TdtDecoderState state(2);
    Harness::Window window;
    window.frames = 10;
    harness.decode(state, window);
    EXPECT_EQ(harness.predictorTokens, (std::vector<int>{blank, 7}));
    EXPECT_EQ(state.timeJump, 0);

    // A copy of the record continues: no priming and no run for the cached token.
    harness.script = [](int, int) { return Answer{blank, 1}; };
    // The first window left a jump of 0. With no adjustment the start would be frame 25, beyond
    // these ten frames, and nothing would be decoded; with 2 it is frame 2.
    window.contextFrameAdjustment = 2;
    TdtDecoderState shared = state;
    std::size_t before = harness.jointCalls.size();
    harness.decode(shared, window);
    EXPECT_EQ(harness.predictorTokens.size(), 2u);
    // The first new call sees token 7 although the network did not run, so the projection must
    // have come from the copied state.
    EXPECT_EQ(harness.jointCalls[before], (JointCall{2, 7}));

    // A deep copy dropped the projection: the network runs on the last token once, on the copy only.
    TdtDecoderState copy = TdtDecoderState::deepCopy(state);
    // Taken before the copy is decoded, to show afterwards that the one extra run added 1 to the
    // copy and left the original alone. The name hides the width constant within this case.
    const double hidden = state.hiddenState.value(0);
    before = harness.jointCalls.size();
    harness.decode(copy, window);
    EXPECT_EQ(harness.predictorTokens, (std::vector<int>{blank, 7, 7}));
    EXPECT_EQ(harness.jointCalls[before], (JointCall{2, 7}));
    EXPECT_EQ(copy.hiddenState.value(0), hidden + 1);
    EXPECT_EQ(state.hiddenState.value(0), hidden);
}

TEST(TdtDecoder, PunctuationDropsTheCachedProjection) {
    for (const bool customSet : {false, true}) {
        Harness harness;
        // 7883 counts as punctuation when no set is given. The second pass supplies a set that
        // holds 77 instead, so both passes end on a token the decoder treats as punctuation.
        const int last = customSet ? 77 : 7883;
        harness.script = [last](int frame, int previous) {
            return frame == 1 && previous != last ? Answer{last, 1} : Answer{blank, 1};
        };
        TdtDecoderState state(2);
        Harness::Window window;
        window.frames = 5;
        if (customSet) window.punctuation = std::unordered_set<int>{77};
        harness.decode(state, window);
        EXPECT_EQ(state.lastToken, last);
        EXPECT_FALSE(state.predictorOutput) << last;
    }
    Harness harness;  // 7883 outside a given set keeps the projection
    harness.script = [](int frame, int previous) {
        return frame == 1 && previous != 7883 ? Answer{7883, 1} : Answer{blank, 1};
    };
    TdtDecoderState state(2);
    Harness::Window window;
    window.frames = 5;
    // A given set replaces the built-in one and is not merged with it; otherwise 7883 would still
    // drop the projection.
    window.punctuation = std::unordered_set<int>{1};
    harness.decode(state, window);
    EXPECT_TRUE(state.predictorOutput);
}

TEST(TdtDecoder, ConfidencesAreClampedToTheUnitRange) {
    Harness harness;
    const float probabilities[] = {std::nanf(""), -0.5f, 3.0f, 0.25f, INFINITY};
    harness.script = [&](int frame, int) {
        return frame < 5 ? Answer{100 + frame, 1, probabilities[frame]} : Answer{blank, 1};
    };
    TdtDecoderState state(2);
    const TdtHypothesis h = harness.decode(state);
    // Values that are not finite become 0, so infinity ends at 0 and not at 1, unlike the finite
    // 3.0. Without this a single NaN would also turn the whole score into NaN.
    EXPECT_EQ(h.tokenConfidences, (std::vector<float>{0, 0, 1, 0.25f, 0}));
    EXPECT_FLOAT_EQ(h.score, 1.25f);
    expectAligned(h);
}

TEST(TdtDecoder, FailuresNameTheBrokenCheck) {
    {
        Harness harness;
        // The bad bin comes at frame 5 and not in the first call, so the failure strikes after
        // decoding has begun. That makes the checks on the kept state meaningful.
        harness.script = [](int frame, int) { return frame == 5 ? Answer{blank, 5} : Answer{blank, 1}; };
        TdtDecoderState state(2);
        state.lastToken = 4;
        state.timeJump = 3;
        EXPECT_EQ(processingFailure([&] { harness.decode(state); }), "Duration bin index out of range: 5");
        EXPECT_EQ(state.lastToken, 4);  // kept from before the call
        EXPECT_EQ(state.timeJump, 3);
    }
    {
        Harness harness;
        // Priming is the first use of the prediction network, so its empty output is reported
        // before the joint network is asked anything.
        harness.decoder.setResponder([](const FeatureMap&) { return FeatureMap{}; });
        TdtDecoderState state(2);
        EXPECT_EQ(processingFailure([&] { harness.decode(state); }), "Invalid decoder output");
    }
    {
        Harness harness;
        harness.joint.setResponder([](const FeatureMap&) {
            // The two values in token_id are the fault here; the other outputs hold one value
            // each, as a single decision should.
            return FeatureMap{{"token_id", MultiArray::of<std::int32_t>({2}, {1, 2})},
                              {"token_prob", MultiArray::of<float>({1}, {1})},
                              {"duration", MultiArray::of<std::int32_t>({1}, {1})}};
        });
        TdtDecoderState state(2);
        EXPECT_EQ(processingFailure([&] { harness.decode(state); }),
                  "Joint decision returned unexpected tensor shapes");
        harness.joint.setResponder([](const FeatureMap&) {
            // Both token_prob and duration are absent, and the message names token_prob, so the
            // order of the lookups is part of what is checked.
            return FeatureMap{{"token_id", MultiArray::of<std::int32_t>({1}, {1})}};
        });
        EXPECT_EQ(processingFailure([&] { harness.decode(state); }), "Joint decision output missing token_prob");
    }
    {
        // Only one of the two candidate outputs: an error when candidates are asked for, else ignored.
        Harness harness;
        harness.script = [](int, int) {
            Answer answer{blank, 1};
            answer.topKIds = std::vector<int>{1, 2};
            return answer;
        };
        TdtDecoderState state(2);
        // Without a language no candidates are needed, so the lone list does no harm. This pass
        // ends with a jump of 0, which makes the next one start at frame 25, still inside the 40
        // frames, so it does reach the joint network.
        EXPECT_NO_THROW(harness.decode(state));
        Harness::Window window;
        window.language = Language::english;
        EXPECT_EQ(processingFailure([&] { harness.decode(state, window); }),
                  "Joint decision top-K outputs must be present as a pair (top_k_ids + top_k_logits)");
        harness.script = [](int, int) {
            Answer answer{blank, 1};
            answer.topKIds = std::vector<int>{1, 2};
            answer.topKLogits = std::vector<float>{0.5f};
            return answer;
        };
        EXPECT_EQ(processingFailure([&] { harness.decode(state, window); }),
                  "Joint decision top-K length mismatch: 2 vs 1");
    }
    {
        // A negative start reaches the first frame copy.
        Harness harness;
        TdtDecoderState state(2);
        Harness::Window window;
        // Unlike a start computed from jump and adjustment, an override is not raised to 0, so -3
        // arrives unchanged at the range check.
        window.startOverride = -3;
        EXPECT_EQ(processingFailure([&] { harness.decode(state, window); }), "Encoder frame index out of range: -3");
    }
}

TEST(TdtDecoder, CancellationStopsBeforeTheNextStep) {
    Harness harness;
    std::stop_source source;
    harness.script = [&](int frame, int) {
        // The stop is requested while the call for frame 3 is under way. That call still finishes,
        // and the request is noticed before frame 4, which leaves four calls: frames 0 to 3.
        if (frame == 3) source.request_stop();
        return Answer{blank, 1};
    };
    TdtDecoderState state(2);
    Harness::Window window;
    window.stop = source.get_token();
    EXPECT_THROW(harness.decode(state, window), platform::CancellationError);
    EXPECT_EQ(harness.jointCalls.size(), 4u);
}

TEST(TdtDecoder, LanguageHintFiltersCandidates) {
    const std::string mark = "\xE2\x96\x81";  // the word-boundary mark
    const TokenVocabulary vocabulary{
        {10, mark + "the"}, {11, "\xD0\xB8"}, {12, mark}, {506, mark + "and"}, {13, mark + "et"}};
    Harness harness;
    harness.script = [](int frame, int last) {
        Answer answer{blank, 1};
        if (frame == 1 && last == blank) answer = Answer{10, 1, 0.9f};
        if (frame == 2 && last != 506) answer = Answer{506, 1, 0.9f};
        // The network's own token has the highest logit, 3, followed by 11 with 2 and 13 with 1.
        // Blanks carry candidates too, yet frames 0 and 3 must not turn into tokens because of
        // them.
        answer.topKIds = std::vector<int>{answer.token == blank ? 10 : answer.token, 11, 13};
        answer.topKLogits = std::vector<float>{3, 2, 1};
        return answer;
    };
    TdtDecoderState state(2);
    Harness::Window window;
    window.frames = 4;
    window.vocabulary = &vocabulary;

    window.language = Language::russian;  // the Latin piece becomes the Cyrillic candidate
    TdtHypothesis h = harness.decode(state, window);
    ASSERT_EQ(h.ySequence.size(), 2u);
    EXPECT_EQ(h.ySequence[0], 11);
    // The confidence of a replacement is its softmax share among the candidates, not the 0.9 of
    // the token it replaces. Relative to the top logit the weights are 1, 0.368 and 0.135, so
    // candidate 11 gets 0.368 / 1.503, about 0.245.
    EXPECT_NEAR(h.tokenConfidences[0], std::exp(-1.0) / (1 + std::exp(-1.0) + std::exp(-2.0)), 1e-6);

    // A fresh state is needed per language: the used one holds a jump of 0, which would start at
    // frame 25 of a four-frame window and decode nothing.
    TdtDecoderState french(2);
    window.language = Language::french;  // the blocklisted piece becomes the allowed Latin candidate
    h = harness.decode(french, window);
    // Token 10 is Latin and not blocked for French, so it stays. For 506 the Cyrillic candidate 11
    // is passed over despite its higher logit, and 13 is taken with a share of about 0.090.
    EXPECT_EQ(h.ySequence, (std::vector<int>{10, 13}));
    EXPECT_NEAR(h.tokenConfidences[1], std::exp(-2.0) / (1 + std::exp(-1.0) + std::exp(-2.0)), 1e-6);

    TdtDecoderState english(2);
    window.language = Language::english;
    h = harness.decode(english, window);
    // Both pieces suit English, so the network's own choices stand even though candidates were
    // supplied.
    EXPECT_EQ(h.ySequence, (std::vector<int>{10, 506}));
}

}  // namespace
