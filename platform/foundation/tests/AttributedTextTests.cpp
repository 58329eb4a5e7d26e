/*
 * Pins down how attributed text stores its runs and how inline Markdown is turned into them. The
 * first two tests edit links over character ranges and compare the resulting run lists; the last
 * feeds a table of Markdown strings to the reader and compares runs in the same way. Run lists are
 * compared exactly, so a change in how neighbours merge shows up in both halves.
 */
#include <gtest/gtest.h>

#include "platform/foundation/AttributedText.h"
#include "platform/foundation/InlineMarkdown.h"

using platform::AttributedText;
using Runs = std::vector<AttributedText::Run>;

TEST(AttributedText, LinkingSplitsRunsAndKeepsThemCanonical) {
    // The empty piece disappears although it has a link, and "ab" and "cd", now neighbours with
    // equal attributes, become one run.
    AttributedText text({{"ab", std::nullopt}, {"", "x"}, {"cd", std::nullopt}, {"ef", "w"}});
    EXPECT_EQ(text.runs(), (Runs{{"abcd", std::nullopt}, {"ef", "w"}}));
    // The end is exclusive: 1 to 5 covers "bcde", so "f" keeps its old link.
    text.setLink(1, 5, "n");  // across a run border, into the linked run
    EXPECT_EQ(text.runs(), (Runs{{"a", std::nullopt}, {"bcde", "n"}, {"f", "w"}}));
    // One linked character in the range is enough: "ab" includes the linked "b", while "a" alone
    // has no link.
    EXPECT_TRUE(text.hasLink(0, 2));
    EXPECT_FALSE(text.hasLink(0, 1));
    text.setLink(5, 99, "n");  // cut at the end, merged with its neighbour
    EXPECT_EQ(text.runs(), (Runs{{"a", std::nullopt}, {"bcdef", "n"}}));
    // Clearing the link makes all attributes equal, so the text must collapse to the single run
    // that plain construction gives.
    text.setLink(0, 6, std::nullopt);
    EXPECT_EQ(text, AttributedText("abcdef"));
    EXPECT_EQ(text.string(), "abcdef");
    text.setLink(3, 3, "empty range");
    EXPECT_EQ(text, AttributedText("abcdef"));
}

TEST(AttributedText, LinkingKeepsTheStylesItCrosses) {
    AttributedText text({{"ab", std::nullopt, AttributedText::strong}, {"cd", std::nullopt}});
    // The range covers "b" and "c", which differ in style. They get the same link but stay
    // separate runs, because merging needs equal styles too.
    text.setLink(1, 3, "n");
    EXPECT_EQ(text.runs(), (Runs{{"a", std::nullopt, AttributedText::strong},
                                 {"b", "n", AttributedText::strong},
                                 {"c", "n"},
                                 {"d", std::nullopt}}));
}

TEST(InlineMarkdown, ReadsInlineSyntaxAndLeavesTheRestAsWritten) {
    using platform::readInlineMarkdown;
    // Styles are bits that combine in one value, as the `em | st` expected for "***both***" shows.
    constexpr unsigned em = AttributedText::emphasis, st = AttributedText::strong, co = AttributedText::code;
    struct Case {
        const char* markdown;
        Runs runs;
    };
    // Markers vanish from the expected text where syntax is recognised, and emphasis nested in
    // emphasis gives one run, not three. Block syntax, HTML tags and reference definitions stay
    // literal, an image leaves only its description without a link, and entities are decoded.
    const Case cases[] = {
        {"", {}},
        {"plain words", {{"plain words", std::nullopt}}},
        {"*a* and **b** and `c`", {{"a", std::nullopt, em}, {" and ", std::nullopt}, {"b", std::nullopt, st},
                                   {" and ", std::nullopt}, {"c", std::nullopt, co}}},
        {"_lead_ word", {{"lead", std::nullopt, em}, {" word", std::nullopt}}},
        {"*outer *inner* outer*", {{"outer inner outer", std::nullopt, em}}},
        {"***both***", {{"both", std::nullopt, em | st}}},
        {"see [the sync](miravo://note?id=A) now", {{"see ", std::nullopt}, {"the sync", "miravo://note?id=A"},
                                                     {" now", std::nullopt}}},
        {"[**bold link**](https://x.test)", {{"bold link", "https://x.test", st}}},
        {"<https://x.test/a>", {{"https://x.test/a", "https://x.test/a"}}},
        // What is not inline syntax stays the characters it is.
        {"# not a heading", {{"# not a heading", std::nullopt}}},
        {"- not an item\n> not a quote", {{"- not an item\n> not a quote", std::nullopt}}},
        {"1. first", {{"1. first", std::nullopt}}},
        {"    four spaces", {{"    four spaces", std::nullopt}}},
        {"line\n===", {{"line\n===", std::nullopt}}},
        {"a <img src=\"http://127.0.0.1/x\"> b", {{"a <img src=\"http://127.0.0.1/x\"> b", std::nullopt}}},
        {"<div>block html</div>", {{"<div>block html</div>", std::nullopt}}},
        {"![chart](http://127.0.0.1/x.png)", {{"chart", std::nullopt}}},
        {"[ref]\n\n[ref]: https://x.test", {{"[ref]\n\n[ref]: https://x.test", std::nullopt}}},
        {"2 * 3 * 4", {{"2 * 3 * 4", std::nullopt}}},
        {"AT&amp;T", {{"AT&T", std::nullopt}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markdown);
        const auto read = readInlineMarkdown(c.markdown);
        // Must be an ASSERT, since the next line dereferences the result; a failure here ends the
        // test and leaves the later cases unchecked.
        ASSERT_TRUE(read);
        EXPECT_EQ(read->runs(), c.runs);
    }
    // The byte 0xFF never occurs in valid UTF-8, so the reader must return nothing instead of
    // partial text.
    EXPECT_FALSE(readInlineMarkdown("broken \xff bytes"));
}
