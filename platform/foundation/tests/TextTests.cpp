#include <gtest/gtest.h>

#include "platform/foundation/Regex.h"
#include "platform/foundation/Text.h"

using namespace platform;

namespace {

TEST(Text, GraphemesCountUserPerceivedCharacters) {
    EXPECT_EQ(text::graphemeCount("e\xCC\x81"), 1u);                         // e + combining acute
    EXPECT_EQ(text::graphemeCount("\xC3\xA9"), 1u);                          // precomposed é
    EXPECT_EQ(text::graphemeCount("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"), 1u);  // thumbs up + skin tone
    EXPECT_EQ(text::graphemeCount(""), 0u);
    EXPECT_EQ(text::graphemes("ab").size(), 2u);
}

TEST(Text, CaseAndNormalisation) {
    EXPECT_EQ(text::lowercased("STRASSE \xC3\x84"), "strasse \xC3\xA4");
    EXPECT_EQ(text::foldCase("Stra\xC3\x9F"
                             "e"),
              "strasse");
    EXPECT_EQ(text::nfc("e\xCC\x81"), "\xC3\xA9");
    EXPECT_EQ(text::trimmed("\n\t hi there \xE2\x80\x83"), "hi there");
    EXPECT_FALSE(text::isValidUTF8("\xC3"));
    EXPECT_TRUE(text::isValidUTF8("\xC3\xA9"));
}

// Plain ASCII takes a shorter road than other text; both must give what the Unicode library gives.
TEST(Text, AsciiTextReadsAsTheUnicodeLibraryReadsIt) {
    EXPECT_EQ(text::graphemes("a\r\nb\n\r!"), (std::vector<std::string>{"a", "\r\n", "b", "\n", "\r", "!"}));
    EXPECT_EQ(text::graphemeCount("a\r\n"), 2u);
    EXPECT_EQ(text::graphemes("a\r\n\xC3\xA9"), (std::vector<std::string>{"a", "\r\n", "\xC3\xA9"}));
    EXPECT_EQ(text::lowercased("AZaz@[`{09"), "azaz@[`{09");
    EXPECT_EQ(text::uppercased("AZaz@[`{09"), "AZAZ@[`{09");
    EXPECT_EQ(text::uppercased("stra\xC3\x9F" "e"), "STRASSE");
    EXPECT_EQ(text::nfc("plain"), "plain");
    EXPECT_EQ(text::nfc("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(text::nfc("\xC3" "e\xCC\x81"), "\xEF\xBF\xBD\xC3\xA9");  // invalid UTF-8 still reads as U+FFFD
}

TEST(Regex, IcuFlavourWithGroupsAndOffsets) {
    Regex words(R"((\p{L}+)\s+(\d+)?)");
    auto m = words.firstMatch(
        "\xC3\xBC"
        "ber 12");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->groups[1],
              "\xC3\xBC"
              "ber");
    EXPECT_EQ(m->groups[2], "12");
    EXPECT_EQ(m->begin, 0u);
    EXPECT_EQ(m->end, 8u);
    EXPECT_EQ(Regex(R"(\bum\b)", {.caseInsensitive = true}).replaceAll("Um, so um yes", "-"), "-, so - yes");
    EXPECT_EQ(Regex("a(b)?").allMatches("a ab").size(), 2u);
    EXPECT_FALSE(Regex("a(b)?").firstMatch("a")->groups[1].has_value());
    EXPECT_TRUE(Regex("[0-9]+").matches("123"));
    EXPECT_FALSE(Regex("[0-9]+").matches("123a"));
    EXPECT_THROW(Regex("(unclosed"), std::invalid_argument);
}

TEST(Regex, OffsetsAreBytesOfTheTextAsGivenEvenWhereItIsNotUTF8) {
    struct Case {
        std::string text;
        std::size_t begin, end;
        std::string group;
    };
    const Regex stamp(R"(\[(.\d?:\d+)\])");
    const Case cases[] = {
        {"\xe8[2:34]", 1, 7, "2:34"},
        {"\xe8\x80[\xff" "1:5]", 2, 8, "\xff" "1:5"},  // a cut sequence, then a stray byte inside the match
        {"\xf0\x9f\x98\x80 [1:00] \xc3", 5, 11, "1:00"},  // a character outside the basic plane
        {"\xed\xa0\x80[9:9]", 3, 8, "9:9"},               // an encoded surrogate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto m = stamp.firstMatch(c.text);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->begin, c.begin);
        EXPECT_EQ(m->end, c.end);
        EXPECT_EQ(m->text, c.text.substr(c.begin, c.end - c.begin));
        EXPECT_EQ(m->groups[1], c.group);
        const auto all = stamp.allMatches(c.text + c.text);
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[1].begin, c.text.size() + c.begin);
    }
    EXPECT_EQ(Regex("a.b").replaceAll("a\xff" "b", "<$0>"), "<a\xEF\xBF\xBD" "b>");
}

// Each invalid sequence is one U+FFFD to the chooser, and kept as U+FFFD; valid bytes are kept as given.
TEST(Text, ChoosingScalarsReadsInvalidUTF8AsReplacementCharacters) {
    const auto dropReplacement = [](char32_t c) {
        return c == U'\uFFFD' ? text::ScalarChoice::drop
               : c == U'/'    ? text::ScalarChoice::space
                              : text::ScalarChoice::keep;
    };
    const auto keepAll = [](char32_t) { return text::ScalarChoice::keep; };
    const struct {
        std::string text, kept, cleaned;
    } cases[] = {
        {"a/b", "a/b", "a b"},
        {"\xffz", "\xEF\xBF\xBDz", "z"},
        {"caf\xc3", "caf\xEF\xBF\xBD", "caf"},  // cut at the end
        // cut, then a character outside the basic plane
        {"\xe8\x80/\xf0\x9f\x98\x80", "\xEF\xBF\xBD/\xf0\x9f\x98\x80", " \xf0\x9f\x98\x80"},
        {"\xed\xa0\x80z", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz", "z"},  // an encoded surrogate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text::choosingScalars(c.text, keepAll), c.kept);
        EXPECT_EQ(text::choosingScalars(c.text, keepAll), text::withValidUTF8(c.text));
        EXPECT_EQ(text::choosingScalars(c.text, dropReplacement), c.cleaned);
    }
}

TEST(Text, TextsPastTheUnicodeLibraryLimitFailLoudly) {
    // Only the length is looked at before the refusal, so a view over a small buffer stands in for
    // 2 GiB of text.
    const char small[] = "  a  ";
    const std::string_view huge(small, std::size_t{1} << 31);
    EXPECT_THROW(text::trimmed(huge), std::length_error);
    EXPECT_THROW(text::lowercased(huge), std::length_error);
    EXPECT_THROW(text::graphemeCount(huge), std::length_error);
    EXPECT_THROW(text::nfc(huge), std::length_error);
    EXPECT_THROW(platform::Regex("a").matches(huge), std::length_error);
    EXPECT_THROW(text::choosingScalars(huge, [](char32_t) { return text::ScalarChoice::keep; }), std::length_error);
    EXPECT_NO_THROW(text::requireUnicodeLibraryLength((std::size_t{1} << 31) - 1));
}

}  // namespace
