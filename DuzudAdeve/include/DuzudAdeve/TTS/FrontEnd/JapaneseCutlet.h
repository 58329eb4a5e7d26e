#pragma once
#include <string>
#include <string_view>

// The rules that turn Japanese text into the phoneme string of the Kokoro Japanese voices. A synthesizer
// calls only the pre-pass below before its text normalization; the rest runs inside JapaneseG2P.
namespace DuzudAdeve::JapaneseCutlet {

// Half-width katakana folded to full width (a kana and its half-width sound mark become one voiced
// kana), and a full-width tilde before a decimal digit written as the wave dash of a range.
std::string foldingHalfWidthForms(std::string_view text);

}  // namespace DuzudAdeve::JapaneseCutlet
