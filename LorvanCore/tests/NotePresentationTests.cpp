/*
 * Checks the short preview drawn from a note's Markdown and the day label shown for its date. Both
 * depend on thresholds, so the inputs sit right at the limits.
 */
#include <gtest/gtest.h>

#include "LorvanCore/Dictation/DictationRecord.h"
#include "LorvanCore/Notes/NotePresentation.h"
#include "platform/foundation/DateFormat.h"

using namespace LorvanCore;
using NP = NotePresentation;

TEST(NotePresentation, Previews) {
    const std::string line45(45, 'p');
    // Prose needs at least 45 characters: the line of 45 is taken, the one of 44 and the heading
    // are not.
    EXPECT_EQ(NP::preview("# Heading\n" + line45 + "\n" + std::string(44, 'q')), line45);
    // Two paragraphs are the most a preview holds, so the third long line is dropped although it
    // would qualify.
    EXPECT_EQ(NP::preview("a\n" + line45 + "\n\n  " + line45 + "x \n" + line45 + "y"), line45 + "\n\n" + line45 + "x");
    EXPECT_EQ(
        NP::preview("## Items\n- First item here\n* Second item here\n\xe2\x80\xa2 Third item here\n- Fourth item"),
        "\xe2\x80\xa2 First item here\n\xe2\x80\xa2 Second item here\n\xe2\x80\xa2 Third item here");
    // A bullet needs ten characters: "Short item" has exactly ten, "Tiny item" nine.
    EXPECT_EQ(NP::preview("- Short item\n- Tiny item"), "\xe2\x80\xa2 Short item");
    const std::string sentence = " We agreed to move the launch to the second week of May this year.";
    EXPECT_EQ(NP::preview("**Decision:**" + sentence), "Decision:" + sentence);
    EXPECT_EQ(NP::preview("*Maybe* " + sentence), "\xe2\x80\xa2 Maybe* " + sentence);  // emphasis reads as a bullet
    EXPECT_EQ(NP::preview("short\n- tiny\n# Big heading that is long enough to be prose text"), "");
}

TEST(NotePresentation, DayLabels) {
    const platform::Calendar utc("UTC");
    const auto now = parseInternetDate("2024-03-13T23:59:00Z");
    EXPECT_EQ(NP::dayLabel(parseInternetDate("2024-03-13T00:01:00Z"), now, utc), "Today");
    // Only two minutes lie between these times, yet midnight does too: calendar days count, not
    // elapsed hours.
    EXPECT_EQ(NP::dayLabel(parseInternetDate("2024-03-12T23:59:00Z"), parseInternetDate("2024-03-13T00:01:00Z"), utc),
              "Yesterday");
    const auto sixDaysAgo = parseInternetDate("2024-03-07T12:00:00Z");
    EXPECT_EQ(NP::dayLabel(sixDaysAgo, now, utc), platform::DateFormat::withSkeleton("EEEE").string(sixDaysAgo));
    // Seven days back would repeat today's weekday name, so from there on, and for future days,
    // the label carries the date.
    for (const char* other : {"2024-03-06T12:00:00Z", "2024-03-14T12:00:00Z"}) {
        const auto date = parseInternetDate(other);
        EXPECT_EQ(NP::dayLabel(date, now, utc), platform::DateFormat::withSkeleton("EEEdMMM").string(date)) << other;
    }
    EXPECT_EQ(platform::DateFormat::withSkeleton("EEEE", "en_US", "UTC").string(sixDaysAgo), "Thursday");
    EXPECT_EQ(platform::DateFormat::withSkeleton("EEEdMMM", "en_GB", "UTC").string(sixDaysAgo), "Thu, 7 Mar");
}
