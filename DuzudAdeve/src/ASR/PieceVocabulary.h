#pragma once
// The token vocabulary of the one-pass recognisers, read from "vocab.json" given either as an array of
// pieces (index = id) or as an object of decimal ids to pieces. Private to the ASR area.
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

namespace DuzudAdeve {

using PieceVocabulary = std::unordered_map<int, std::string>;

// An array of strings gives ids 0, 1, ... in order; an object of strings gives its members whose names
// parse as decimal integers (others are skipped). Anything else, bad JSON included, throws
// ASRError::processingFailed("Failed to parse vocab.json (expected array or dict)"); a file that cannot
// be read throws the platform's read error.
PieceVocabulary readPieceVocabulary(const std::filesystem::path& file);
PieceVocabulary parsePieceVocabulary(std::string_view json);

}  // namespace DuzudAdeve
