/*
 * Reads a BPE tokenizer from tokenizer.json and turns text into token ids. load() fills the
 * vocabulary, the ranked merges and the added tokens; encode() then splits text into characters,
 * joins neighbours by merge rank and maps each remaining symbol through idOf(). The loaded object
 * is handed out as const, and encoding does not change it.
 */
#include "DuzudAdeve/ASR/CTC/BpeTokenizer.h"

#include "DuzudAdeve/ASR/CTC/CtcDecoding.h"

#include <system_error>

#include "DuzudAdeve/src/Shared/FileBytes.h"
#include "platform/foundation/Characters.h"
#include "platform/foundation/JsonLibrary.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

BpeTokenizer::Error BpeTokenizer::Error::fileNotFound(const std::filesystem::path& file) {
    return Error(Kind::fileNotFound, "tokenizer.json not found at " + file.string());
}
BpeTokenizer::Error BpeTokenizer::Error::invalidJSON(const std::string& message) {
    return Error(Kind::invalidJSON, "Invalid JSON: " + message);
}
BpeTokenizer::Error BpeTokenizer::Error::missingField(const std::string& field) {
    return Error(Kind::missingField, "Missing required field: " + field);
}
BpeTokenizer::Error BpeTokenizer::Error::unsupportedTokenizerType(const std::string& type) {
    return Error(Kind::unsupportedTokenizerType, "Unsupported tokenizer type: " + type + ". Only 'BPE' is supported.");
}

std::shared_ptr<const BpeTokenizer> BpeTokenizer::load(const std::filesystem::path& folder) {
    const auto file = folder / "tokenizer.json";
    std::error_code ignored;
    if (!std::filesystem::exists(file, ignored)) throw Error::fileNotFound(file);
    // Text that does not parse throws the JSON library's own exception; invalidJSON covers a root
    // that parsed but is not an object.
    const auto root = nlohmann::json::parse(readFileBytes(file));
    if (!root.is_object()) throw Error::invalidJSON("Root is not a dictionary");
    const auto model = root.find("model");
    if (model == root.end() || !model->is_object()) throw Error::missingField("model");
    const auto type = model->find("type");
    if (type == model->end() || !type->is_string()) throw Error::missingField("model.type");
    if (type->get<std::string>() != "BPE") throw Error::unsupportedTokenizerType(type->get<std::string>());

    std::shared_ptr<BpeTokenizer> tokenizer(new BpeTokenizer());
    const auto vocab = model->find("vocab");
    if (vocab == model->end() || !vocab->is_object()) throw Error::missingField("model.vocab");
    for (const auto& [piece, id] : vocab->items()) {
        if (!id.is_number_integer()) throw Error::missingField("model.vocab");
        tokenizer->vocab_[piece] = id.get<int>();
    }
    const auto merges = model->find("merges");
    if (merges == model->end() || !merges->is_array()) throw Error::missingField("model.merges");
    for (const auto& merge : *merges)
        if (!merge.is_string()) throw Error::missingField("model.merges");
    for (const auto& merge : *merges) {
        // "left right": leading spaces skipped, the first space splits, the rest kept as it stands.
        const std::string text = merge.get<std::string>();
        const auto begin = text.find_first_not_of(' ');
        if (begin == std::string::npos) continue;
        const auto space = text.find(' ', begin);
        if (space == std::string::npos || space + 1 >= text.size()) continue;
        std::pair<std::string, std::string> pair{text.substr(begin, space - begin), text.substr(space + 1)};
        // The rank is the index the pair is about to take in merges_, so this must run before
        // push_back. Skipped entries use up no rank. A repeated pair keeps its first, lower rank
        // but is still appended, which keeps ranks and indexes in step.
        tokenizer->ranks_.try_emplace(pair, tokenizer->merges_.size());
        tokenizer->merges_.push_back(std::move(pair));
    }
    if (const auto added = root.find("added_tokens"); added != root.end() && added->is_array()) {
        // One entry that is not an object discards the whole list, while an object with an
        // unusable content or id is skipped alone.
        bool allObjects = true;
        for (const auto& entry : *added) allObjects = allObjects && entry.is_object();
        if (allObjects) {
            for (const auto& entry : *added) {
                const auto content = entry.find("content");
                const auto id = entry.find("id");
                if (content == entry.end() || !content->is_string() || id == entry.end() || !id->is_number_integer())
                    continue;
                tokenizer->addedTokens_[content->get<std::string>()] = id->get<int>();
            }
        }
    }
    return tokenizer;
}

// Added tokens win over the vocabulary when both hold a symbol. An unknown symbol gets the id of
// "<unk>", looked up in the same order, or 0 if neither table has it.
int BpeTokenizer::idOf(const std::string& symbol) const {
    for (const auto* table : {&addedTokens_, &vocab_})
        if (const auto found = table->find(symbol); found != table->end()) return found->second;
    for (const auto* table : {&addedTokens_, &vocab_})
        if (const auto found = table->find("<unk>"); found != table->end()) return found->second;
    return 0;
}

// The unnamed flag is ignored. Empty text yields no ids, unless prependWordBoundary puts in a word
// mark, which is then encoded alone.
std::vector<int> BpeTokenizer::encode(const std::string& text, bool, bool prependWordBoundary) const {
    std::string normalized = platform::text::nfkc(platform::text::lowercased(text));
    std::string marked = prependWordBoundary ? std::string(ctcWordMark) : std::string();
    // Going byte by byte is sound in UTF-8, where a space byte never occurs inside a longer
    // character.
    for (char c : normalized) {
        if (c == ' ') marked += ctcWordMark;
        else marked += c;
    }
    std::vector<std::string> symbols = platform::text::graphemes(marked);
    // Each round picks the lowest-ranked neighbouring pair and joins its occurrences from left to
    // right. With merges "a b" and then "ab c", the symbols a b a b c become ab ab c, then ab abc.
    // A round that merges shortens the list, so the loop ends.
    while (symbols.size() > 1) {
        // One past the last rank, meaning that no pair has been found yet.
        std::size_t best = merges_.size();
        for (std::size_t i = 0; i + 1 < symbols.size(); ++i) {
            const auto found = ranks_.find({symbols[i], symbols[i + 1]});
            if (found != ranks_.end() && found->second < best) best = found->second;
        }
        if (best == merges_.size()) break;
        const auto& [left, right] = merges_[best];
        std::vector<std::string> merged;
        merged.reserve(symbols.size());
        for (std::size_t i = 0; i < symbols.size();) {
            // Stepping over both halves keeps matches from overlapping: a a a with the merge "a a"
            // becomes aa a.
            if (i + 1 < symbols.size() && symbols[i] == left && symbols[i + 1] == right) {
                merged.push_back(left + right);
                i += 2;
            } else {
                merged.push_back(std::move(symbols[i]));
                ++i;
            }
        }
        symbols = std::move(merged);
    }
    std::vector<int> ids;
    ids.reserve(symbols.size());
    for (const auto& symbol : symbols) ids.push_back(idOf(symbol));
    return ids;
}

}  // namespace DuzudAdeve
