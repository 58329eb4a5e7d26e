/*
 * Turns text into token ids for the multilingual engine, and tidies raw text into a sentence. The
 * constructor fills the vocabulary, added tokens and merge ranks from one JSON file, and the other
 * methods only read them. encode cuts the added tokens out of the prepared text and hands the runs
 * between them to appendWord, which merges scalars into symbols and looks up their ids. encode
 * does no range check, so validate must be run against the embedding table first. The sentence
 * tidying needs no tokenizer object, and encode does not call it.
 */
#include "DuzudAdeve/src/TTS/Chatterbox/Multilingual/ChatterboxTokenizer.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "DuzudAdeve/TTS/Chatterbox/ChatterboxError.h"
#include "DuzudAdeve/src/Shared/FileBytes.h"
#include "DuzudAdeve/src/TTS/BytePairMerge.h"
#include "platform/foundation/Characters.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

namespace {

// NFKD splits a composed letter, so "é" becomes "e" plus U+0301, and it turns a no-break space
// into a plain one. If ICU reports an error the text comes back as it was, which keeps encode from
// failing.
std::string compatibilityDecomposed(const std::string& utf8) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    if (U_FAILURE(status)) return utf8;
    const icu::UnicodeString decomposed = nfkd->normalize(icu::UnicodeString::fromUTF8(utf8), status);
    if (U_FAILURE(status)) return utf8;
    std::string out;
    decomposed.toUTF8String(out);
    return out;
}

// The search resumes behind the inserted text, so a replacement is never scanned again by its own
// rule: "......" with "..." to ", " gives ", , ". `find` must not be empty, since an empty match
// would be found forever.
void replaceAll(std::string& text, std::string_view find, std::string_view with) {
    std::size_t at = 0;
    while ((at = text.find(find, at)) != std::string::npos) {
        text.replace(at, find.size(), with);
        at += with.size();
    }
}

}  // namespace

ChatterboxTokenizer::ChatterboxTokenizer(const std::filesystem::path& tokenizerJson)
    : splitRegex_("[\\w]+|[^\\w\\s]+") {
    const nlohmann::json root = nlohmann::json::parse(readFileBytes(tokenizerJson));
    if (!root.is_object() || !root.contains("model") || !root["model"].is_object() ||
        !root["model"].contains("vocab") || !root["model"]["vocab"].is_object()) {
        throw ChatterboxError::malformedAsset("tokenizer json missing model.vocab");
    }
    const nlohmann::json& model = root["model"];
    vocab_.reserve(model["vocab"].size());
    for (const auto& [token, id] : model["vocab"].items()) {
        if (!id.is_number_integer()) {
            throw ChatterboxError::malformedAsset("tokenizer json: non-integer id for vocab entry '" + token + "'");
        }
        vocab_.emplace(token, id.get<int>());
    }

    // A list holding anything but objects is skipped as a whole, while an object without a string
    // content or an integer id is an error.
    auto added = root.find("added_tokens");
    if (added != root.end() && added->is_array() &&
        std::all_of(added->begin(), added->end(), [](const nlohmann::json& e) { return e.is_object(); })) {
        for (const auto& entry : *added) {
            auto content = entry.find("content");
            auto id = entry.find("id");
            if (content == entry.end() || !content->is_string() || id == entry.end() || !id->is_number_integer()) {
                throw ChatterboxError::malformedAsset("tokenizer json: malformed added_tokens entry");
            }
            const std::string text = content->get<std::string>();
            // The length is counted in grapheme clusters because encode compares and advances by
            // clusters, not bytes.
            addedTokens_.push_back({text, id->get<int>(), platform::text::graphemeCount(text)});
        }
        // encode takes the first match, so the longest token has to come first. Tokens of equal
        // length keep their file order.
        std::stable_sort(addedTokens_.begin(), addedTokens_.end(),
                         [](const AddedToken& a, const AddedToken& b) { return a.characters > b.characters; });
    }

    auto merges = model.find("merges");
    if (merges != model.end() && merges->is_array()) {
        int rank = 0;
        // A pair may be written as "a b" or as ["a", "b"]; both end up under the key "a b". The
        // rank is the position in the list, and an entry of another form still uses up its number,
        // so later ranks do not shift.
        for (const auto& merge : *merges) {
            if (merge.is_string()) {
                mergeRank_.insert_or_assign(merge.get<std::string>(), rank);
            } else if (merge.is_array() && merge.size() == 2 && merge[0].is_string() && merge[1].is_string()) {
                mergeRank_.insert_or_assign(merge[0].get<std::string>() + " " + merge[1].get<std::string>(), rank);
            }
            ++rank;
        }
    }
    // Without an "[UNK]" entry the id falls back to 1, which need not be in the vocabulary.
    auto unknown = vocab_.find("[UNK]");
    unkId_ = unknown == vocab_.end() ? 1 : unknown->second;
}

// The lookup comes after merging, so a merged symbol missing from the vocabulary gives one unknown
// id, not one for each of its scalars.
void ChatterboxTokenizer::appendWord(const std::string& word, std::vector<int>& ids) const {
    std::vector<std::string> symbols;
    for (char32_t scalar : platform::text::scalars(word)) symbols.push_back(platform::text::utf8(scalar));
    for (const std::string& symbol : mergeBytePairs(std::move(symbols), mergeRank_)) {
        auto found = vocab_.find(symbol);
        ids.push_back(found == vocab_.end() ? unkId_ : found->second);
    }
}

