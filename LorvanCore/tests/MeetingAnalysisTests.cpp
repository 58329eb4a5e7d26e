/*
 * Checks the calculations behind the meeting view with hand-worked numbers: progress labels, each
 * speaker's talk share and timeline lanes, jumps over silence, and the paragraph or word that
 * belongs to a playback time. Most tests build attributed segments with segment() and compare the
 * results with a table of cases. The functions take what they need as arguments, so the tests
 * share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "LorvanCore/Analysis/MeetingPlayback.h"
#include "LorvanCore/Analysis/MeetingTalkShare.h"
#include "LorvanCore/Analysis/TranscriptWords.h"
#include "LorvanCore/Reading/MeetingProgress.h"

namespace LorvanCore::analysistests {
namespace {

using Step = MeetingProgress::Step;
using Share = MeetingTalkShare::Share;
using Lane = MeetingTalkShare::Lane;

// Takes the speaker before the text, the reverse of the record's own order, because just the
// word-timing tests pass a text.
AttributedSegment segment(double start, double end, std::string speaker, std::string text = "words",
                          AttributionSource source = AttributionSource::voiceSeparation) {
    return {start, end, std::move(text), std::move(speaker), source};
}

TEST(MeetingProgress, StepsAndLabels) {
    struct Case {
        Step step;
        std::vector<Step> steps;
        std::string text;
        std::optional<std::string> counter;
    };
    // The counter depends on the list of steps as well as on the step: speakers is 2 of 3 when
    // finishing and 1 of 2 when rewriting. With a single step, or a step that is not in the list,
    // there is no counter.
    const std::vector<Case> cases{
        {Step::words, MeetingProgress::finishing(false), "Getting every word down\u2026", std::nullopt},
        {Step::words, MeetingProgress::finishing(true), "Getting every word down\u2026", "step 1 of 3"},
        {Step::speakers, MeetingProgress::finishing(true), "Working out who said what\u2026", "step 2 of 3"},
        {Step::notes, MeetingProgress::finishing(true), "Writing your notes\u2026", "step 3 of 3"},
        {Step::speakers, MeetingProgress::rewriting(), "Working out who said what\u2026", "step 1 of 2"},
        {Step::notes, MeetingProgress::rewriting(), "Writing your notes\u2026", "step 2 of 2"},
        {Step::notes, {Step::words}, "Writing your notes\u2026", std::nullopt},
        {Step::notes, {}, "Writing your notes\u2026", std::nullopt},
    };
    for (const auto& c : cases) {
        const MeetingProgress progress(c.step, c.steps);
        EXPECT_EQ(progress.text(), c.text);
        EXPECT_EQ(progress.counter(), c.counter) << c.text;
    }
    // A step that is not in the list still gets number 1, and an empty list still has a total of
    // 1, so neither value drops to zero.
    EXPECT_EQ(MeetingProgress(Step::notes, {Step::words}).number, 1);
    EXPECT_EQ(MeetingProgress(Step::notes, {Step::words}).total, 1);
    EXPECT_EQ(MeetingProgress(Step::notes, {}).total, 1);
}

TEST(MeetingTalkShare, Shares) {
    struct Case {
        const char* name;
        std::vector<AttributedSegment> segments;
        std::vector<Share> shares;
    };
    // The placeholder's 4 s leave the total once a person has spoken, which gives Greta 1 of 1. In
    // the sorting case the total is 3 + 3 + 6 + 1 = 13, and A comes before B because A spoke
    // first. In the last case A has 10 - 5 = 5 s, B's -2 s are held at 0, and the shares are taken
    // of 5 + 5 = 10.
    const std::vector<Case> cases{
        {"nobody", {}, {}},
        {"only zero-length segments", {segment(1, 1, "A"), segment(2, 2, "B")}, {}},
        {"the placeholder alone", {segment(0, 4, "Not yet identified")}, {{"Not yet identified", 4, 1}}},
        {"the placeholder beside a person",
         {segment(0, 4, "Noch nicht zugeordnet"), segment(4, 5, "Greta")},
         {{"Greta", 1, 1}}},
        {"most time first, equal times in order of first speech (after sorting by start)",
         {segment(10, 13, "B"), segment(0, 3, "A"), segment(3, 9, "C"), segment(20, 21, "D")},
         {{"C", 6, 6.0 / 13}, {"A", 3, 3.0 / 13}, {"B", 3, 3.0 / 13}, {"D", 1, 1.0 / 13}}},
        {"a backwards segment lowers its speaker, never below zero",
         {segment(0, 10, "A"), segment(20, 15, "A"), segment(30, 28, "B"), segment(40, 45, "C")},
         {{"A", 5, 0.5}, {"C", 5, 0.5}, {"B", 0, 0}}},
    };
    for (const auto& c : cases) {
        const auto shares = MeetingTalkShare::shares(c.segments);
        // Stops here on a different size, because the loop below indexes both lists.
        ASSERT_EQ(shares.size(), c.shares.size()) << c.name;
        for (std::size_t i = 0; i < shares.size(); ++i) {
            EXPECT_EQ(shares[i].speaker, c.shares[i].speaker) << c.name;
            EXPECT_DOUBLE_EQ(shares[i].seconds, c.shares[i].seconds) << c.name;
            EXPECT_DOUBLE_EQ(shares[i].fraction, c.shares[i].fraction) << c.name;
        }
    }
}

TEST(MeetingTalkShare, Lanes) {
    const std::vector<AttributedSegment> segments{segment(0, 10, "A"),   segment(13, 20, "A"), segment(50, 60, "B"),
                                                  segment(55, 130, "C"), segment(30, 35, "A"), segment(-5, 1, "C")};
    // For A the gap from 10 to 13 s is bridged, giving 0 to 20 s of 100, while 20 to 30 s is too
    // long and starts a new interval. X never speaks but keeps an empty lane, so lanes line up
    // with the speakers asked for.
    EXPECT_EQ(MeetingTalkShare::lanes(segments, {"A", "X", "B"}, 100, 4),
              (std::vector<Lane>{{{0, 0.2}, {0.3, 0.35}}, {}, {{0.5, 0.6}}}));
    // Bridging up to 4 s: 10 to 15 s is a gap of 5 s. Segments are taken in the given order, and times
    // outside the meeting are clamped to the axis.
    EXPECT_EQ(MeetingTalkShare::lanes({segment(0, 10, "A"), segment(15, 20, "A")}, {"A"}, 100, 4),
              (std::vector<Lane>{{{0, 0.1}, {0.15, 0.2}}}));
    // A later segment that starts earlier still extends the last interval.
    EXPECT_EQ(MeetingTalkShare::lanes(segments, {"C"}, 100, 4), (std::vector<Lane>{{{0.55, 1}}}));
    // On its own this segment gives 0 to 0.01: the start is held at 0, and 1 s of 100 is 0.01. In
    // the check above it added no interval of its own.
    EXPECT_EQ(MeetingTalkShare::lanes({segment(-5, 1, "C")}, {"C"}, 100, 4), (std::vector<Lane>{{{0, 0.01}}}));
    // A meeting length of zero or NaN gives no axis to divide by. The result still has one empty
    // lane per speaker.
    EXPECT_EQ(MeetingTalkShare::lanes(segments, {"A", "B", "C"}, 0, 4), (std::vector<Lane>(3)));
    EXPECT_EQ(MeetingTalkShare::lanes(segments, {"A"}, std::nan(""), 4), (std::vector<Lane>(1)));
}

TEST(MeetingPlayback, SilenceJump) {
    const std::vector<AttributedSegment> speech{segment(2, 10, "A"), segment(15, 20, "B")};
    // Speech resumes 1.9 s after the first segment ends, yet from 10.5 s just 1.4 s of silence
    // remain, which is below the minimum of 1.5.
    const std::vector<AttributedSegment> shortGap{segment(2, 10, "A"), segment(11.9, 20, "B")};
    struct Case {
        double time;
        const std::vector<AttributedSegment>* segments;
        std::optional<double> jump;
    };
    // A jump lands 0.3 s before the next speech, so 14.8 s is already past the landing point of
    // 14.7. EXPECT_EQ compares doubles exactly, so the expected values are written as subtractions
    // that round like the result.
    const std::vector<Case> cases{
        {10.2, &speech, std::nullopt},                                   // within 0.4 s after speech
        {10.5, &speech, 15.0 - 0.3},   {10.5, &shortGap, std::nullopt},  // a gap of 1.4 s
        {14.8, &speech, std::nullopt},                                   // inside the lead-in
        {5, &speech, std::nullopt},                                      // inside speech
        {0, &speech, 2.0 - 0.3},                                         // before the first speech
        {21, &speech, std::nullopt},                                     // after the last segment
    };
    for (const auto& c : cases)
        EXPECT_EQ(MeetingPlayback::silenceJump(c.time, *c.segments, 1.5, 0.3), c.jump) << c.time;
    // No earlier speech is needed for a jump; with no segments at all there is nowhere to go.
    EXPECT_EQ(MeetingPlayback::silenceJump(0, {segment(3, 10, "A")}, 1.5, 0.3), 3.0 - 0.3);
    EXPECT_EQ(MeetingPlayback::silenceJump(0, {}, 1.5, 0.3), std::nullopt);
}

TEST(MeetingPlayback, ParagraphIndex) {
    auto paragraph = [](double start) { return TranscriptParagraphs::Paragraph{"A", start, "text", {0}, true}; };
    const std::vector<TranscriptParagraphs::Paragraph> paragraphs{paragraph(1), paragraph(5), paragraph(9)};
    // A paragraph is chosen slightly ahead of its start: 4.94 still belongs to the one at 1 s,
    // 4.96 already to the one at 5 s. At 0.9 the first is not yet reached, and after the last
    // start the last one stays.
    const std::vector<std::pair<double, std::optional<std::size_t>>> cases{
        {0.9, std::nullopt}, {0.96, 0}, {4.94, 0}, {4.96, 1}, {5, 1}, {8.99, 2}, {100, 2}};
    for (const auto& [time, index] : cases) EXPECT_EQ(MeetingPlayback::paragraphIndex(time, paragraphs), index) << time;
    EXPECT_EQ(MeetingPlayback::paragraphIndex(3, {}), std::nullopt);
}

TEST(TranscriptWords, Words) {
    using Word = TranscriptWords::Word;
    // Two two-letter words over one segment of 10 to 12 s: total 6, N 6; offsets 0 and 3.
    EXPECT_EQ(TranscriptWords::words("ab cd", {segment(10, 12, "A", "ab cd")}),
              (std::vector<Word>{{0, 2, 10}, {3, 5, 11}}));
    // Whitespace of any kind makes no empty words; characters are counted as the user sees them.
    const std::string text = " \u00E9t\u00E9\u2003 x\n";  // " été  x\n" with an em space
    // The text has 8 visible characters plus 1, the same weight of 9 as the segment's, so one unit
    // is one second. The first word sits at character 1 and "x" at character 6.
    const auto words = TranscriptWords::words(text, {segment(0, 9, "A", "abcdefgh")});
    ASSERT_EQ(words.size(), 2u);
    // begin and end are byte positions that fit substr, unlike the character offsets behind the
    // times: "x" is character 6 but byte 10.
    EXPECT_EQ(text.substr(words[0].begin, words[0].end - words[0].begin), "\u00E9t\u00E9");
    EXPECT_EQ(text.substr(words[1].begin, words[1].end - words[1].begin), "x");
    EXPECT_DOUBLE_EQ(words[0].start, 1);  // offset 1 of N 9, total weight 9, over 9 s
    EXPECT_DOUBLE_EQ(words[1].start, 6);
    // Empty segments take no time; no spoken segment at all gives no words.
    const auto spread = TranscriptWords::words(
        "one two three four five six seven eight",
        {segment(0, 4, "A", "one two"), segment(4, 5, "A", ""), segment(10, 12, "A", "three four five")});
    // The text has eight words and the segments hold five, so words are spread by weight and not
    // paired one to one.
    ASSERT_EQ(spread.size(), 8u);
    // No word may start in the empty segment's second from 4 to 5 or in the pause before 10 s.
    for (const auto& word : spread) EXPECT_TRUE(word.start < 4 || (word.start >= 10 && word.start <= 12));
    EXPECT_TRUE(
        std::is_sorted(spread.begin(), spread.end(), [](const Word& a, const Word& b) { return a.start < b.start; }));
    EXPECT_TRUE(TranscriptWords::words("a b", {segment(0, 1, "A", "")}).empty());
}

TEST(TranscriptWords, Index) {
    using Word = TranscriptWords::Word;
    // Two words start at 2 s. The last word that has started is chosen, so time 2 gives index 2
    // and not 1.
    const std::vector<Word> words{{0, 1, 1}, {2, 3, 2}, {4, 5, 2}, {6, 7, 4}};
    const std::vector<std::pair<double, std::optional<std::size_t>>> cases{
        {0.5, std::nullopt}, {1, 0}, {1.9, 0}, {2, 2}, {3.9, 2}, {4, 3}, {99, 3}};
    for (const auto& [time, index] : cases) EXPECT_EQ(TranscriptWords::index(time, words), index) << time;
    EXPECT_EQ(TranscriptWords::index(5, {}), std::nullopt);
    EXPECT_EQ(TranscriptWords::index(0.5, {{0, 1, 3}}), std::nullopt);
    // A word has no end here: long after its start the last one is still the current word.
    EXPECT_EQ(TranscriptWords::index(50, {{0, 1, 3}}), 0u);
}

}  // namespace
}  // namespace LorvanCore::analysistests
