/*
 * Pins how a summary's Markdown is read and tidied. parse turns text into headings, bullet lists
 * and paragraphs, isEmptyMarker decides whether a text says nothing, and sections and
 * cleanedSummary leave out such bullets together with headings that have nothing else beneath
 * them.
 */
#include <gtest/gtest.h>

#include "LorvanCore/Notes/MarkdownBlock.h"

using namespace LorvanCore;
using MB = MarkdownBlock;

TEST(MarkdownBlock, ParsesTheSummarySubset) {
    // An indented item is marked by a leading tab, but the first item of a list loses its indent,
    // as the next line shows.
    EXPECT_EQ(MB::parse("- a\n  - b\n- c"), (std::vector<MB>{{MB::Bullet{{"a", "\tb", "c"}}}}));
    EXPECT_EQ(MB::parse("  - b\n- c"), (std::vector<MB>{{MB::Bullet{{"b", "c"}}}}));
    EXPECT_EQ(MB::parse("- a\n\n- b"), (std::vector<MB>{{MB::Bullet{{"a"}}}, {MB::Bullet{{"b"}}}}));
    // "#Word" is a heading even without a space. A bare "#" yields no block but ends the
    // paragraph, and the numbered line and lone "-" are joined on as plain text.
    EXPECT_EQ(
        MB::parse("#Word\ntext\n#\nmore\nlines\n1. one\n-"),
        (std::vector<MB>{{MB::Heading{1, "Word"}}, {MB::Paragraph{"text"}}, {MB::Paragraph{"more lines 1. one -"}}}));
    EXPECT_EQ(MB::parse("### Deep \r\n* x\n+ y"),
              (std::vector<MB>{{MB::Heading{3, "Deep"}}, {MB::Bullet{{"x", "y"}}}}));
}

TEST(MarkdownBlock, EmptyMarkersAndNothingStatements) {
    for (const char* filler :
         {"**None.**", " \xe2\x80\x93 Keine \xe2\x80\x93 ", "n/a", "(nothing)", "", "No action items were assigned.",
          "Keine Entscheidungen getroffen", "none of the questions was discussed"})
        EXPECT_TRUE(MB::isEmptyMarker(filler)) << filler;
    for (const char* content : {"No blockers", "Keine weiteren Punkte", "Send the offer"})
        EXPECT_FALSE(MB::isEmptyMarker(content)) << content;
    // The statement has 37 characters and the long one 37 + 1 + 90 = 128. Cut to 119 it counts as
    // empty again, so length alone makes the difference.
    const std::string shortStatement = "No decision was made about the budget";
    const std::string longStatement = shortStatement + " " + std::string(90, 'x');
    EXPECT_TRUE(MB::isEmptyMarker(shortStatement));
    EXPECT_FALSE(MB::isEmptyMarker(longStatement));
    EXPECT_TRUE(MB::isEmptyMarker(longStatement.substr(0, 119)));
}

TEST(MarkdownBlock, CleanedSummaries) {
    // "None" as a bullet is dropped beside real points, but as a paragraph it stays unless it is
    // all the section holds. A level 1 heading is written back with two marks.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"## Decisions\n- None.\n\n## Action items\n- Send the offer by Friday",
         "## Action items\n- Send the offer by Friday"},
        {"## Entscheidungen\n- Keine Entscheidungen getroffen.", ""},
        {"## Decisions\n- No blockers", "## Decisions\n- No blockers"},
        {"# Summary\nText\n### Details\n- a\n  - b\n- None\n- c", "## Summary\nText\n### Details\n- a\n  - b\n- c"},
        {"## Notes\nNone\n- real point", "## Notes\nNone\n- real point"},
        {"## Notes\nNone", ""},
        {"Intro text\n## Next\n- x", "Intro text\n\n## Next\n- x"},
        {"", ""},
    };
    for (const auto& [summary, cleaned] : cases) EXPECT_EQ(MB::cleanedSummary(summary), cleaned) << summary;
    EXPECT_EQ(
        MB::sections("Intro\n# One\n- None\n## Two\n- x"),
        (std::vector<MarkdownSection>{{std::nullopt, {{MB::Paragraph{"Intro"}}}}, {"Two", {{MB::Bullet{{"x"}}}}}}));
}
