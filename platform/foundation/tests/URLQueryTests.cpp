#include <gtest/gtest.h>

#include "platform/foundation/URL.h"

using platform::URLQueryItem;

TEST(URLQuery, ItemsAreSplitAndDecodedAsTheirComponentsRead) {
    EXPECT_EQ(platform::queryItems("a=1&b&c=&d=x%20y+z&e=%zz&f%3D=%3D"),
              (std::vector<URLQueryItem>{
                  {"a", "1"}, {"b", std::nullopt}, {"c", ""}, {"d", "x y+z"}, {"e", std::nullopt}, {"f=", "="}}));
    EXPECT_TRUE(platform::queryItems("").empty());
    EXPECT_EQ(platform::queryValue("x=1&t=2&t=3", "t"), "2");
    EXPECT_EQ(platform::queryValue("x=1", "t"), std::nullopt);
}

TEST(URLQuery, EncodedComponentsRoundTripAndNeverChangeTheQuery) {
    const std::string tricky = "a b&c=d+e#f%g/h?i \xc3\xbc~._-";
    const std::string encoded = platform::percentEncodedQueryComponent(tricky);
    EXPECT_EQ(encoded.find_first_of(" &=+#?/"), std::string::npos) << encoded;
    EXPECT_EQ(platform::queryValue("id=" + encoded + "&x=1", "id"), tricky);
    EXPECT_EQ(platform::percentEncodedQueryComponent("aZ09-._~"), "aZ09-._~");
}
