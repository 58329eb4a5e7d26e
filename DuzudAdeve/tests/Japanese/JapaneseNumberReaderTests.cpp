#include <gtest/gtest.h>

#include "DuzudAdeve/src/TTS/FrontEnd/Japanese/JapaneseNumberReader.h"

using namespace DuzudAdeve;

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
