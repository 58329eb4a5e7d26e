#include <gtest/gtest.h>

#include "platform/foundation/AttributedText.h"

using platform::AttributedText;
using Runs = std::vector<AttributedText::Run>;

TEST(AttributedText, LinkingSplitsRunsAndKeepsThemCanonical) {
    AttributedText text({{"ab", std::nullopt}, {"", "x"}, {"cd", std::nullopt}, {"ef", "w"}});
    EXPECT_EQ(text.runs(), (Runs{{"abcd", std::nullopt}, {"ef", "w"}}));
    text.setLink(1, 5, "n");  // across a run border, into the linked run
    EXPECT_EQ(text.runs(), (Runs{{"a", std::nullopt}, {"bcde", "n"}, {"f", "w"}}));
    EXPECT_TRUE(text.hasLink(0, 2));
    EXPECT_FALSE(text.hasLink(0, 1));
    text.setLink(5, 99, "n");  // cut at the end, merged with its neighbour
    EXPECT_EQ(text.runs(), (Runs{{"a", std::nullopt}, {"bcdef", "n"}}));
    text.setLink(0, 6, std::nullopt);
    EXPECT_EQ(text, AttributedText("abcdef"));
    EXPECT_EQ(text.string(), "abcdef");
    text.setLink(3, 3, "empty range");
    EXPECT_EQ(text, AttributedText("abcdef"));
}
