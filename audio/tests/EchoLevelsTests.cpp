// The echo cancellers on the kit's calls as a user also makes them: played quietly, with a stretch of
// digital silence on a track, with a muted microphone or a silent loudspeaker, with a broken sample. These calls are held out: the constants were chosen on
// the conversation simulator's calls (echo-levels reports both).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "audio/Echo/EchoCanceller.h"
#include "audio/testing/EchoCalls.h"

namespace LorvanAudio {
namespace {

using testing::EchoCall;
using testing::EchoTrack;

class EchoLevelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        call_ = testing::loadEchoCall("flite", 'A');
        ASSERT_TRUE(call_) << testing::echoCallMissing("flite");
    }
    std::optional<EchoCall> call_;
};

// A call application turned down, or a far talker far from his microphone, is an ordinary call: from the
// fourth second on the echo removed is within 3 dB of the same call at -14 dBFS, on both roads (the live
// canceller counted from when it lines the tracks up, which must not wait for a louder far end), down to a
// far end at -60 dBFS whose delay must still be found; and the recording's finish reports what it removed,
// not only what the loud syllables lost.
TEST_F(EchoLevelsTest, AQuietFarEndLosesAsMuchEchoAsALoudOne) {
    constexpr std::array levels = {-14.0, -24.0, -34.0, -44.0, -54.0, -60.0};
    double loudestReported = 0;
    struct Window {
        double from, to;
    };
    constexpr Window windows[] = {{4, 5}, {15, 20}};
    std::array<std::array<double, 2>, 2> loudest{};  // [road][window]
    double loudestLinedUp = 0;
    for (std::size_t l = 0; l < levels.size(); ++l) {
        const auto call = testing::atFarEndLevel(*call_, levels[l], 32);
        ASSERT_NEAR(testing::farEndLevelDBFS(call), levels[l], 0.01);
        const auto offline = EchoCanceller::cancel(call.microphone, call.far);
        ASSERT_TRUE(offline) << levels[l] << " dBFS: no delay found";
        if (l == 0) loudestReported = offline->erleDB;
        EXPECT_GE(offline->erleDB, loudestReported - 3.0)
            << levels[l] << " dBFS: the ERLE the recording's finish reports (at -14 dBFS: " << loudestReported
            << " dB)";
        const auto live = testing::liveEchoCallRun(call);
        if (l == 0) loudestLinedUp = live.cancellingFrom;
        EXPECT_LE(live.cancellingFrom, loudestLinedUp + 1.0) << levels[l] << " dBFS: the live canceller lined up late";
        for (std::size_t w = 0; w < 2; ++w) {
            const double ours[] = {testing::echoCallERLE(call, offline->cleaned, windows[w].from, windows[w].to),
                                   testing::echoCallERLE(call, live.output, live.cancellingFrom + windows[w].from,
                                                         live.cancellingFrom + windows[w].to)};
            for (std::size_t road = 0; road < 2; ++road) {
                if (l == 0) loudest[road][w] = ours[road];
                EXPECT_GE(ours[road], loudest[road][w] - 3.0)
                    << (road == 0 ? "offline" : "live") << " at " << levels[l] << " dBFS, ERLE " << windows[w].from
                    << "-" << windows[w].to << " s (at -14 dBFS: " << loudest[road][w] << " dB)";
            }
        }
    }
}

