/*
 * Tests the weekly review from the calendar up to the saved file: which week a date falls in, its
 * key and label, which meetings belong to it, the prompt built from them, the cleaning of the
 * reply, and the JSON store. A week is a start and an end that most other functions take as input,
 * and its key also names the file on disk. The calendar is passed in explicitly, so results don't
 * depend on the machine's time zone. Exact texts are compared on purpose, so a change of wording
 * or layout in the prompt or the file shows up here.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "LorvanCore/Notes/MeetingNoteLinks.h"
#include "LorvanCore/Questions/WeeklyReview.h"
#include "LorvanCore/testing/TranscriptBuilder.h"
#include "LorvanCore/tests/TestDates.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace LorvanCore {
namespace {

using testing::spokenSegment;
using testing::TranscriptBuilder;
using testing::utc;
using Review = WeeklyReview;
using Date = Review::Date;

// One hour ahead of UTC on the early March dates used here, so a local midnight reads as 23:00 UTC
// of the day before.
const platform::Calendar reviewZone("Europe/Berlin");

// Builds a meeting whose entry and transcript share one ID. It lasts 754 seconds, which the prompt
// shows as 12 min 34 s, and all its segments are spoken by Ana, ten seconds apart.
Review::Entry reviewMeeting(std::string id, std::string title, Date startedAt, int segments = 1,
                            std::optional<std::string> summary = std::nullopt,
                            std::vector<std::string> participants = {}) {
    TranscriptBuilder t = TranscriptBuilder()
                              .id(id)
                              .title(std::move(title))
                              .startedAt(startedAt)
                              .duration(754)
                              .summary(std::move(summary))
                              .participants(std::move(participants));
    for (int i = 0; i < segments; ++i)
        t = t.said(
            spokenSegment(i * 10.0, i * 10.0 + 5, "Ana", "Line " + std::to_string(i), AttributionSource::manual));
    // The builder was given a copy of the ID, so it can be moved here.
    return {std::move(id), t};
}

TEST(WeeklyReview, WeeksRunMondayToMondayLocally) {
    // Sunday 9 March 2025, 23:59 in Berlin belongs to the week from Monday 3 March.
    const auto week = Review::week(utc(2025, 3, 9, 22, 59), reviewZone);
    EXPECT_EQ(week.start, utc(2025, 3, 2, 23));
    EXPECT_EQ(week.end, utc(2025, 3, 9, 23));
    // The end is exclusive: 23:00 UTC on 9 March is Monday 00:00 in Berlin and already starts the
    // next week.
    EXPECT_EQ(Review::week(utc(2025, 3, 9, 23), reviewZone).start, utc(2025, 3, 9, 23));
    EXPECT_EQ(Review::week(week, 1, reviewZone), Review::week(utc(2025, 3, 12), reviewZone));
}

// An ISO week belongs to the year of its Thursday. The week from Monday 30 December 2024 has its
// Thursday on 2 January 2025 and is 2025-W01; Friday 1 January 2021 follows Thursday 31 December
// 2020 and so falls in 2020-W53.
TEST(WeeklyReview, KeysUseTheIsoYearOfTheWeek) {
    const platform::Calendar utcZone("UTC");
    const struct {
        Date date;
        const char* key;
    } cases[] = {
        {utc(2024, 12, 30), "2025-W01"},                                   // the week that starts on Monday 30 December
        {utc(2021, 1, 1), "2020-W53"},                                     // Friday 1 January still counts to week 53
        {utc(2026, 12, 31), "2026-W53"}, {utc(2025, 12, 29), "2026-W01"},  // week 1 begins in December
        {utc(2025, 3, 5), "2025-W10"},
    };
    for (const auto& c : cases) EXPECT_EQ(Review::key(Review::week(c.date, utcZone), utcZone), c.key);
    // One week back from the first week of 2021 is the last week of 2020.
    EXPECT_EQ(Review::key(Review::week(Review::week(utc(2021, 1, 6), utcZone), -1, utcZone), utcZone), "2020-W53");
    // Stepping forward from the week of 22 December 2025 changes year and number together, so a
    // key can't be found by adding one to the number.
    EXPECT_EQ(Review::key(Review::week(Review::week(utc(2025, 12, 24), utcZone), 1, utcZone), utcZone), "2026-W01");
}

TEST(WeeklyReview, LabelsNameTheCurrentAndLastWeekElseTheRange) {
    const Date now = utc(2025, 3, 12, 9);
    const auto thisWeek = Review::week(now, reviewZone);
    // The words for these two weeks stay English under a German locale.
    EXPECT_EQ(Review::label(thisWeek, now, "de_DE", reviewZone), "This week");
    EXPECT_EQ(Review::label(Review::week(thisWeek, -1, reviewZone), now, "de_DE", reviewZone), "Last week");
    const auto earlier = Review::week(thisWeek, -2, reviewZone);
    EXPECT_EQ(Review::label(earlier, now, "en_GB", reviewZone), Review::span(earlier, "en_GB", reviewZone));
    // The range names the last day inside the week, Sunday 2 March, although its end is Monday 3
    // March at 00:00. Across two months the dash has thin spaces around it; within one month, as
    // below, it has none and the month is written once.
    EXPECT_EQ(Review::span(earlier, "en_GB", reviewZone), "24 Feb\u2009\u2013\u20092 Mar 2025");
    const auto next = Review::week(thisWeek, 1, reviewZone);
    EXPECT_EQ(Review::label(next, now, "en_GB", reviewZone), "17\u201323 Mar 2025");
}

// The start counts as inside and the end as outside. B and A start at the same moment and keep
// their input order, so the sort has to be stable.
TEST(WeeklyReview, MeetingsOfTheWeekFirstToLast) {
    const auto week = Review::week(utc(2025, 3, 5), reviewZone);
    const std::vector<Review::Entry> all{
        reviewMeeting("end", "At the end", week.end), reviewMeeting("b", "B", utc(2025, 3, 5)),
        reviewMeeting("start", "At the start", week.start), reviewMeeting("a", "A", utc(2025, 3, 5)),
        reviewMeeting("before", "Before", week.start - std::chrono::seconds(1))};
    std::vector<std::string> ids;
    for (const auto& entry : Review::meetings(all, week)) ids.push_back(entry.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"start", "b", "a"}));
}

TEST(WeeklyReview, FingerprintFollowsContentNotOrder) {
    // An empty list has a fixed fingerprint too. Fingerprints are saved with reviews, so another
    // way of computing them would no longer match the stored ones.
    EXPECT_EQ(Review::fingerprint({}), "cbf29ce484222325");
    const auto a = reviewMeeting("a", "Plan", utc(2025, 3, 5), 2, "## Notes");
    const auto b = reviewMeeting("b", "Review", utc(2025, 3, 6), 3);
    const auto base = Review::fingerprint({a, b});
    EXPECT_EQ(Review::fingerprint({b, a}), base);

    // Each copy differs from its original in one respect: title, summary, number of segments, or
    // the words of a segment. The first three change the fingerprint, as does leaving out a
    // meeting. The words don't: b still has three segments after the rewording.
    auto renamed = a, summarised = b, longer = b, reworded = b;
    renamed.transcript.title = "Plans";
    summarised.transcript.summary = "## Notes";
    longer.transcript.segments.push_back({});
    reworded.transcript.segments[0].text = "Other words";
    EXPECT_NE(Review::fingerprint({renamed, b}), base);
    EXPECT_NE(Review::fingerprint({a, summarised}), base);
    EXPECT_NE(Review::fingerprint({a, longer}), base);
    EXPECT_NE(Review::fingerprint({a}), base);
    EXPECT_EQ(Review::fingerprint({a, reworded}), base);
}

// The first meeting has a summary, which is used in place of its transcript; the second has none
// and shows the start of its transcript, with Ana's two segments joined into one turn. It has no
// participants either, so that line is left out. Times are local: 13:05 UTC appears as 14:05.
TEST(WeeklyReview, PromptNamesTheWeekTheUserAndEachMeeting) {
    const auto week = Review::week(utc(2025, 3, 5), reviewZone);
    const std::vector<Review::Entry> meetings{reviewMeeting("m1", "Sprint planning", utc(2025, 3, 3, 13, 5), 1,
                                                            "## Decisions\n- Ship Friday", {"Ana", "Ben"}),
                                              reviewMeeting("m/2", "Call", utc(2025, 3, 4, 8), 2)};
    const auto prompt = Review::prompt(meetings, week, "Ana", 6000, reviewZone);
    const auto instructions = prompt.substr(0, prompt.find("\n\nThe week runs from "));
    // The fixed instructions are held by their length and number of line breaks rather than
    // quoted, so editing them means updating both numbers.
    EXPECT_EQ(platform::text::graphemeCount(instructions), 1592u);
    EXPECT_EQ(std::count(instructions.begin(), instructions.end(), '\n'), 21);
    EXPECT_EQ(prompt.substr(instructions.size()),
              "\n\nThe week runs from Monday 3 March 2025 to Sunday 9 March 2025. The user is Ana, who speaks in the "
              "meetings under that name."
              "\n\n<meetings>\n"
              "\n### Sprint planning\nWhen: Monday 3 Mar, 14:05, 12 min 34 s\nParticipants: Ana, Ben\n"
              "Open note: miravo://note?id=m1\n## Decisions\n- Ship Friday\n"
              "\n### Call\nWhen: Tuesday 4 Mar, 09:00, 12 min 34 s\n"
              "Open note: " +
                  MeetingNoteLinks::url("m/2") +
                  "\nTranscript (start):\n[0:00] Ana: Line 0 Line 1.\n"
                  "</meetings>");
    // With an empty name the whole sentence about the user is dropped.
    EXPECT_EQ(Review::prompt({}, week, "", 6000, reviewZone).find(" The user is "), std::string::npos);
}

// Three meetings under a limit of 6000 get 1800 characters each, less than an even 2000. Twenty
// would get 300 each by an even split but are raised to the floor of 400, so their 8000 together
// exceed the limit. A limit of 0 gives the floor as well.
TEST(WeeklyReview, EachMeetingGetsAShareOfTheLimitWithAFloor) {
    // Longer than any share below, so each summary is cut.
    const std::string longSummary(5000, 's');
    const struct {
        int meetings;
        int limit;
        std::size_t share;
    } cases[] = {{3, 6000, 1800}, {20, 6000, 400}, {1, 0, 400}};
    for (const auto& c : cases) {
        std::vector<Review::Entry> meetings;
        for (int i = 0; i < c.meetings; ++i)
            meetings.push_back(reviewMeeting("m" + std::to_string(i), "T", utc(2025, 3, 5), 1, longSummary));
        const auto text = Review::context(meetings, c.limit, reviewZone);
        // Skips to just after the first meeting's link, where its summary begins. The position of
        // the next line break is then the length kept, and one-byte letters make bytes and
        // characters agree.
        const auto body = text.substr(text.find("id=m0\n") + 6);
        EXPECT_EQ(body.find('\n'), c.share) << c.meetings;
    }
    EXPECT_EQ(Review::context({}, 6000, reviewZone), "");
}

// The fence comes off before the title, as the last row needs both. A closing fence may have
// blanks around it. Only a heading with a single # counts as the title, so a review that opens
// with ## keeps its first line.
TEST(WeeklyReview, CleaningTakesOffFencesAndTheTitle) {
    const struct {
        const char* reply;
        const char* review;
    } cases[] = {
        {"```markdown\n## The week\nBusy.\n  ```  \n", "## The week\nBusy."},
        {"# Week in review\n\n## Decisions\n- Go", "## Decisions\n- Go"},
        {"## The week\nCalm.", "## The week\nCalm."},
        {"```", ""},
        {"  \n\t", ""},
        {"```\n# Title\n\nText\n```", "Text"},
    };
    for (const auto& c : cases) EXPECT_EQ(Review::cleaned(c.reply), c.review) << c.reply;
}

TEST(WeeklyReviewStore, SavesSortedPrettyJsonAndLoadsItBack) {
    platform::testing::ScratchFolder scratch{"weekly-reviews"};
    const Review::Store store{scratch / "Application Support" / "Weekly reviews"};
    const auto week = Review::week(utc(2025, 3, 5), reviewZone);
    // Nothing has been saved and the folder doesn't exist yet; loading reports no review instead
    // of throwing.
    EXPECT_EQ(store.load(week, reviewZone), std::nullopt);

    // The 750 milliseconds are there to be lost: the file keeps whole seconds, so what is loaded
    // differs from what was saved in this one field.
    Review::Saved saved{"2025-W10",
                        utc(2025, 3, 7, 16, 42) + std::chrono::seconds(5) + std::chrono::milliseconds(750),
                        "abc",
                        {"m1", "m2"},
                        "## The week\nBusy."};
    // Also creates the missing folders, both levels of them.
    store.save(saved);
    const auto file = store.directory / "2025-W10.json";
    const auto text = platform::readFileContents(file);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "{\n  \"fingerprint\": \"abc\",\n  \"markdown\": \"## The week\\nBusy.\",\n  \"meetingIDs\": [\n    "
              "\"m1\",\n    \"m2\"\n  ],\n  \"week\": \"2025-W10\",\n  \"written\": \"2025-03-07T16:42:05Z\"\n}");
    auto expected = saved;
    expected.written = utc(2025, 3, 7, 16, 42) + std::chrono::seconds(5);
    EXPECT_EQ(store.load(week, reviewZone), expected);

    saved.markdown = "second";
    store.save(saved);
    EXPECT_EQ(store.load(week, reviewZone)->markdown, "second");
    // Saving the same week again replaces its file, and no temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(store.directory), {}), 1);
}

TEST(WeeklyReviewStore, DamagedFilesReadAsNoReview) {
    platform::testing::ScratchFolder scratch{"weekly-reviews"};
    const Review::Store store{scratch.path()};
    const auto week = Review::week(utc(2025, 3, 5), reviewZone);
    // Has neither braces nor the date, so that rows can add a date of their own or none.
    const std::string good = R"("fingerprint": "f", "markdown": "m", "meetingIDs": ["a"], "week": "2025-W10")";
    const struct {
        const char* why;
        std::string content;
        bool loads;
    } cases[] = {
        {"whole", "{" + good + R"(, "written": "2025-03-07T16:42:05Z"})", true},
        {"fraction", "{" + good + R"(, "written": "2025-03-07T16:42:05.250Z"})", false},
        {"no date", "{" + good + "}", false},
        {"number date", "{" + good + R"(, "written": 1})", false},
        {"missing key", R"({"fingerprint": "f", "markdown": "m", "week": "w", "written": "2025-03-07T16:42:05Z"})",
         false},
        {"wrong id type",
         R"({"fingerprint": "f", "markdown": "m", "meetingIDs": [1], "week": "w", "written": "2025-03-07T16:42:05Z"})",
         false},
        {"not json", "week", false},
        {"array", "[]", false},
    };
    // Each round overwrites the same file. The first row loads, which shows that the name and the
    // place are right and that the later rows fail because of their content. A date with a
    // fraction of a second is refused, which fits a store that writes whole seconds.
    for (const auto& c : cases) {
        platform::writeFileAtomically(scratch / "2025-W10.json", c.content);
        EXPECT_EQ(store.load(week, reviewZone).has_value(), c.loads) << c.why;
    }
}

}  // namespace
}  // namespace LorvanCore
