/*
 * Builds the symbol table once, inverts it into a character-to-id map, and uses that map to turn
 * phoneme text into ids. A symbol's position in symbols() is its id, so reordering or inserting
 * characters changes the ids of those behind it.
 */
#include "DuzudAdeve/src/TTS/StyleTTS2TextCleaner.h"

#include "platform/foundation/Text.h"

namespace DuzudAdeve::StyleTTS2TextCleaner {

const std::vector<std::string>& symbols() {
    static const std::vector<std::string> table = [] {
        std::vector<std::string> all{std::string(padSymbol)};
        // The order fixes the ids: pad 0, punctuation 1 to 16, letters 17 to 68, phonetic letters
        // 69 to 176, which makes 177 entries.
        for (auto part : {punctuation, letters, ipaLetters}) {
            for (auto& character : platform::text::graphemes(part)) all.push_back(std::move(character));
        }
        return all;
    }();
    return table;
}

const std::unordered_map<std::string, std::int32_t>& dictionary() {
    static const std::unordered_map<std::string, std::int32_t> map = [] {
        std::unordered_map<std::string, std::int32_t> ids;
        const auto& table = symbols();
        for (std::size_t i = 0; i < table.size(); ++i) ids[table[i]] = static_cast<std::int32_t>(i);
        return ids;
    }();
    return map;
}

std::size_t vocabularySize() { return symbols().size(); }

// With `prependPad`, "ab" gives 0, 43, 44. Unknown characters add nothing, so the result can be
// shorter than the text.
std::vector<std::int32_t> encode(std::string_view text, bool prependPad) {
    const auto& ids = dictionary();
    const auto characters = platform::text::graphemes(text);
    std::vector<std::int32_t> out;
    out.reserve(characters.size() + (prependPad ? 1 : 0));
    if (prependPad) out.push_back(0);
    for (const auto& character : characters) {
        auto found = ids.find(character);
        // A decomposed character finds its precomposed entry; the table itself is in composed form.
        if (found == ids.end() && !platform::text::isASCII(character)) found = ids.find(platform::text::nfc(character));
        if (found != ids.end()) out.push_back(found->second);
    }
    return out;
}

}  // namespace DuzudAdeve::StyleTTS2TextCleaner
