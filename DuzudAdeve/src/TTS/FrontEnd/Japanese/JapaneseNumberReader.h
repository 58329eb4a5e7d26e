#pragma once
#include <string>
#include <string_view>

// Runs of ASCII digits read aloud in hiragana: up to nine digits with the units じゅう, ひゃく, せん, まん
// and おく and their sound changes, longer runs digit by digit. Commas are dropped first.
namespace DuzudAdeve::JapaneseNumberReader {

std::string hiragana(std::string_view digits);

}  // namespace DuzudAdeve::JapaneseNumberReader
