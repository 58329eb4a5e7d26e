#pragma once
#include <string>
#include <string_view>

// Runs of ASCII digits read aloud in hiragana: up to nine digits with the units じゅう, ひゃく, せん, まん
// and おく and their sound changes, longer runs digit by digit. Commas are dropped first.
namespace DuzudAdeve::JapaneseNumberReader {

std::string hiragana(std::string_view digits);

// A run of ASCII digits as kanji numerals, as the text is written when its numbers are spelled out: 十, 百 and
// 千 without 一 (千万 too), groups of four with 万 and 億 after them when they hold a digit but zero, "零" for
// 0. Runs of more than twelve digits, and runs with a leading zero, are read digit by digit ("零七").
std::string kanji(std::string_view digits);

}  // namespace DuzudAdeve::JapaneseNumberReader
