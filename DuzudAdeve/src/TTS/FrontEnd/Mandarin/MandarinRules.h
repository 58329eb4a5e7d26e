#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "DuzudAdeve/TTS/FrontEnd/MandarinPinyinDict.h"

// The Mandarin rule tables: pinyin syllables, the voices' bopomofo alphabet, erhua, tone sandhi and the
// reading of numbers. Pure functions over tables built once.
namespace DuzudAdeve {

namespace MandarinPinyinNormalizer {
// A tone-marked reading (zhōng) as letters and tone; a reading without marks has tone 5.
Syllable normalize(std::string_view reading);
// A reading with a final tone digit 1 to 5 (ma3, LÜ3); none when it is not one.
std::optional<Syllable> parseDigitForm(std::string_view text);
// A standard bopomofo reading with its tone mark (ㄒㄧㄥˊ) as the pinyin syllable it spells (xing, 2);
// none when it does not spell one.
std::optional<Syllable> fromBopomofo(std::string_view reading);
}  // namespace MandarinPinyinNormalizer

namespace MandarinBopomofoMap {
const std::vector<std::string>& initials();
const std::unordered_map<std::string, std::string>& initialMap();
const std::unordered_map<std::string, std::string>& finalMap();
const std::unordered_set<std::string>& allowedPunctuation();
bool isAllowedPunctuation(std::string_view character);
std::string normalizePinyinForLookup(std::string_view syllable);
void sibilantIFix(const std::string& initial, std::string& final);
// The syllable in the voices' alphabet with its tone digit; none when the tables cannot spell it.
std::optional<std::string> encode(std::string_view syllable, int tone, bool erhua);
}  // namespace MandarinBopomofoMap

namespace MandarinErhua {
// Folds each separate "er" into the syllable before it. `foldable[i]` says whether syllable i's er may
// fold (read from 儿 or written as an er token of the custom lexicon); a digit's 二 never does. Both lists
// lose the folded syllables.
void merge(std::vector<MandarinPinyinNormalizer::Syllable>& syllables, std::vector<bool>& foldable);
// The same, and `characters` (the character each syllable was read from) loses them too.
void merge(std::vector<MandarinPinyinNormalizer::Syllable>& syllables, std::vector<bool>& foldable,
           std::vector<std::string_view>& characters);
// Every er foldable.
void merge(std::vector<MandarinPinyinNormalizer::Syllable>& syllables);
}  // namespace MandarinErhua

namespace MandarinToneSandhi {
// The rules read from the syllables alone: every "yi" is taken for 一 and every "bu" for 不.
void apply(std::vector<MandarinPinyinNormalizer::Syllable>& syllables);
// With the character each syllable was read from (empty where none is known): the 一 and 不 rules change only
// syllables read from those characters, so 医, 衣 and 依 (yi1) or 部 and 步 (bu4) keep their tones.
void apply(std::vector<MandarinPinyinNormalizer::Syllable>& syllables, const std::vector<std::string_view>& characters);
}

namespace MandarinToneSandhiPOS {
// Word ranges of syllable indices [first, second), one part-of-speech tag per word ("m" a numeral).
using WordRange = std::pair<std::size_t, std::size_t>;
void apply(std::vector<MandarinPinyinNormalizer::Syllable>& syllables, const std::vector<WordRange>& words,
           const std::vector<std::string>& tags);
}  // namespace MandarinToneSandhiPOS

namespace MandarinNumberNormalizer {
// Dates, clock times, money, percentages, fractions, decimals and integers written in Arabic (or any
// script's decimal) digits become Chinese number words.
std::string normalize(std::string_view text);
std::string cardinal(std::int64_t value);
std::string decimal(std::string_view text);
std::string digitString(std::string_view text);
std::string intToHanzi(std::string_view text);
std::string fourDigitChunk(int value, bool isHighest);
}  // namespace MandarinNumberNormalizer

}  // namespace DuzudAdeve
