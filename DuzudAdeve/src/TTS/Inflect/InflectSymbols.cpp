/*
 * Maps phoneme text to the integer ids the encoder reads. The scalar table is built once and its
 * positions are the ids; the lookup map and the string list both derive from it, so the three
 * cannot drift apart. A caller runs sequence first and intersperse on its result.
 */
#include "DuzudAdeve/src/TTS/Inflect/InflectSymbols.h"

#include <unordered_map>

#include "DuzudAdeve/src/TTS/StyleTTS2TextCleaner.h"
#include "platform/foundation/Characters.h"

namespace DuzudAdeve::InflectSymbols {

namespace {

// The same punctuation, letters and phonetic letters as the reference-voice engine's table, behind "_",
// taken scalar by scalar.
const std::vector<char32_t>& scalarTable() {
    static const std::vector<char32_t> table = [] {
        // "_" comes first and so has id 0, the value intersperse uses as blank. Reordering the
        // parts would shift the ids that the model expects.
        std::vector<char32_t> all{U'_'};
        for (auto part : {StyleTTS2TextCleaner::punctuation, StyleTTS2TextCleaner::letters,
                          StyleTTS2TextCleaner::ipaLetters}) {
            for (char32_t scalar : platform::text::scalars(part)) all.push_back(scalar);
        }
        return all;
    }();
    return table;
}

const std::unordered_map<char32_t, std::int32_t>& scalarToID() {
    static const std::unordered_map<char32_t, std::int32_t> map = [] {
        std::unordered_map<char32_t, std::int32_t> ids;
        const auto& table = scalarTable();
        // Assignment lets a later duplicate win: the apostrophe at 174 and 176 maps to 176.
        for (std::size_t i = 0; i < table.size(); ++i) ids[table[i]] = static_cast<std::int32_t>(i);
        return ids;
    }();
    return map;
}

}  // namespace

const std::vector<std::string>& symbols() {
    static const std::vector<std::string> strings = [] {
        std::vector<std::string> all;
        for (char32_t scalar : scalarTable()) all.push_back(platform::text::utf8(scalar));
        return all;
    }();
    return strings;
}

std::vector<std::int32_t> sequence(std::string_view text) {
    const auto scalars = platform::text::scalars(text);
    const auto& ids = scalarToID();
    std::vector<std::int32_t> out;
    out.reserve(scalars.size());
    for (char32_t scalar : scalars) {
        if (auto found = ids.find(scalar); found != ids.end()) out.push_back(found->second);
    }
    return out;
}

std::vector<std::int32_t> intersperse(const std::vector<std::int32_t>& ids) {
    // Starts as all blanks, then fills the odd places: [5, 9] becomes [0, 5, 0, 9, 0].
    std::vector<std::int32_t> out(2 * ids.size() + 1, 0);
    for (std::size_t i = 0; i < ids.size(); ++i) out[2 * i + 1] = ids[i];
    return out;
}

}  // namespace DuzudAdeve::InflectSymbols
