/*
 * Loads a JSON object of id-to-piece strings once, at construction, and answers single lookups and
 * whole decodes from the same integer-keyed map.
 */
#include "DuzudAdeve/ASR/Tokenizer.h"

#include "DuzudAdeve/ASR/CtcTokenText.h"
#include "DuzudAdeve/Shared/TextValue.h"
#include "DuzudAdeve/src/Shared/FileBytes.h"
#include "platform/foundation/JsonLibrary.h"

namespace DuzudAdeve {

Tokenizer::Tokenizer(const std::filesystem::path& vocabPath) {
    const std::string bytes = readFileBytes(vocabPath);
    vocab_ = nlohmann::json::parse(bytes).get<std::map<std::string, std::string>>();
    for (const auto& [name, piece] : vocab_) {
        const auto id = TextValue::parseInteger(name);
        // A key that is not an integer, or lies outside 32 bits, is left out of the id map but
        // stays in vocab_.
        if (id && *id >= INT32_MIN && *id <= INT32_MAX) idToToken_[static_cast<int>(*id)] = piece;
    }
}

std::optional<std::string> Tokenizer::piece(int id) const {
    const auto found = idToToken_.find(id);
    if (found == idToToken_.end()) return std::nullopt;
    return found->second;
}

std::string Tokenizer::decode(const std::vector<int>& ids) const { return decodeCtcTokenIds(ids, idToToken_); }

}  // namespace DuzudAdeve
