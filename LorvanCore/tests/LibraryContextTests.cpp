/*
 * Checks how a question about a library of meetings becomes a text of limited length. Period words
 * narrow the meetings, the remaining words are reduced to stems, the stems score meetings and pick
 * out transcript lines, and the build step joins an overview with those passages. The earlier
 * tests pin each stage alone and the later ones pin the joined text, its order and its budgets. A
 * fixed current time and a fixed time zone stand behind the date checks, so the results don't
 * depend on the day or machine of the run.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "LorvanCore/Prompts/PromptText.h"
#include "LorvanCore/Questions/MeetingLibraryContext.h"
#include "LorvanCore/testing/TranscriptBuilder.h"
#include "LorvanCore/tests/TestDates.h"
#include "platform/foundation/Text.h"

namespace LorvanCore {
namespace {

using testing::spokenSegment;
using testing::TranscriptBuilder;
using testing::utc;

using Context = MeetingLibraryContext;
using Date = Context::Date;
using Entry = Context::Entry;

const platform::Calendar libraryZone("Europe/Berlin");
// Wednesday 12 March 2025, 10:00 in Berlin.
const Date libraryNow = utc(2025, 3, 12, 9);

// Makes a half-hour meeting whose turns last five seconds and start 65 seconds apart, so the first
// three lines are stamped [0:00], [1:05] and [2:10]. The id is copied into the builder first and
// moved only into the returned entry; moving it earlier would leave the entry's id unspecified.
Entry libraryMeeting(std::string id, std::string title, Date startedAt,
                     std::vector<std::pair<std::string, std::string>> lines,
                     std::optional<std::string> summary = std::nullopt, std::vector<std::string> participants = {}) {
    TranscriptBuilder t = TranscriptBuilder()
                              .id(id)
                              .title(std::move(title))
                              .startedAt(startedAt)
                              .duration(1800)
                              .participants(std::move(participants))
                              .summary(std::move(summary));
    double at = 0;
    for (auto& [speaker, text] : lines) {
        t = t.said(spokenSegment(at, at + 5, std::move(speaker), std::move(text)));
        at += 65;
    }
    return {std::move(id), t};
}

TEST(LibraryContext, PeriodWordsFirstGroupWins) {
    // Bounds are UTC instants of local midnights, and the end is the first moment after the
    // period. Berlin is one hour ahead in winter, so the week of Monday 10 March starts at 23:00
    // on the 9th; summer time begins on 30 March, so this month ends at 22:00 on the 31st. The
    // month words win over "gestern" though that comes first in the question: the order of the
    // groups decides, not the order of the words. Words inside longer ones, as in "weekly" or
    // "lastweek", don't count.
    const struct {
        const char* question;
        std::optional<std::string> label;
        Date start{}, end{};
    } cases[] = {
        {"What did we decide last week and this week?", "last week", utc(2025, 3, 2, 23), utc(2025, 3, 9, 23)},
        {"Was haben wir letzte Woche beschlossen?", "last week", utc(2025, 3, 2, 23), utc(2025, 3, 9, 23)},
        {"Vorwoche", "last week", utc(2025, 3, 2, 23), utc(2025, 3, 9, 23)},
        {"and this... week, please", "this week", utc(2025, 3, 9, 23), utc(2025, 3, 16, 23)},
        {"Heute?", "today", utc(2025, 3, 11, 23), utc(2025, 3, 12, 23)},
        {"Was war gestern und diesen Monat?", "this month", utc(2025, 2, 28, 23), utc(2025, 3, 31, 22)},
        {"gestern", "yesterday", utc(2025, 3, 10, 23), utc(2025, 3, 11, 23)},
        {"vergangenen Monat", "last month", utc(2025, 1, 31, 23), utc(2025, 2, 28, 23)},
        {"weekly sync notes", std::nullopt},
        {"lastweek", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto period = Context::period(c.question, libraryNow, libraryZone);
        ASSERT_EQ(period.has_value(), c.label.has_value()) << c.question;
        if (!period) continue;
        EXPECT_EQ(period->label, *c.label) << c.question;
        EXPECT_EQ(period->interval.start, c.start) << c.question;
        EXPECT_EQ(period->interval.end, c.end) << c.question;
    }
    // Last month from January is December of the year before.
    const auto december = Context::period("last month", utc(2025, 1, 15, 12), libraryZone);
    ASSERT_TRUE(december);
    // Midnight on 1 December in Berlin, an hour ahead of UTC.
    EXPECT_EQ(december->interval.start, utc(2024, 11, 30, 23));
}

TEST(LibraryContext, TermsDropShortAndStopWordsAndStemsCutLongOnes) {
    using Set = std::set<std::string>;
    // The period words are dropped with the other stop words, so a question that names only a
    // period and filler leaves nothing to search for. Four letters are enough for "plan" and
    // "2025", while the three-letter name in the next question goes. Hyphens split words and
    // letters outside ASCII stay in them.
    EXPECT_EQ(Context::terms("Was haben wir letzte Woche beschlossen?"), Set{"beschlossen"});
    EXPECT_EQ(Context::terms("What did Ana say about the BUDGET-plan, über alles?"), (Set{"alles", "budget", "plan"}));
    EXPECT_EQ(Context::terms("Überweisung für Café-Rechnung 2025"), (Set{"überweisung", "café", "rechnung", "2025"}));
    EXPECT_TRUE(Context::terms("what was said?").empty());

    // Six characters stay whole and seven or more lose their last two: "budget" is kept, "decided"
    // becomes "decid". A stem can therefore end in the middle of a syllable; it's meant for
    // finding text, not for showing.
    const struct {
        const char* word;
        const char* stem;
    } stems[] = {{"beschlossen", "beschloss"}, {"decisions", "decisio"},     {"budget", "budget"},
                 {"rechnung", "rechnu"},       {"überweisung", "überweisu"}, {"decided", "decid"}};
    for (const auto& s : stems) EXPECT_EQ(Context::stem(s.word), s.stem);
}

TEST(LibraryContext, FastLowerCasingMatchesTheUnicodeRules) {
    for (const char* text : {"Plain ASCII, MIXED case 42", "\u00c4RGER \u00fcber STRA\u00dfE", "\u0130stanbul",
                             "\u039f\u0394\u039f\u03a3 \u039f\u0394\u039f\u03a3.", "\u01c5 \u1e9e", ""})
        EXPECT_EQ(PromptText::lowercased(text), platform::text::lowercased(text)) << text;
}

TEST(LibraryContext, ScoreAddsTitleSummaryParticipantsAndCappedBodyHits) {
    // Each line mentions the budget twice, so one line scores 2 and nine lines, with 18 mentions,
    // stop at the cap of 5. A title hit is worth 3, a summary hit 2 and a participant 4; a
    // participant must match as a whole word, so "lund" doesn't find "Lundberg".
    const auto withBody = [](int mentions) {
        std::vector<std::pair<std::string, std::string>> lines;
        for (int i = 0; i < mentions; ++i) lines.push_back({"Ana", "The Budget again and budgets"});
        return lines;
    };
    const struct {
        Entry entry;
        std::set<std::string> terms;
        int score;
    } cases[] = {
        {libraryMeeting("a", "Budget review", libraryNow, {}), {"budget"}, 3},
        {libraryMeeting("a", "x", libraryNow, {}, "We cut the BUDGET."), {"budget"}, 2},
        {libraryMeeting("a", "x", libraryNow, {}, std::nullopt, {"Mia Lund"}), {"lund"}, 4},
        {libraryMeeting("a", "x", libraryNow, {}, std::nullopt, {"Mia Lund"}), {"mia lund"}, 4},
        {libraryMeeting("a", "x", libraryNow, {}, std::nullopt, {"Mia Lundberg"}), {"lund"}, 0},
        {libraryMeeting("a", "x", libraryNow, withBody(1)), {"budget"}, 2},
        {libraryMeeting("a", "x", libraryNow, withBody(9)), {"budget"}, 5},
        // Each term counts on its own, by its stem; no terms give nothing.
        {libraryMeeting("a", "Decisions", libraryNow, {}), {"decisions", "decisionss"}, 6},
        {libraryMeeting("a", "Budget", libraryNow, withBody(3)), {}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Context::score(c.entry.transcript, c.terms), c.score) << c.entry.transcript.title;
}

TEST(LibraryContext, PassageLinesByTextElseBySpeaker) {
    const auto entry = libraryMeeting("a", "t", libraryNow,
                                      {{"Ana", "The budget is tight."}, {"Ben", "Fine."}, {"Ana", "Budgets again"}});
    // The stem also finds "Budgets", and the third turn gets a full stop because its text had no
    // closing mark. The speaker is looked at only when no turn's text matches.
    EXPECT_EQ(Context::matchingLines(entry.transcript, {"budget"}),
              (std::vector<std::string>{"[0:00] Ana: The budget is tight.", "[2:10] Ana: Budgets again."}));
    // A person who speaks but is never mentioned: their turns are the passages.
    EXPECT_EQ(Context::matchingLines(entry.transcript, {"ben"}), (std::vector<std::string>{"[1:05] Ben: Fine."}));
    EXPECT_TRUE(Context::matchingLines(entry.transcript, {"nobody"}).empty());
}

TEST(LibraryContext, LongTurnsAreCutToMatchingSentencesOrFiveHundredCharacters) {
    // Sentences that differ, so that no repeat is collapsed: 17 of 24 characters.
    std::string text;
    for (int i = 10; i < 27; ++i) text += "Note number " + std::to_string(i) + " is here. ";
    ASSERT_EQ(text.size(), 408u);
    // The 408 characters so far, 84 of filler and the 8 of " budget." make exactly 500, the
    // longest turn that is still shown whole.
    const std::string exact = text + std::string(500 - text.size() - 8, 'x') + " budget.";
    ASSERT_EQ(exact.size(), 500u);
    const std::string longer = text + "The budget is tight. Really " + std::string(64, 'y') + ".";
    ASSERT_EQ(platform::text::graphemeCount(longer), 501u);

    EXPECT_EQ(Context::matchingLines(libraryMeeting("a", "t", libraryNow, {{"Ana", exact}}).transcript, {"budget"}),
              std::vector<std::string>{"[0:00] Ana: " + exact});
    // One character over the limit is enough to reduce a turn to its matching sentences. The ones
    // between them are left out and marked by an ellipsis.
    EXPECT_EQ(Context::matchingLines(
                  libraryMeeting("a", "t", libraryNow, {{"Ana", longer + " Budget fine."}}).transcript, {"budget"}),
              std::vector<std::string>{"[0:00] Ana: The budget is tight. \u2026 Budget fine."});
    // Here the term matches the speaker and no sentence, so there is nothing to pick and the first
    // 500 characters stand in. The text is plain ASCII, which lets a byte-wise substr count
    // characters.
    EXPECT_EQ(Context::matchingLines(libraryMeeting("a", "t", libraryNow, {{"Ana", longer}}).transcript, {"ana"}),
              std::vector<std::string>{"[0:00] Ana: " + longer.substr(0, 500) + " \u2026"});
}

TEST(LibraryContext, SentencesAreTrimmedAndEmptyOnesDropped) {
    EXPECT_EQ(Context::sentences("  First one.   Second? \n\nThird!  "),
              (std::vector<std::string>{"First one.", "Second?", "Third!"}));
}

TEST(LibraryContext, SmallLibraryReadsAsOverviewThenPassages) {
    const std::vector<Entry> library{
        libraryMeeting("old", "Kick-off", utc(2025, 3, 3, 8), {{"Ana", "Hello."}}, "## Summary\nWe met.", {"Ana"}),
        libraryMeeting("new", "Budget review", utc(2025, 3, 5, 13, 5),
                       {{"Ben", "The budget is tight."}, {"Ana", "Agreed."}}, std::nullopt, {"Ana", "Ben"}),
    };
    // The library is given oldest first and comes out newest first. A meeting with a summary shows
    // it in the overview, one without shows its transcript. Only the meeting that mentions the
    // budget gets a passage and becomes a source, though both are listed. The interval ends at
    // Monday's midnight, but the heading names Sunday, the last day inside it.
    const auto built = Context::build("What about the budget last week?", library, 6000, libraryNow, libraryZone);
    EXPECT_EQ(
        built.text,
        "## Overview\n"
        "The question is about last week (Mon 3 Mar 2025 to Sun 9 Mar 2025); these are the 2 meetings from then.\n"
        "\n### Budget review \u2014 Wed 5 Mar 2025, 30:00, with Ana, Ben\n"
        "Open note: miravo://note?id=new\n"
        "[0:00] Ben: The budget is tight.\n[1:05] Ana: Agreed.\n"
        "\n### Kick-off \u2014 Mon 3 Mar 2025, 30:00, with Ana\n"
        "Open note: miravo://note?id=old\n"
        "## Summary\nWe met.\n"
        "\n## Passages\n"
        "\n### Passages from \"Budget review\" (Wed 5 Mar 2025)\n"
        "[0:00] Ben: The budget is tight.\n");
    EXPECT_EQ(built.sourceIDs, std::vector<std::string>{"new"});
}

TEST(LibraryContext, HeadersForEmptyAndSingleMeetingPeriods) {
    EXPECT_EQ(
        Context::build("today", {}, 6000, libraryNow, libraryZone).text,
        "## Overview\nNo meetings were recorded today (Wed 12 Mar 2025 to Wed 12 Mar 2025). The overview below is "
        "of all meetings.\n");
    const std::vector<Entry> library{libraryMeeting("a", "Plan", utc(2025, 3, 12, 8), {{"Ana", "plan"}}),
                                     libraryMeeting("b", "Budget", utc(2025, 1, 12, 8), {{"Ana", "budget"}})};
    const auto single = Context::build("today", library, 6000, libraryNow, libraryZone);
    EXPECT_NE(single.text.find("these are the 1 meetings from then.\n"), std::string::npos);
    // The other meeting lies outside the period, so it mustn't appear even though there would be
    // room for it.
    EXPECT_EQ(single.text.find("id=b"), std::string::npos);
    // A period without meetings searches all of them.
    const auto none = Context::build("budget yesterday", library, 6000, libraryNow, libraryZone);
    EXPECT_NE(none.text.find("No meetings were recorded yesterday"), std::string::npos);
    EXPECT_EQ(none.sourceIDs, std::vector<std::string>{"b"});
}

TEST(LibraryContext, BudgetsSharesAndCandidateOrder) {
    // Six meetings mention the budget; scores tie, so newer ones come first and the oldest never counts.
    std::vector<Entry> library;
    // Each meeting gets its own filler letter, so a body found in the output can be traced to one
    // meeting: m4 is filled with "e". The single sentence is longer than 500 characters but holds
    // the term, so the passage keeps it whole.
    for (int i = 0; i < 6; ++i)
        library.push_back(libraryMeeting("m" + std::to_string(i), "Meeting " + std::to_string(i),
                                         utc(2025, 2, 1 + i, 9), {{"Ana", "budget " + std::string(600, 'a' + i)}}));
    // The newest has no matching line of its own but still takes a candidate place.
    library[5].transcript.title = "Budget";
    library[5].transcript.segments[0].text = "nothing here";
    auto built = Context::build("budget", library, 6000, libraryNow, libraryZone);
    // The title hit ranks m5 first, yet it gives no passage and so is no source. The four that
    // follow are the next newest.
    EXPECT_EQ(built.sourceIDs, (std::vector<std::string>{"m4", "m3", "m2", "m1"}));

    // Passages take at most 2,700 of 6,000 characters: with 620-character lines four blocks fit.
    const auto passages = built.text.substr(built.text.find("\n## Passages\n") + 13);
    // A block is a 48-character heading with its line breaks plus 621 for the line, 669 together.
    // Four make 2,676, and a fifth would go past 2,700.
    EXPECT_LE(platform::text::graphemeCount(passages), 2700u);
    EXPECT_GT(platform::text::graphemeCount(passages), 2400u);

    // The overview share is (6,000 - passages) / 6 - 200, raised to 700: a meeting without summary shows
    // the first 350 characters of its plain text.
    const auto firstEntry = built.text.find("Open note: miravo://note?id=m5\n");
    ASSERT_NE(firstEntry, std::string::npos);
    // The offset 31 is the length of the "Open note" line with its line break, for a two-character
    // id. The body then runs to the next line break.
    const auto body = built.text.substr(firstEntry + 31, built.text.find('\n', firstEntry + 31) - firstEntry - 31);
    EXPECT_EQ(body, "[0:00] Ana: nothing here.");
    const auto second = built.text.find("Open note: miravo://note?id=m4\n");
    ASSERT_NE(second, std::string::npos);
    // With 2,676 characters of passages the share comes to 3,324 / 6 - 200 = 354, so the floor of
    // 700 applies and half of it goes to the plain text.
    EXPECT_EQ(built.text.substr(second + 31, built.text.find('\n', second + 31) - second - 31),
              ("[0:00] Ana: budget " + std::string(600, 'e') + ".").substr(0, 350));
    // Only whole entries go in, until the overview budget is spent.
    EXPECT_LE(platform::text::graphemeCount(built.text.substr(0, built.text.find("\n## Passages\n"))),
              6000u - platform::text::graphemeCount(passages));
}

TEST(LibraryContext, QuestionWithoutTermsGivesOverviewOnly) {
    const std::vector<Entry> library{libraryMeeting("a", "Plan", libraryNow, {{"Ana", "what was said"}})};
    // The transcript contains the question word for word, but the question consists of stop words
    // alone. No line may match by accident, so the passages heading is missing too.
    const auto built = Context::build("what was said?", library, 2000, libraryNow, libraryZone);
    EXPECT_TRUE(built.sourceIDs.empty());
    EXPECT_EQ(built.text.find("## Passages"), std::string::npos);
    EXPECT_NE(built.text.find("Open note: miravo://note?id=a"), std::string::npos);
}

}  // namespace
}  // namespace LorvanCore