std::vector<int> ChatterboxTokenizer::encode(std::string_view text, std::string_view languageId) const {
    std::string prepared = "[" + platform::text::lowercased(languageId) + "]" +
                           compatibilityDecomposed(platform::text::lowercased(text));
    // This must follow the lower-casing, or the inserted "[SPACE]" would no longer match its added
    // token. It also follows the decomposition, so spaces that NFKD produces are covered.
    replaceAll(prepared, " ", "[SPACE]");

    std::vector<int> ids;
    std::string buffer;
    // White space falls between the matches and is dropped; "hi!?" gives the words "hi" and "!?".
    auto flush = [&] {
        for (const auto& match : splitRegex_.allMatches(buffer)) appendWord(match.text, ids);
        buffer.clear();
    };
    const std::vector<std::string> characters = platform::text::graphemes(prepared);
    std::size_t i = 0;
    while (i < characters.size()) {
        const AddedToken* matched = nullptr;
        // Added tokens are tried only where a cluster is exactly "[", so one starting with another
        // character is never matched here. A token of length zero is skipped because it would
        // match without moving `i`.
        if (characters[i] == "[") {
            for (const AddedToken& token : addedTokens_) {
                if (token.characters == 0 || i + token.characters > characters.size()) continue;
                std::string candidate;
                for (std::size_t k = 0; k < token.characters; ++k) candidate += characters[i + k];
                if (candidate == token.content) {
                    matched = &token;
                    break;
                }
            }
        }
        if (matched) {
            // The text before the token is emitted first, which keeps the ids in reading order.
            flush();
            ids.push_back(matched->id);
            i += matched->characters;
        } else {
            buffer += characters[i++];
        }
    }
    flush();
    return ids;
}

void ChatterboxTokenizer::validate(std::int64_t embeddingRows) const {
    const std::string range = " outside 0..<" + std::to_string(embeddingRows);
    for (const auto& [token, id] : vocab_) {
        if (id < 0 || id >= embeddingRows) {
            throw ChatterboxError::malformedAsset("tokenizer vocab id " + std::to_string(id) + " for '" + token + "'" +
                                                  range);
        }
    }
    for (const AddedToken& token : addedTokens_) {
        if (token.id < 0 || token.id >= embeddingRows) {
            throw ChatterboxError::malformedAsset("tokenizer added-token id " + std::to_string(token.id) + " for '" +
                                                  token.content + "'" + range);
        }
    }
    // Checked apart from the vocabulary because the fallback id may come from no entry.
    if (unkId_ < 0 || unkId_ >= embeddingRows) {
        throw ChatterboxError::malformedAsset("tokenizer [UNK] id " + std::to_string(unkId_) + " out of range");
    }
}

std::string ChatterboxTokenizer::puncNorm(std::string_view input) {
    // The order matters. " ," comes after the rules that produce commas: "a ... b" becomes "a ,
    // b" and then "a,  b". The long dashes come after " - ", so a spaced em dash ends as " - " and
    // not as a comma.
    static const std::pair<std::string_view, std::string_view> replacements[] = {
        {"...", ", "}, {"\u2026", ", "}, {":", ","},  {" - ", ", "},     {";", ", "},      {"\u2014", "-"},
        {"\u2013", "-"}, {" ,", ","},     {"\u201C", "\""}, {"\u201D", "\""}, {"\u2018", "'"}, {"\u2019", "'"},
    };
    static const std::string_view endings[] = {".", "!", "?", "-", ",", "\u3001", "\uFF0C", "\u3002", "\uFF1F", "\uFF01"};
    const std::string text = ChatterboxText::tidySentence(input, replacements, endings);
    // Empty here means the input was white space only; an empty input has already become
    // emptyTextSentence.
    return text.empty() ? "." : text;
}

std::string ChatterboxText::tidySentence(std::string_view input,
                                         std::span<const std::pair<std::string_view, std::string_view>> replacements,
                                         std::span<const std::string_view> endings) {
    if (input.empty()) return std::string(emptyTextSentence);
    std::string text(input);
    const std::vector<std::string> characters = platform::text::graphemes(text);
    // The first scalar decides, but the whole cluster is upper-cased so that combining marks stay
    // with their letter. The rest is cut by the old cluster's byte length, since upper-casing may
    // change it.
    if (!characters.empty() && platform::text::isLowercase(platform::text::firstScalar(characters.front()))) {
        text = platform::text::uppercased(characters.front()) + text.substr(characters.front().size());
    }

    std::string joined;
    std::string piece;
    // Runs are collapsed before the replacements so that patterns with spaces also match across
    // tabs and line breaks: "a", tab, "-", newline, "b" becomes "a - b" and then "a, b".
    for (char32_t scalar : platform::text::scalars(text)) {
        if (platform::text::isWhiteSpace(scalar)) {
            if (!piece.empty()) joined += (joined.empty() ? "" : " ") + piece;
            piece.clear();
        } else {
            piece += platform::text::utf8(scalar);
        }
    }
    if (!piece.empty()) joined += (joined.empty() ? "" : " ") + piece;
    text = std::move(joined);

    for (const auto& [find, with] : replacements) replaceAll(text, find, with);

    while (!text.empty() && text.back() == ' ') text.pop_back();
    // Checked after the trailing spaces are gone: "Wait..." becomes "Wait, ", then "Wait,", and
    // gets no "." because "," is an ending.
    if (!text.empty() && std::none_of(endings.begin(), endings.end(), [&](std::string_view e) { return text.ends_with(e); })) {
        text += ".";
    }
    return text;
}

}  // namespace DuzudAdeve
