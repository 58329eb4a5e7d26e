/*
 * Checks three sets of rules for a live recording: when it warns and stops by itself, which
 * language it settles on, and which activity it reports. Times are passed in as numbers, so no
 * clock or recording is needed. The language rules keep state between calls and are tested as
 * sequences on one object; the others give an answer from their arguments alone. Most cases sit on
 * a limit or just beside it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "LorvanCore/Live/LiveActivity.h"
#include "LorvanCore/Live/MeetingAutoStop.h"
#include "LorvanCore/Live/MeetingLanguage.h"

namespace LorvanCore {
namespace {

using namespace std::chrono_literals;
using Lang = TranscriptionLanguage;

TEST(MeetingAutoStop, Warnings) {
    const double max = MeetingAutoStop::maximumLength;
    struct Case {
        double elapsed, quietFor;
        std::optional<double> limit;
        std::optional<std::string> text;
    };
    const std::string quiet9 =
        "Nobody has been heard for 9 minutes \u2014 the recording stops in a minute unless somebody speaks.";
    // The longest length is 14,400 seconds and its warning starts with 300 left, so 14,100 warns
    // and 14,099 doesn't. Minutes are rounded up and never fall below one: 61 seconds left read as
    // 2 minutes, 59 as 1, and a recording past the end still says 1. The silence warning comes 60
    // seconds before its limit, at 540 of 600. A limit that is zero or absent turns it off.
    for (const Case& c : std::vector<Case>{
             {14100, 0, {}, "This recording stops in 5 minutes, at its longest length of 4 hours."},
             {14099, 0, {}, std::nullopt},
             {14099, 540, 600, quiet9},
             {14339, 0, {}, "This recording stops in 2 minutes, at its longest length of 4 hours."},
             {14341, 0, {}, "This recording stops in 1 minute, at its longest length of 4 hours."},
             {14500, 0, {}, "This recording stops in 1 minute, at its longest length of 4 hours."},
             {100, 539.9, 600, std::nullopt},
             {100, 540, 600, quiet9},
             {100, 5000, 0, std::nullopt},
             {100, 5000, {}, std::nullopt},
         }) {
        EXPECT_EQ(MeetingAutoStop::warning(c.elapsed, c.quietFor, c.limit, max), c.text) << c.elapsed;
    }
}

TEST(MeetingAutoStop, Reasons) {
    using R = MeetingAutoStop::Reason;
    const double max = MeetingAutoStop::maximumLength;
    EXPECT_EQ(MeetingAutoStop::reason(100, 599.9, 600, max), std::nullopt);
    EXPECT_EQ(MeetingAutoStop::reason(100, 600, 600, max), R::silence(600));
    // Both limits are reached at once; the longest length is the reason given.
    EXPECT_EQ(MeetingAutoStop::reason(max, 600, 600, max), R::longest());
    EXPECT_EQ(MeetingAutoStop::reason(100, 1e6, 0, max), std::nullopt);
    EXPECT_EQ(MeetingAutoStop::reason(100, 1e6, std::nullopt, max), std::nullopt);
    // Two silences with different limits aren't equal, so the limit is part of the reason.
    EXPECT_NE(R::silence(600), R::silence(300));
    EXPECT_EQ(MeetingAutoStop::silenceChoices, (std::array<int, 6>{0, 5, 10, 15, 30, 60}));
}

TEST(MeetingLanguage, Sequences) {
    struct Probe {
        std::optional<Lang> detected;
        float confidence;
        double seconds;
        std::optional<Lang> returned;
    };
    struct Case {
        const char* name;
        Lang configured;
        std::vector<Probe> probes;
        std::optional<Lang> settled;
    };
    // No returned language means that this probe settled or switched nothing, as with a first
    // disagreement or an agreement.
    const Probe german{Lang::german, 0.9f, 5, std::nullopt};
    const Probe english{Lang::english, 0.9f, 5, std::nullopt};
    const Probe settleEnglish{Lang::english, 0.9f, 5, Lang::english};
    // A detection counts from 0.7 confidence and 4 seconds on. The first that counts settles the
    // language; a change takes two in a row for the new one. An agreement in between starts that
    // count again, while a detection that is too weak is passed over and leaves it standing. A
    // confidence that isn't a number never counts.
    const std::vector<Case> cases{
        {"too unsure, then settles at the bounds",
         Lang::automatic,
         {{Lang::german, 0.69f, 5, {}}, {Lang::german, 0.9f, 3.9, {}}, {Lang::german, 0.7f, 4.0, Lang::german}},
         Lang::german},
        {"two disagreements in a row switch",
         Lang::automatic,
         {settleEnglish, german, {Lang::german, 0.9f, 5, Lang::german}},
         Lang::german},
        {"an agreement between clears the challenger",
         Lang::automatic,
         {settleEnglish, german, english, german},
         Lang::english},
        {"an ignored detection keeps the challenger",
         Lang::automatic,
         {settleEnglish, german, {Lang::german, 0.5f, 5, {}}, {Lang::german, 0.9f, 5, Lang::german}},
         Lang::german},
        {"other languages are ignored", Lang::automatic, {{std::nullopt, 1.0f, 10, {}}}, std::nullopt},
        {"not a number is ignored", Lang::automatic, {{Lang::german, std::nanf(""), 10, {}}}, std::nullopt},
        {"a chosen language never changes", Lang::german, {english, english, english}, Lang::german},
    };
    for (const Case& c : cases) {
        MeetingLanguage language(c.configured);
        // One object takes all probes of a case in order, because each answer depends on the ones
        // before.
        for (const Probe& p : c.probes)
            EXPECT_EQ(language.probe(p.detected, p.confidence, p.seconds), p.returned) << c.name;
        EXPECT_EQ(language.settled(), c.settled) << c.name;
        EXPECT_EQ(language.requested(), c.settled.value_or(Lang::automatic)) << c.name;
    }
    MeetingLanguage chosen(Lang::german);
    // With a chosen language there is nothing to find out, however much audio there is.
    EXPECT_FALSE(chosen.shouldProbe(1000));
    EXPECT_TRUE(MeetingLanguage(Lang::automatic).shouldProbe(4.0));
}

TEST(LiveActivity, Resolve) {
    using K = LiveActivity::Kind;
    const auto now = 1000s;
    auto ago = [&](double seconds) {
        return std::optional(
            now - std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
    };
    struct Case {
        std::optional<std::chrono::nanoseconds> voice, turn;
        double lag;
        LiveActivity expected;
    };
    // A turn newer than the last voice means that the speech has been written, so the third-last
    // kind of wait, catching up, needs an unanswered voice. Its seconds are the lag less the age
    // of the voice, cut to whole seconds: 30 - 2 gives 28, and 30.9 - 0.2 gives 30. A lag of 22
    // leaves 20, which still counts as writing. Without a turn, a voice 14.9 seconds old is being
    // written and one 15 seconds old is quiet.
    for (const Case& c : std::vector<Case>{
             {std::nullopt, std::nullopt, 100, {K::quiet}},
             {ago(0.5), std::nullopt, 0, {K::listening}},
             {ago(1.2), std::nullopt, 0, {K::writing}},
             {ago(14.9), std::nullopt, 0, {K::writing}},
             {ago(15), std::nullopt, 0, {K::quiet}},
             {ago(3), ago(1), 0, {K::quiet}},
             {ago(1), ago(0.5), 0, {K::listening}},
             {ago(2), std::nullopt, 30, {K::catchingUp, 28}},
             {ago(2), ago(5), 22, {K::writing}},
             {ago(0.2), std::nullopt, 30.9, {K::catchingUp, 30}},
             {ago(2), ago(1), 500, {K::quiet}},
         }) {
        const auto got = LiveActivity::resolve(now, c.voice, c.turn, c.lag);
        EXPECT_EQ(got, c.expected) << static_cast<int>(got.kind) << " " << got.seconds;
    }
}

}  // namespace
}  // namespace LorvanCore
