/*
 * Parses the vocabulary JSON into a map from id to piece, trying the array form first and then the
 * object form. Pieces are copied into the map, so the result does not depend on the input text.
 */
#include "DuzudAdeve/src/ASR/PieceVocabulary.h"

#include <algorithm>
#include <climits>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/Shared/TextValue.h"
#include "DuzudAdeve/src/Shared/FileBytes.h"
#include "platform/foundation/JsonLibrary.h"

namespace DuzudAdeve {

PieceVocabulary parsePieceVocabulary(std::string_view json) {
    // With exceptions off, bad JSON becomes a discarded value that is neither array nor object,
    // and so reaches the throw at the end. An empty array or object passes and gives an empty
    // vocabulary.
    const auto parsed = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
    PieceVocabulary vocabulary;
    if (parsed.is_array() && std::all_of(parsed.begin(), parsed.end(), [](const auto& v) { return v.is_string(); })) {
        int id = 0;
        for (const auto& piece : parsed) vocabulary.emplace(id++, piece.template get<std::string>());
        return vocabulary;
    }
    if (parsed.is_object() && std::all_of(parsed.begin(), parsed.end(), [](const auto& v) { return v.is_string(); })) {
        for (const auto& [name, piece] : parsed.items()) {
            const auto id = TextValue::parseInteger(name);
            if (id && *id >= INT_MIN && *id <= INT_MAX) vocabulary[static_cast<int>(*id)] = piece.template get<std::string>();
        }
        return vocabulary;
    }
    throw ASRError::processingFailed("Failed to parse vocab.json (expected array or dict)");
}

PieceVocabulary readPieceVocabulary(const std::filesystem::path& file) {
    return parsePieceVocabulary(readFileBytes(file));
}

}  // namespace DuzudAdeve
