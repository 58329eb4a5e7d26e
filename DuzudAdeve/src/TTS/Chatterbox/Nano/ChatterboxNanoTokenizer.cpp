/*
 * Turns text into ids for the text embedding table. The constructor builds a vocabulary, a merge
 * ranking and a list of added tokens from three files, and encode() only reads them. encode()
 * walks the text by grapheme, gathers ordinary text in a buffer and sends it through the regex,
 * the byte merge and the vocabulary whenever an added token or the end of the text interrupts it.
 * puncNorm() is a separate step that the caller runs first.
 */
#include "DuzudAdeve/src/TTS/Chatterbox/Nano/ChatterboxNanoTokenizer.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "DuzudAdeve/TTS/Chatterbox/ChatterboxError.h"
#include "DuzudAdeve/src/Shared/FileBytes.h"
#include "DuzudAdeve/src/TTS/BytePairMerge.h"
#include "DuzudAdeve/src/TTS/Chatterbox/Multilingual/ChatterboxTokenizer.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

namespace {

// An object of integer ids, in the file's order.
std::vector<std::pair<std::string, int>> readIds(const std::filesystem::path& file) {
    const nlohmann::json root = nlohmann::json::parse(readFileBytes(file));
    const std::string name = file.filename().string();
    if (!root.is_object()) throw ChatterboxError::malformedAsset(name + ": not an object");
    std::vector<std::pair<std::string, int>> ids;
    ids.reserve(root.size());
    for (const auto& [token, id] : root.items()) {
        if (!id.is_number_integer()) throw ChatterboxError::malformedAsset(name + ": non-integer id for '" + token + "'");
        ids.emplace_back(token, id.get<int>());
    }
    return ids;
}

}  // namespace

// The order of the regex alternatives matters: contractions come before general punctuation, and a
// word takes one leading space with it. The lookahead leaves the last space of a run to the next
// piece, so "a", two spaces and "b" split into "a", " " and " b".
ChatterboxNanoTokenizer::ChatterboxNanoTokenizer(const std::filesystem::path& vocabFile,
                                                 const std::filesystem::path& mergesFile,
                                                 const std::filesystem::path& addedTokensFile)
    : splitRegex_("'s|'t|'re|'ve|'m|'ll|'d| ?\\p{L}+| ?\\p{N}+| ?[^\\s\\p{L}\\p{N}]+|\\s+(?!\\S)|\\s+") {
    for (auto& [token, id] : readIds(vocabFile)) vocab_.insert_or_assign(std::move(token), id);

    const std::string merges = readFileBytes(mergesFile);
    // Only kept lines advance the rank, so the first rule is 0 however many comments precede it.
    // The whole line is the key.
    int rank = 0;
    for (std::size_t at = 0; at < merges.size();) {
        std::size_t end = merges.find('\n', at);
        // The last line may lack a line break; it then ends with the file.
        if (end == std::string::npos) end = merges.size();
        const std::string_view line(merges.data() + at, end - at);
        at = end + 1;
        if (line.empty() || line.front() == '#') continue;
        mergeRank_.insert_or_assign(std::string(line), rank++);
    }

    for (auto& [content, id] : readIds(addedTokensFile)) {
        // Counted before content is moved away, and in graphemes because encode() advances by
        // them.
        const std::size_t characters = platform::text::graphemeCount(content);
        addedTokens_.push_back({std::move(content), id, characters});
    }
    // encode() takes the first match, so this order is what makes the longest token win.
    std::stable_sort(addedTokens_.begin(), addedTokens_.end(),
                     [](const AddedToken& a, const AddedToken& b) { return a.characters > b.characters; });
}

std::vector<int> ChatterboxNanoTokenizer::encode(std::string_view text) const {
    std::vector<int> ids;
    std::string buffer;
    // Appends the ids of the buffered text and empties the buffer.
    auto flush = [&] {
        for (const auto& match : splitRegex_.allMatches(buffer)) {
            for (const std::string& symbol : byteLevelSymbols(match.text, mergeRank_)) {
                auto found = vocab_.find(symbol);
                if (found != vocab_.end()) ids.push_back(found->second);
            }
        }
        buffer.clear();
    };
    const std::vector<std::string> characters = platform::text::graphemes(text);
    // Byte offsets of each character, so a candidate is compared without building it.
    std::vector<std::size_t> offsets{0};
    // Holds one offset more than there are characters, so the end of the last one can be looked up
    // too: sizes 2 and 1 give 0, 2, 3.
    for (const std::string& c : characters) offsets.push_back(offsets.back() + c.size());
    const std::string joined(text);
    std::size_t i = 0;
    while (i < characters.size()) {
        const AddedToken* matched = nullptr;
        for (const AddedToken& token : addedTokens_) {
            // A token of no characters would match without moving i, and the loop would not end.
            // The second test keeps the offset lookup in range.
            if (token.characters == 0 || i + token.characters > characters.size()) continue;
            const std::size_t begin = offsets[i];
            const std::size_t length = offsets[i + token.characters] - begin;
            if (length == token.content.size() && joined.compare(begin, length, token.content) == 0) {
                matched = &token;
                break;
            }
        }
        if (matched) {
            // The text before the token has to be encoded first, or its ids would land behind the
            // token's id.
            if (!buffer.empty()) flush();
            ids.push_back(matched->id);
            i += matched->characters;
        } else {
            buffer += characters[i++];
        }
    }
    if (!buffer.empty()) flush();
    return ids;
}

// Lets ids be used as row numbers of the embedding table: with 100 rows, 99 passes and 100 is
// refused. Both lists are checked because encode() emits ids from either.
void ChatterboxNanoTokenizer::validate(std::int64_t embeddingRows) const {
    const std::string range = " outside 0..<" + std::to_string(embeddingRows);
    for (const auto& [token, id] : vocab_) {
        if (id < 0 || id >= embeddingRows) {
            throw ChatterboxError::malformedAsset("vocab id " + std::to_string(id) + " for '" + token + "'" + range);
        }
    }
    for (const AddedToken& token : addedTokens_) {
        if (token.id < 0 || token.id >= embeddingRows) {
            throw ChatterboxError::malformedAsset("added-token id " + std::to_string(token.id) + " for '" +
                                                  token.content + "'" + range);
        }
    }
}

std::string ChatterboxNanoTokenizer::puncNorm(std::string_view text) {
    // Fewer marks than the multilingual engine rewrites, and no ideographic endings.
    static const std::pair<std::string_view, std::string_view> replacements[] = {
        {"\u2026", ", "}, {":", ","},     {"\u2014", "-"}, {"\u2013", "-"}, {" ,", ","},
        {"\u201C", "\""}, {"\u201D", "\""}, {"\u2018", "'"}, {"\u2019", "'"},
    };
    static const std::string_view endings[] = {".", "!", "?", "-", ","};
    return ChatterboxText::tidySentence(text, replacements, endings);
}

}  // namespace DuzudAdeve
