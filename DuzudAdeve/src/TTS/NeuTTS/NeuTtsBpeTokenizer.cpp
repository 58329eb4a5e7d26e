/*
 * Builds a byte-pair tokenizer from a JSON description and encodes text with it. Construction
 * fills three tables (vocabulary, merge ranks, added tokens) and finally compiles the split
 * pattern. Encoding cuts the text with that pattern, merges each piece by rank and looks the
 * resulting symbols up in the vocabulary. Lookup by name is a separate path that also sees the
 * added tokens.
 */
#include "DuzudAdeve/src/TTS/NeuTTS/NeuTtsBpeTokenizer.h"

#include <nlohmann/json.hpp>

#include "DuzudAdeve/src/Shared/FileBytes.h"
#include "DuzudAdeve/src/TTS/BytePairMerge.h"

namespace DuzudAdeve {

namespace {

constexpr std::string_view kDefaultPattern =
    "(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\\r\\n\\p{L}\\p{N}]?\\p{L}+|\\p{N}| ?[^\\s\\p{L}\\p{N}]+[\\r\\n]*|\\s*[\\r\\n]+|"
    "\\s+(?!\\S)|\\s+";

// The Regex of a Split pre-tokenizer, none for any other shape.
std::optional<std::string> patternOf(const nlohmann::json& object) {
    if (!object.is_object()) return std::nullopt;
    auto type = object.find("type");
    auto pattern = object.find("pattern");
    if (type == object.end() || *type != "Split" || pattern == object.end() || !pattern->is_object()) return std::nullopt;
    auto regex = pattern->find("Regex");
    if (regex == pattern->end() || !regex->is_string()) return std::nullopt;
    return regex->get<std::string>();
}

// The pre-tokenizer's own pattern, else the first of its sequence's members that has one.
std::optional<std::string> splitPattern(const nlohmann::json& root) {
    auto pre = root.find("pre_tokenizer");
    if (pre == root.end() || !pre->is_object()) return std::nullopt;
    if (auto own = patternOf(*pre)) return own;
    auto members = pre->find("pretokenizers");
    if (members == pre->end() || !members->is_array()) return std::nullopt;
    for (const auto& member : *members) {
        if (auto pattern = patternOf(member)) return pattern;
    }
    return std::nullopt;
}

}  // namespace

NeuTtsBpeTokenizer::NeuTtsBpeTokenizer(const std::filesystem::path& tokenizerJson) {
    const nlohmann::json root = nlohmann::json::parse(readFileBytes(tokenizerJson));
    if (!root.is_object()) throw TokenizerError::malformedTokenizerJson("root is not an object");
    auto model = root.find("model");
    // The contains test has to precede the subscript: on a const object, operator[] requires that
    // the key exists.
    if (model == root.end() || !model->is_object() || !model->contains("vocab") || !(*model)["vocab"].is_object()) {
        throw TokenizerError::malformedTokenizerJson("missing model.vocab");
    }
    for (const auto& [token, id] : (*model)["vocab"].items()) {
        // Entries whose id is not an integer are passed over rather than refused.
        if (id.is_number_integer()) vocab_.insert_or_assign(token, id.get<int>());
    }
    auto merges = model->find("merges");
    if (merges == model->end() || !merges->is_array()) throw TokenizerError::malformedTokenizerJson("missing model.merges");
    int rank = 0;
    for (const auto& merge : *merges) {
        if (merge.is_string()) {
            mergeRank_.insert_or_assign(merge.get<std::string>(), rank);
        } else if (merge.is_array() && merge.size() == 2 && merge[0].is_string() && merge[1].is_string()) {
            // A pair is stored under the same key as its text form: ["a", "b"] becomes "a b". A
            // repeated merge keeps its last rank.
            mergeRank_.insert_or_assign(merge[0].get<std::string>() + " " + merge[1].get<std::string>(), rank);
        }
        // The rank advances for unusable entries too, so it stays the position in the list: in ["a
        // b", 5, "c d"], "c d" has rank 2.
        ++rank;
    }
    auto added = root.find("added_tokens");
    if (added != root.end() && added->is_array()) {
        for (const auto& entry : *added) {
            if (!entry.is_object()) continue;
            auto content = entry.find("content");
            auto id = entry.find("id");
            if (content == entry.end() || !content->is_string() || id == entry.end() || !id->is_number_integer()) continue;
            addedTokens_.insert_or_assign(content->get<std::string>(), id->get<int>());
        }
    }
    splitRegex_.emplace(splitPattern(root).value_or(std::string(kDefaultPattern)));
}

// Added tokens win when a name is in both tables.
std::optional<int> NeuTtsBpeTokenizer::tokenId(std::string_view token) const {
    const std::string key(token);
    if (auto found = addedTokens_.find(key); found != addedTokens_.end()) return found->second;
    if (auto found = vocab_.find(key); found != vocab_.end()) return found->second;
    return std::nullopt;
}

// Looks in vocab_ alone, so a caller that needs an added token must get its id from tokenId and
// insert it itself. Text that the pattern leaves unmatched yields no ids.
std::vector<int> NeuTtsBpeTokenizer::encode(std::string_view text) const {
    std::vector<int> ids;
    for (const auto& match : splitRegex_->allMatches(text)) {
        for (const std::string& symbol : byteLevelSymbols(match.text, mergeRank_)) {
            if (auto found = vocab_.find(symbol); found != vocab_.end()) ids.push_back(found->second);
        }
    }
    return ids;
}

}  // namespace DuzudAdeve