// A mute, a device switch or a dropout of the call's capture gives exact zeros. Afterwards the detector must
// judge the far end alone (59-76 s) as it does on the same call without the silence, within 10 %, and the
// filter must remove as much echo there: neither a smoother left on a denormal nor a filter that took the
// silence for its room.
TEST_F(EchoLevelsTest, ASilenceOnEitherTrackLeavesTheDetectorWhereItWas) {
    struct Case {
        EchoTrack track;
        double from, seconds;
        const char* where;
    };
    const Case cases[] = {{EchoTrack::microphone, 34, 1, "while the local talker talks alone"},
                          {EchoTrack::microphone, 47, 5, "while both talk"},
                          {EchoTrack::farEnd, 47, 5, "while both talk"},
                          {EchoTrack::both, 47, 0.1, "while both talk"}};
    const auto filterWithout = testing::filterEchoCallRun(*call_);
    const auto liveWithout = testing::liveEchoCallRun(*call_);
    const double erleWithout = testing::echoCallERLE(*call_, liveWithout.output, 61, 75);
    for (const auto& c : cases) {
        const auto silenced = testing::withSilence(*call_, c.track, c.from, c.seconds);
        const std::string what =
            std::string(testing::echoTrackName(c.track)) + " silent " + std::to_string(c.seconds) + " s " + c.where;
        const auto filter = testing::filterEchoCallRun(silenced);
        const auto live = testing::liveEchoCallRun(silenced);
        for (const auto& [road, with, without] :
             {std::tuple{"filter", &filter, &filterWithout}, std::tuple{"live", &live, &liveWithout}}) {
            const int64_t falseAfter = with->doubleTalkBetween(59, 76);
            const int64_t falseWithout = without->doubleTalkBetween(59, 76);
            EXPECT_LE(double(falseAfter), 1.1 * double(falseWithout))
                << what << ", " << road << ": samples of the far end alone judged double talk afterwards";
        }
        EXPECT_GE(testing::echoCallERLE(silenced, live.output, 61, 75), erleWithout - 1.0)
            << what << ": far-end-only ERLE 61-75 s, live (without the silence: " << erleWithout << " dB)";
    }
}

// A muted microphone mostly gives its converter's own noise or dither, not exact zeros, and hears no echo.
// On a call whose far end talks through the mute, the canceller must come out of it as it went in: once the
// microphone is back (0.5 s on) the detector judges the far end alone as on the same call with the muted
// seconds cut out, within 10 % or 0.2 s; a local talker at -40 dBFS 2 s after it is judged double talk within
// 0.3 s (or as soon as there); and the echo removed just before him is what it was there: the filter did not
// take the mute for its room.
TEST_F(EchoLevelsTest, AMutedMicrophoneThatStillHissesIsNoDoubleTalk) {
    using Kind = testing::MicrophoneMute::Kind;
    struct Case {
        testing::MicrophoneMute mute;
        double seconds;
    };
    const Case cases[] = {{{Kind::noise, -100}, 5}, {{Kind::noise, -80}, 0.4}, {{Kind::dither}, 60}};
    constexpr double from = 25, settle = 0.5, talkerAfter = 2, talkerSeconds = 1.5, farEndUntil = 93;
    // The far end alone for 93 s: its first stretch three times over.
    const auto longCall = testing::withLongerFarEnd(*call_, 3, farEndUntil);
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.seconds) + " s of " + testing::microphoneMuteName(c.mute);
        struct Road {
            const char* name;
            testing::EchoCallRun muted, cut;
        };
        const double back = from + c.seconds;
        const auto muted = testing::withLocalTalker(testing::withMutedMicrophone(longCall, from, c.seconds, c.mute),
                                                    *call_, back + talkerAfter, talkerSeconds, -40);
        const auto cut = testing::withLocalTalker(testing::withStretchCut(longCall, from, c.seconds), *call_,
                                                  from + talkerAfter, talkerSeconds, -40);
        const Road roads[] = {{"filter", testing::filterEchoCallRun(muted.call), testing::filterEchoCallRun(cut.call)},
                              {"live", testing::liveEchoCallRun(muted.call), testing::liveEchoCallRun(cut.call)}};
        for (const auto& road : roads) {
            // The far end alone: from 0.5 s after the mute to the talker, and after him to the end of its stretch.
            auto falseDoubleTalk = [&](const testing::EchoCallRun& run, double back, double end) {
                return run.doubleTalkBetween(back + settle, back + talkerAfter) +
                       run.doubleTalkBetween(back + talkerAfter + talkerSeconds + settle, end);
            };
            const int64_t with = falseDoubleTalk(road.muted, back, farEndUntil);
            const int64_t without = falseDoubleTalk(road.cut, from, farEndUntil - c.seconds);
            EXPECT_LE(with, without + std::max<int64_t>(without / 10, 3200))
                << what << ", " << road.name << ": samples of the far end alone judged double talk after the mute";
            const auto detected = road.muted.firstDoubleTalkFrom(muted.onset);
            const auto detectedWithout = road.cut.firstDoubleTalkFrom(cut.onset);
            ASSERT_TRUE(detected) << what << ", " << road.name << ": the local talker after the mute was never heard";
            EXPECT_LE(*detected - muted.onset, std::max(0.3, detectedWithout.value_or(0) - cut.onset))
                << what << ", " << road.name
                << ": seconds until the local talker after the mute was judged double talk";
            EXPECT_GE(testing::echoCallERLE(muted.call, road.muted.output, back + settle, back + talkerAfter),
                      testing::echoCallERLE(cut.call, road.cut.output, from + settle, from + talkerAfter) - 1.0)
                << what << ", " << road.name << ": far-end-only ERLE between the mute and the talker";
        }
    }
}

