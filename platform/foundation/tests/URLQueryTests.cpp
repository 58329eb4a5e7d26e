/*
 * Feeds literal strings to the query splitting, percent decoding and percent encoding functions,
 * and joins the directions by reading an encoded value back out of a query.
 */
#include <gtest/gtest.h>

#include "platform/foundation/URL.h"

using platform::URLQueryItem;

TEST(URLQuery, ItemsAreSplitAndDecodedAsTheirComponentsRead) {
    // Splitting comes before decoding, so the %3D in the last name does not end it. An invalid
    // escape leaves e without a value, like the bare b, while c= has an empty one.
    EXPECT_EQ(platform::queryItems("a=1&b&c=&d=x%20y+z&e=%zz&f%3D=%3D"),
              (std::vector<URLQueryItem>{
                  {"a", "1"}, {"b", std::nullopt}, {"c", ""}, {"d", "x y+z"}, {"e", std::nullopt}, {"f=", "="}}));
    EXPECT_TRUE(platform::queryItems("").empty());
    // With duplicate names the first one wins.
    EXPECT_EQ(platform::queryValue("x=1&t=2&t=3", "t"), "2");
    EXPECT_EQ(platform::queryValue("x=1", "t"), std::nullopt);
}

TEST(URLQuery, PercentDecodingReadsPlusAsASpaceOnlyInFormEncodedText) {
    struct Case {
        const char* text;
        std::optional<std::string> plain;
        std::optional<std::string> form;
    };
    // A nullopt row means the whole text is refused, not decoded up to the bad escape. The NUL row
    // gives its length because a plain literal would read as empty.
    const Case cases[] = {
        {"", "", ""},
        {"a+b%20c", "a+b c", "a b c"},
        {"%2B+", "++", "+ "},  // an encoded plus stays a plus
        {"%c3%BC", "\xc3\xbc", "\xc3\xbc"},
        {"%41%4a", "AJ", "AJ"},
        {"100%", std::nullopt, std::nullopt},
        {"%4", std::nullopt, std::nullopt},
        {"%zz+", std::nullopt, std::nullopt},
        {"%00", std::string(1, '\0'), std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::percentDecoded(c.text), c.plain) << c.text;
        EXPECT_EQ(platform::percentDecoded(c.text, /*formEncoded=*/true), c.form) << c.text;
    }
}

TEST(URLQuery, EncodedComponentsRoundTripAndNeverChangeTheQuery) {
    const std::string tricky = "a b&c=d+e#f%g/h?i \xc3\xbc~._-";
    const std::string encoded = platform::percentEncodedQueryComponent(tricky);
    // A raw & would split the value and a raw + would come back as a space.
    EXPECT_EQ(encoded.find_first_of(" &=+#?/"), std::string::npos) << encoded;
    EXPECT_EQ(platform::queryValue("id=" + encoded + "&x=1", "id"), tricky);
    EXPECT_EQ(platform::percentEncodedQueryComponent("aZ09-._~"), "aZ09-._~");
}

TEST(URLQuery, AnEncodedPathKeepsItsSeparators) {
    EXPECT_EQ(platform::percentEncodedPath("/a b/it's 100%/\xc3\xa4+x/"), "/a%20b/it%27s%20100%25/%C3%A4%2Bx/");
    EXPECT_EQ(platform::percentEncodedPath(""), "");
    EXPECT_EQ(platform::percentEncodedPath("//"), "//");
}
