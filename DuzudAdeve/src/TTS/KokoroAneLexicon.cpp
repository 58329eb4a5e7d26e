/*
 * Reads a pronunciation cache from JSON and answers word lookups from it. load() fills a
 * case-sensitive table, a lowercase table and a set of h-aspire words, checking the type of every
 * value it takes. lookup() consults the two tables, exact spelling first, and leaves the word set
 * alone.
 */
#include "DuzudAdeve/TTS/KokoroAneLexicon.h"
#include "DuzudAdeve/TTS/KokoroAneError.h"
#include "DuzudAdeve/src/Shared/FileBytes.h"

#include <stdexcept>

#include "platform/foundation/JsonLibrary.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

namespace {
// Joins each word's token strings with nothing between them, so ["b", "o"] becomes "bo". An empty
// array is accepted and gives an empty pronunciation. One wrong type rejects the whole table, with
// the word and member named in the message.
std::unordered_map<std::string, std::string> pronunciations(const nlohmann::json& object, const char* member) {
    if (!object.is_object()) throw std::runtime_error(std::string("\"") + member + "\" is not an object");
    std::unordered_map<std::string, std::string> result;
    for (const auto& [word, tokens] : object.items()) {
        if (!tokens.is_array()) throw std::runtime_error("\"" + word + "\" in \"" + member + "\" is not an array");
        std::string phonemes;
        for (const auto& token : tokens) {
            if (!token.is_string()) throw std::runtime_error("\"" + word + "\" in \"" + member + "\" holds a non-string");
            phonemes += token.get_ref<const std::string&>();
        }
        result.emplace(word, std::move(phonemes));
    }
    return result;
}
}  // namespace

KokoroAneLexicon::KokoroAneLexicon(std::unordered_map<std::string, std::string> lower,
                                   std::unordered_map<std::string, std::string> caseSensitive,
                                   std::unordered_set<std::string> hAspireWords)
    : lower_(std::move(lower)), caseSensitive_(std::move(caseSensitive)), hAspireWords_(std::move(hAspireWords)) {}

const KokoroAneLexicon& KokoroAneLexicon::empty() {
    // Built once on first use, which C++ makes thread-safe, and alive until the program ends, so
    // callers may keep the reference.
    static const KokoroAneLexicon lexicon;
    return lexicon;
}

KokoroAneLexicon KokoroAneLexicon::load(const std::filesystem::path& file) {
    // The try spans reading, parsing and checking, so each std::exception from them leaves as
    // inputProcessingFailed with the file's name but not its directory.
    try {
        const auto document = nlohmann::json::parse(readFileBytes(file));
        if (!document.is_object()) throw std::runtime_error("the file is not a JSON object");
        const auto lower = document.find("lower");
        // "lower" is the one required member; the other two may be absent or null and then stay
        // empty.
        if (lower == document.end()) throw std::runtime_error("\"lower\" is missing");
        KokoroAneLexicon lexicon;
        lexicon.lower_ = pronunciations(*lower, "lower");
        if (const auto it = document.find("caseSensitive"); it != document.end() && !it->is_null()) {
            lexicon.caseSensitive_ = pronunciations(*it, "caseSensitive");
        }
        if (const auto it = document.find("hAspire"); it != document.end() && !it->is_null()) {
            if (!it->is_array()) throw std::runtime_error("\"hAspire\" is not an array");
            for (const auto& word : *it) {
                if (!word.is_string()) throw std::runtime_error("\"hAspire\" holds a non-string");
                lexicon.hAspireWords_.insert(word.get<std::string>());
            }
        }
        return lexicon;
    } catch (const std::exception& error) {
        throw KokoroAneError::inputProcessingFailed("Failed to load lexicon cache " + file.filename().string() + ": " +
                                                    error.what());
    }
}

// The exact spelling wins, so a capitalized name can differ from the common word spelled the same.
// Only the query is lowercased: a key in "lower" that contains capitals is never matched, because
// load() stores keys as they stand.
std::optional<std::string> KokoroAneLexicon::lookup(std::string_view word) const {
    const std::string key(word);
    if (const auto it = caseSensitive_.find(key); it != caseSensitive_.end()) return it->second;
    if (const auto it = lower_.find(platform::text::lowercased(word)); it != lower_.end()) return it->second;
    return std::nullopt;
}

}  // namespace DuzudAdeve
