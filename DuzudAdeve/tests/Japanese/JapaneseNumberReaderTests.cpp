/*
 * Compares a table of digit strings with their expected hiragana readings, and a second table with
 * their expected kanji forms. The failing input is printed after each mismatch, since the rows
 * share one assertion.
 */
#include <gtest/gtest.h>

#include "DuzudAdeve/src/TTS/FrontEnd/Japanese/JapaneseNumberReader.h"

using namespace DuzudAdeve;

// Leading zeros vanish here, so "007" reads like 7, but a run of zeros alone still reads as one
// zero. Nine digits get place names; ten are read digit by digit.
TEST(JapaneseNumberReader, ReadsDigitRunsInHiragana) {
    const std::pair<const char*, const char*> cases[] = {
        {"0", "ゼロ"},
        {"007", "なな"},
        {"000", "ゼロ"},
        {"10", "じゅう"},
        {"15", "じゅうご"},
        {"20", "にじゅう"},
        {"21", "にじゅういち"},
        {"105", "ひゃくご"},
        {"110", "ひゃくじゅう"},
        {"300", "さんびゃく"},
        {"600", "ろっぴゃく"},
        {"999", "きゅうひゃくきゅうじゅうきゅう"},
        {"1000", "せん"},
        {"1001", "せんいち"},
        {"3000", "さんぜん"},
        {"8000", "はっせん"},
        {"2024", "にせんにじゅうよん"},
        {"10000", "いちまん"},
        {"11000", "いちまんいっせん"},
        {"100000", "じゅうまん"},
        {"10000000", "いっせんまん"},
        {"100000000", "いちおく"},
        {"100010000", "いちおくいちまん"},
        {"123456789", "いちおくにせんさんびゃくよんじゅうごまんろくせんななひゃくはちじゅうきゅう"},
        {"1234567890", "いちにさんよんごろくななはちきゅうゼロ"},
        {"1,234", "せんにひゃくさんじゅうよん"},
        {"", ""},
        {",", ""},
    };
    for (const auto& [digits, reading] : cases) EXPECT_EQ(JapaneseNumberReader::hiragana(digits), reading) << digits;
}

// Unlike the reading, a leading zero here makes the run go digit by digit: "007" becomes 零零七.
// Place names reach twelve digits. The one is left out before 千 but kept before 万, so 11000 is
// 一万千.
TEST(JapaneseNumberReader, WritesDigitRunsInKanji) {
    const std::pair<const char*, const char*> cases[] = {
        {"0", "零"},           {"7", "七"},           {"10", "十"},           {"11", "十一"},
        {"20", "二十"},        {"105", "百五"},       {"110", "百十"},        {"1000", "千"},
        {"1001", "千一"},      {"2024", "二千二十四"}, {"10000", "一万"},      {"11000", "一万千"},
        {"10000000", "千万"},  {"100000000", "一億"}, {"100010000", "一億一万"}, {"100000001", "一億一"},
        {"999999999999", "九千九百九十九億九千九百九十九万九千九百九十九"},
        {"007", "零零七"},     {"1234567890123", "一二三四五六七八九零一二三"}, {"", ""},
    };
    for (const auto& [digits, written] : cases) EXPECT_EQ(JapaneseNumberReader::kanji(digits), written) << digits;
}
