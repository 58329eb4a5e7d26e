// The shared character helpers: trimming by the Unicode White_Space list and lower-casing.
#include <gtest/gtest.h>

#include <string>

#include "textnorm/src/int128.h"
#include "textnorm/src/text.h"

namespace text = textnorm::text;

TEST(TnText, TrimsEveryWhiteSpaceCharacterAndNothingElse) {
    EXPECT_EQ(text::trim("\u3000 x\u00A0\u2003\u205F\u0085"), "x");
    EXPECT_EQ(text::trim("\t\u1680\u2028a b\u202F\r\n"), "a b");
    // Characters that share lead bytes with blanks are kept.
    EXPECT_EQ(text::trim("\u2010x\u2011"), "\u2010x\u2011");
    // The euro sign is E2 82 AC in UTF-8 and the blank U+2003 is E2 80 83, so a test on the first
    // byte alone would cut the sign off.
    EXPECT_EQ(text::trim("x\u20AC"), "x\u20AC");
    // The same with two bytes: C2 A9 is kept, while the no-break space C2 A0 is trimmed.
    EXPECT_EQ(text::trim("x\u00A9"), "x\u00A9");
    EXPECT_EQ(text::trim("\u200B"), "\u200B");  // zero width space is no White_Space
    EXPECT_EQ(text::trim(" \u00A0 "), "");
    EXPECT_EQ(text::trim(""), "");
    // A run of blanks separates once and a closing blank adds no piece, unlike split with a given
    // character, tested below.
    EXPECT_EQ(text::split_white_space("a\u00A0b  c\u3000"), (std::vector<std::string_view>{"a", "b", "c"}));
}

TEST(TnText, LowerCasesAllOfUnicodeAndShortAsciiWithoutTheHeap) {
    EXPECT_EQ(text::lower("ÉTÉ Σ"), "été σ");
    EXPECT_EQ(text::lower("10:30 PM"), "10:30 pm");
    // Short ASCII, long ASCII and text beyond ASCII are tried in turn, since the type may treat
    // each differently.
    const text::Lowered shortAscii("10:30 PM EST");
    EXPECT_EQ(shortAscii.view(), "10:30 pm est");
    const std::string longAscii(100, 'A');
    EXPECT_EQ(text::Lowered(longAscii).view(), std::string(100, 'a'));
    EXPECT_EQ(text::Lowered("SEPTEMBRE É").view(), "septembre é");
}

TEST(TnText, ParsesAndPrintsWideValuesWithoutWrapping) {
    using textnorm::int128::u128;
    // This is 2^128 - 1. It must survive the way to a number and back, and the text one higher
    // must be refused.
    const std::string max128 = "340282366920938463463374607431768211455";
    ASSERT_TRUE(textnorm::int128::parse_u128(max128));
    EXPECT_EQ(textnorm::int128::to_string(*textnorm::int128::parse_u128(max128)), max128);
    EXPECT_EQ(textnorm::int128::parse_u128("340282366920938463463374607431768211456"), std::nullopt);
    EXPECT_EQ(textnorm::int128::parse_u128(""), std::nullopt);
    EXPECT_EQ(textnorm::int128::parse_u128("1 2"), std::nullopt);
    // The lowest value has no positive counterpart in 64 bits: reading the digits as a signed
    // number and negating afterwards would overflow.
    EXPECT_EQ(textnorm::int128::parse_i64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(textnorm::int128::parse_i64("9223372036854775808"), std::nullopt);
    EXPECT_EQ(textnorm::int128::parse_i64("+5"), std::nullopt);
    // The second argument admits a leading plus, which is refused by default.
    EXPECT_EQ(textnorm::int128::parse_i64("+5", true), 5);
    EXPECT_EQ(textnorm::int128::parse_i64("-"), std::nullopt);
    EXPECT_EQ(textnorm::int128::parse_u32("4294967295"), 4294967295u);
    EXPECT_EQ(textnorm::int128::parse_u32("4294967296"), std::nullopt);
    EXPECT_EQ(textnorm::int128::to_string(static_cast<textnorm::int128::i128>(-12345)), "-12345");
    EXPECT_EQ(textnorm::int128::to_string(u128{0}), "0");
}

TEST(TnText, SplitKeepsEmptyPieces) {
    EXPECT_EQ(text::split("a..b", '.'), (std::vector<std::string_view>{"a", "", "b"}));
    // There is one piece more than there are separators: none in an empty text gives one piece,
    // two in "-1-" give three.
    EXPECT_EQ(text::split("", '.'), (std::vector<std::string_view>{""}));
    EXPECT_EQ(text::split("-1-", '-'), (std::vector<std::string_view>{"", "1", ""}));
}