// A loudspeaker that falls silent for 5 s while the far end talks on (its volume turned to nothing, a
// speaker switched off) leaves the filter with no echo to model; once it plays again the filter learns the
// room afresh: the far end alone at 61-75 s loses as much echo as on the call without the silence, and is
// not taken for double talk.
TEST_F(EchoLevelsTest, ALoudspeakerThatFallsSilentIsLearntAgain) {
    auto silent = *call_;
    for (std::size_t i = 20 * 16000; i < 25 * 16000; ++i) {
        silent.microphone[i] -= silent.echo[i];
        silent.echo[i] = 0;
    }
    const auto filterWithout = testing::filterEchoCallRun(*call_), filter = testing::filterEchoCallRun(silent);
    const auto liveWithout = testing::liveEchoCallRun(*call_), live = testing::liveEchoCallRun(silent);
    for (const auto& [road, with, without] :
         {std::tuple{"filter", &filter, &filterWithout}, std::tuple{"live", &live, &liveWithout}}) {
        EXPECT_GE(testing::echoCallERLE(silent, with->output, 61, 75),
                  testing::echoCallERLE(*call_, without->output, 61, 75) - 3.0)
            << road << ": far-end-only ERLE 61-75 s after the loudspeaker's silence";
        EXPECT_LE(with->doubleTalkBetween(59, 76), without->doubleTalkBetween(59, 76) + 3200)
            << road << ": samples of the far end alone judged double talk afterwards";
    }
}

// A NaN or an infinity from either track costs the block it falls in, where the microphone is passed
// through, and never the call: every output sample stays finite and the far end alone afterwards loses as
// much echo as without it.
TEST_F(EchoLevelsTest, ABrokenSampleCostsItsBlockAndNeverTheCall) {
    auto broken = *call_;
    const std::size_t at[] = {std::size_t(20.5 * 16000), std::size_t(25.25 * 16000), std::size_t(50.1 * 16000),
                              std::size_t(52.3 * 16000)};
    broken.microphone[at[0]] = std::nanf("");
    broken.far[at[1]] = std::numeric_limits<float>::infinity();
    broken.microphone[at[2]] = -std::numeric_limits<float>::infinity();
    broken.far[at[3]] = std::nanf("");

    const auto offline = EchoCanceller::cancel(call_->microphone, call_->far);
    const auto offlineBroken = EchoCanceller::cancel(broken.microphone, broken.far);
    ASSERT_TRUE(offline && offlineBroken);
    const auto live = testing::liveEchoCallOutput(*call_);
    const auto liveBroken = testing::liveEchoCallOutput(broken);
    for (const auto& [road, clean, out] :
         {std::tuple{"offline", &offline->cleaned, &offlineBroken->cleaned}, std::tuple{"live", &live, &liveBroken}}) {
        std::size_t notFinite = 0;
        for (float x : *out) notFinite += !std::isfinite(x);
        EXPECT_EQ(notFinite, 0u) << road;
        const double before = testing::echoCallERLE(*call_, *clean, 61, 75);
        EXPECT_GE(testing::echoCallERLE(*call_, *out, 61, 75), before - 1.0)
            << road << ": far-end-only ERLE 61-75 s after the broken samples";
        // Away from the broken blocks, the output is what it would have been to within the filter's own
        // small drift.
        EXPECT_GE(testing::echoCallERLE(*call_, *out, 26, 31), testing::echoCallERLE(*call_, *clean, 26, 31) - 1.0)
            << road << ": far-end-only ERLE 26-31 s";
    }
    EXPECT_TRUE(std::isfinite(offlineBroken->erleDB));
}

}  // namespace
}  // namespace LorvanAudio
