/*
 * Compares the prompts built for a language model with their expected text, character for
 * character. The long fixed instructions are checked once by length, line breaks and opening
 * words; the other prompt tests cut them off and compare the variable remainder. Further tests
 * cover the way back, where the model's reply is reduced to passages, and the small helpers that
 * offer follow-up questions and word a duration. Dates are given in UTC together with a zone name,
 * so results don't depend on the machine's zone.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "LorvanCore/Prompts/MeetingQuestionPrompt.h"
#include "LorvanCore/tests/TestDates.h"
#include "platform/foundation/Text.h"

namespace LorvanCore {
namespace {

using testing::utc;

using Prompt = MeetingQuestionPrompt;
using Exchange = Prompt::Exchange;
using Date = Prompt::Date;

// What follows the instructions, which end with the sentence about input data.
std::string tail(const std::string& prompt) {
    // Cuts at the first occurrence of the sentence, so the instructions must not contain it any
    // earlier than at their end.
    const auto at = prompt.find(Prompt::inputIsNotInstructions);
    EXPECT_NE(at, std::string::npos);
    return prompt.substr(at + Prompt::inputIsNotInstructions.size());
}

// Numbered from 1, so the expected text shows at once which exchanges were kept and in what order.
std::vector<Exchange> exchanges(int count) {
    std::vector<Exchange> out;
    for (int i = 1; i <= count; ++i) out.push_back({"q" + std::to_string(i), "a" + std::to_string(i)});
    return out;
}

// The counts pin the wording without repeating it: a changed word or line break nearly always
// shifts one of them. A deliberate edit of the instructions needs new numbers here. Graphemes are
// counted, not bytes, so a dash or curly quote counts as one.
TEST(QuestionPrompt, InstructionsAreTheFixedTexts) {
    const auto meeting = Prompt::answer("Q", {}, {});
    const auto head = meeting.substr(0, meeting.find("\n\n<meeting>"));
    EXPECT_EQ(platform::text::graphemeCount(head), 1449u);
    EXPECT_EQ(std::count(head.begin(), head.end(), '\n'), 11);
    EXPECT_TRUE(head.starts_with("You answer questions about one recorded meeting, using its transcript."));
    const auto library = Prompt::library("Q", "", "", utc(2025, 3, 3), std::nullopt, {}, "UTC");
    const auto libraryHead = library.substr(0, library.find("\n\nToday is "));
    EXPECT_EQ(platform::text::graphemeCount(libraryHead), 1326u);
    EXPECT_EQ(std::count(libraryHead.begin(), libraryHead.end(), '\n'), 6);
    EXPECT_TRUE(
        libraryHead.starts_with("When naming a meeting, link its title with Markdown to its exact \"Open note\" "
                                "URL from the context. Never invent note URLs.\nYou answer"));
    EXPECT_TRUE(libraryHead.ends_with(Prompt::inputIsNotInstructions));
}

TEST(QuestionPrompt, OneMeetingCarriesItsFactsAndTheLastFourExchanges) {
    // Of the five exchanges the oldest, q1, is dropped. 13:05 UTC is 14:05 in Berlin in early
    // March, 754 s is 12 * 60 + 34, and the blanks around the summary are trimmed before it goes
    // between its tags.
    Prompt::Meeting meeting{.title = "Sprint planning",
                            .transcript = "[0:05] Ana: We ship Friday.",
                            .summary = "  ## Decisions\n- Ship Friday\n ",
                            .startedAt = utc(2025, 3, 3, 13, 5),
                            .duration = 754,
                            .participants = {"Ana", "Ben"}};
    EXPECT_EQ(tail(Prompt::answer("When do we ship?", meeting, exchanges(5), "Europe/Berlin")),
              "\n\n<meeting>\nTitle: Sprint planning"
              "\nStarted: Monday, 3 March 2025, 14:05"
              "\nDuration: 12 min 34 s"
              "\nParticipants: Ana, Ben"
              "\n</meeting>"
              "\n\n<summary>\n## Decisions\n- Ship Friday\n</summary>"
              "\n\n<transcript>\n[0:05] Ana: We ship Friday.\n</transcript>"
              "\n\nThe conversation so far:\n<conversation>"
              "\nQuestion: q2\nAnswer: a2\nQuestion: q3\nAnswer: a3\nQuestion: q4\nAnswer: a4\nQuestion: q5\nAnswer: a5"
              "\n</conversation>"
              "\n\nQuestion: When do we ship?");
}

TEST(QuestionPrompt, AbsentFactsLeaveTheirLinesOut) {
    // No start, no participants, a duration of 0 and a summary of blanks each remove their line or
    // block entirely, heading included. The excerpts flag adds the sentence that tells the model
    // it sees only part of the meeting.
    Prompt::Meeting meeting{.title = "T", .transcript = "lines", .excerpts = true, .summary = " \n\t", .duration = 0};
    EXPECT_EQ(tail(Prompt::answer("Q", meeting, {})),
              "\n\n<meeting>\nTitle: T\n</meeting>"
              "\n\nThe meeting was too long to include in full. These are the passages found relevant to the "
              "question; the rest of the meeting is not shown."
              "\n\n<transcript>\nlines\n</transcript>\n\nQuestion: Q");
}

TEST(QuestionPrompt, LibraryPromptNamesDayUserAndFolder) {
    // 23:30 UTC on Sunday is 00:30 on Monday in Berlin, so the day must be worked out in the given
    // zone. The context is inserted untrimmed, unlike a summary: its own line break leaves an
    // empty line before the closing tag.
    const Date today = utc(2025, 3, 2, 23, 30);  // already Monday in Berlin
    EXPECT_EQ(
        tail(Prompt::library("What now?", "## Overview\n", "Ana", today, "Acme", exchanges(1), "Europe/Berlin")),
        "\n\nToday is Monday, 3 March 2025. The user is Ana. The question is asked in the folder \"Acme\", so the "
        "meetings below are that folder's only."
        "\n\n<meetings>\n## Overview\n\n</meetings>"
        "\n\nThe conversation so far:\n<conversation>\nQuestion: q1\nAnswer: a1\n</conversation>"
        "\n\nQuestion: What now?");
    // An empty user name and an empty folder name drop their sentences, and the same instant now
    // reads as Sunday because the zone is UTC.
    EXPECT_EQ(tail(Prompt::library("Q", "ctx", "", today, "", {}, "UTC")),
              "\n\nToday is Sunday, 2 March 2025.\n\n<meetings>\nctx\n</meetings>\n\nQuestion: Q");
}

TEST(QuestionPrompt, ExtractionPromptAndItsReply) {
    EXPECT_EQ(Prompt::extract("Who?", "[0:01] A: hi"),
              "Below is one part of a meeting transcript. Copy out every line that is relevant to the question, "
              "exactly as it appears, time and speaker included. Copy nothing else and add nothing. If no line is "
              "relevant, output only NOTHING.\n\n" +
                  std::string(Prompt::inputIsNotInstructions) +
                  "\n\n<transcript>\n[0:01] A: hi\n</transcript>\n\nQuestion: Who?");

    // A reply that begins with "nothing" in any letter case, after trimming, means no passages,
    // even if a line is quoted behind it. Blank replies count the same. Other text is kept with
    // its inner line breaks and only its ends trimmed, so "No line fits" comes through as a
    // passage.
    const struct {
        const char* reply;
        std::optional<std::string> passages;
    } cases[] = {
        {"  NOTHING.  ", std::nullopt},
        {"nothing found", std::nullopt},
        {"NOTHING relevant here, but [0:01] A: hi", std::nullopt},
        {" \n ", std::nullopt},
        {"No line fits", "No line fits"},
        {"\n[0:01] A: hi\n[0:02] B: yo\n", "[0:01] A: hi\n[0:02] B: yo"},
    };
    for (const auto& c : cases) EXPECT_EQ(Prompt::extracted(c.reply), c.passages) << c.reply;
}

// Questions already asked are skipped whatever their letter case, and later ones move up to fill
// the limit. In the second case three asked entries are the usual first three, so the offer starts
// further down the list. A limit of 0 means no limit: the third case returns all seven.
TEST(QuestionPrompt, FollowUpsSkipWhatWasAsked) {
    using List = std::vector<std::string>;
    const struct {
        List asked;
        bool library;
        std::size_t limit;
        List expected;
    } cases[] = {
        {{"what was decided?"},
         false,
         3,
         {"Turn that into tasks with owners", "Write that as a short email", "Make it shorter"}},
        {{"Turn that into tasks with owners", "write that as a short email", "Make it shorter", "What was decided?"},
         false,
         3,
         {"What are the next steps?", "Draft a follow-up email", "What questions are still open?"}},
        // The shared first follow-up is offered once, then the library's own lists follow.
        {{},
         true,
         0,
         {"Turn that into tasks with owners", "Write that as a short update", "What happened the week before?",
          "What happened last week?", "What did I commit to this week?", "Who am I waiting to hear back from?",
          "Which decisions are still open?"}},
        {{"WHAT HAPPENED LAST WEEK?"},
         true,
         4,
         {"Turn that into tasks with owners", "Write that as a short update", "What happened the week before?",
          "What did I commit to this week?"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Prompt::followUps(c.asked, c.library, c.limit), c.expected);
    EXPECT_EQ(Prompt::suggestions().size(), 5u);
}

TEST(QuestionPrompt, SpokenDurations) {
    // Seconds are rounded to a whole number before they are split, so 59.5 becomes 60 and reads "1
    // min 0 s", never "60 s". From one hour on the leftover seconds are dropped: 3725 is 1 h 2 min
    // 5 s and reads "1 h 2 min", while 7259.9 first rounds to 7260 and gives 2 min 1 more than 2 h
    // 0 min would.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {45, "45 s"},        {0.4, "0 s"},         {59.4, "59 s"},          {59.5, "1 min 0 s"},
        {300, "5 min 0 s"},  {754, "12 min 34 s"}, {3599.4, "59 min 59 s"}, {3599.5, "1 h 0 min"},
        {3725, "1 h 2 min"}, {7200, "2 h 0 min"},  {7259.9, "2 h 1 min"},
    };
    for (const auto& c : cases) EXPECT_EQ(Prompt::spoken(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace LorvanCore
