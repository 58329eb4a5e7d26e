#pragma once
// The LuxTTS phonemizer's model (the lexicon's rows, phrases, homographs, hint sets and letter names) and
// its steps: tokens, clauses, the clause phonemizer and the word-level fallbacks. Private to the family.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "DuzudAdeve/TTS/LuxTTS/LuxTtsG2p.h"

namespace DuzudAdeve {

struct LuxTtsG2pModel {
    struct Row {
        std::string mid;
        std::optional<std::string> final, unstr, vowel, pause, start, rvar;
    };
    struct PhraseEntry {
        std::optional<std::string> mid, midcap, final, vowel, start, startcap, rvar;
        bool atEndOnly = false;
    };
    struct RawToken {
        std::string text;
        std::size_t start = 0, end = 0;  // in scalars, end exclusive
    };
    enum class ItemKind { word, hyph, literal };
    struct Item {
        ItemKind kind = ItemKind::word;
        std::string text;                // a word, or a literal's phones
        std::vector<std::string> parts;  // a compound's words
    };

    std::unordered_map<std::string, Row> entries;
    std::unordered_map<std::string, PhraseEntry> phrases;
    std::size_t maxPhraseLength = 1;
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> homographs;
    std::unordered_set<std::string> verbf, verbsf, nounf, pastf, verbextend, pauseWords, allcapsWords;
    std::unordered_map<std::string, std::string> letters;

    // Loading: the inflated lexicon's text (rows split at line feeds and tabs) and the auxiliary JSON.
    // Throws LuxTtsError::tokenizerFailed for malformed auxiliary content; JSON errors pass unchanged.
    static std::shared_ptr<const LuxTtsG2pModel> fromText(std::string_view lexiconText, std::string_view auxJson);
    // The raw-DEFLATE lexicon: "cannot decompress lexicon: ..." or "lexicon is not UTF-8" on failure.
    static std::shared_ptr<const LuxTtsG2pModel> fromDeflated(std::string_view lexicon, std::string_view auxJson);

    // Tokens, clauses and output.
    std::string phonemizeNormalized(const std::string& text) const;
    static std::vector<RawToken> rawTokens(std::string_view text);
    std::vector<std::string> phonemizeClause(const std::vector<Item>& items, bool clauseInitial,
                                             const std::vector<bool>& breakBefore) const;

    // Words.
    const Row* lookup(std::string_view word) const;
    std::string oovPron(std::string_view word) const;
    static std::string suffixS(const std::string& pron);
    std::string spellLetters(std::string_view word) const;
    static std::string letterNameWithStress(const std::string& name, std::string_view mark);
    static std::vector<std::string> camelParts(std::string_view word);
    std::optional<std::string> flagWord(std::string_view token) const;
    static std::optional<char32_t> firstPhone(std::string_view pron);
};

struct LuxTtsG2pInternals {
    static const LuxTtsG2pModel& model(const LuxTtsG2p& g2p) { return *g2p.model_; }
};

}  // namespace DuzudAdeve
