#pragma once
#include <string>
#include <unordered_map>

namespace DuzudAdeve {

// Token id -> piece. A piece that begins with U+2581 or a space starts a new word.
using TokenVocabulary = std::unordered_map<int, std::string>;

}  // namespace DuzudAdeve
