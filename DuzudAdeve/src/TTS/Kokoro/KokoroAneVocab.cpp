/*
 * Turns a JSON symbol table into a map and uses it to turn phoneme text into model ids. load()
 * filters the members, and encode() then looks up one Unicode scalar at a time between two
 * boundary ids. The map is filled at construction and only read afterwards.
 */
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneVocab.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "DuzudAdeve/TTS/Kokoro/KokoroAneConstants.h"
#include "DuzudAdeve/TTS/KokoroAneError.h"
#include "platform/foundation/Characters.h"
#include "platform/foundation/JsonLibrary.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

namespace {

// Opened in binary mode so that no line-ending translation alters the bytes before they are
// parsed.
std::string readWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::filesystem::filesystem_error("cannot read the file", file, std::make_error_code(std::errc::io_error));
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

KokoroAneVocab KokoroAneVocab::load(const std::filesystem::path& file) {
    // Tested first so that an absent file gets its own error kind, apart from one that exists but
    // cannot be opened.
    if (!std::filesystem::exists(file)) throw KokoroAneError::vocabMissing(file);
    const auto json = nlohmann::json::parse(readWhole(file));
    if (!json.is_object()) throw KokoroAneError::vocabParseFailed(file, "expected top-level JSON object");
    std::unordered_map<std::string, std::int32_t> map;
    map.reserve(json.size());
    for (const auto& [name, value] : json.items()) {
        if (name.empty() || platform::text::graphemeCount(name) != 1 || !value.is_number()) continue;
        const double number = value.get<double>();
        // Accepts a whole number written as a float, such as 12.0, and skips 12.5.
        if (!std::isfinite(number) || number != std::trunc(number)) continue;
        // A value that does not fit the ids' 32 bits is as unusable as a fractional one.
        if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max()) {
            continue;
        }
        map[name] = static_cast<std::int32_t>(value.is_number_integer() ? value.get<std::int64_t>() : number);
    }
    return KokoroAneVocab(std::move(map));
}

std::size_t KokoroAneVocab::phonemeLength(std::string_view phonemes) {
    return platform::text::scalars(phonemes).size();
}

std::vector<std::int32_t> KokoroAneVocab::encode(std::string_view phonemes) const {
    const auto scalars = platform::text::scalars(phonemes);
    // The limit applies to the scalars given, before unknown ones are dropped, so a long text is
    // refused even if few of its symbols are in the map.
    if (scalars.size() > static_cast<std::size_t>(KokoroAneConstants::maxPhonemeLength)) {
        throw KokoroAneError::phonemeSequenceTooLong(static_cast<long long>(scalars.size()));
    }
    std::vector<std::int32_t> ids;
    ids.reserve(scalars.size() + 2);
    ids.push_back(KokoroAneConstants::bosTokenId);
    for (char32_t scalar : scalars) {
        const auto found = map_.find(platform::text::utf8(scalar));
        // A scalar without an entry is dropped silently. Three scalars with one unknown give four
        // ids: the opening boundary, two symbols and the closing boundary.
        if (found != map_.end()) ids.push_back(found->second);
    }
    ids.push_back(KokoroAneConstants::eosTokenId);
    return ids;
}

}  // namespace DuzudAdeve
