// The LuxTTS phonemizer's text side: tokens, words and compounds, clauses, and the clause phonemizer that
// picks phrases, homograph readings and each word's context variant from right to left.
#include "DuzudAdeve/TTS/LuxTTS/LuxTtsG2p.h"

#include <fstream>
#include <sstream>

#include "DuzudAdeve/TTS/LuxTTS/LuxTtsError.h"
#include "DuzudAdeve/src/TTS/LuxTTS/LuxTtsEnglishNormalizer.h"
#include "DuzudAdeve/src/TTS/LuxTTS/LuxTtsG2pModel.h"
#include "embedded/LuxTtsResources.h"
#include "platform/foundation/Characters.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

namespace {

namespace text = platform::text;
using LuxModel = LuxTtsG2pModel;

const std::u32string luxClauseVowels = U"aeiou\u00e6\u0251\u0250\u0254\u0259\u025b\u025c\u026a\u028a\u028c\u0289\u0252\u025a\u1d7b";

bool luxIsSpaceScalar(char32_t s) { return text::isWhiteSpace(s) || (s >= 0x0A && s <= 0x0D) || s == 0x85; }
bool luxIsAsciiLetter(char32_t s) { return (s >= U'a' && s <= U'z') || (s >= U'A' && s <= U'Z'); }
bool luxIsDigitScalar(char32_t s) { return text::decimalDigitValue(s).has_value(); }
bool luxStartsWithLetter(std::string_view token) {
    const auto first = text::firstScalar(token);
    return !token.empty() && text::isAlphabetic(first);
}
// Digit runs count as words too, so a number that reaches this stage is looked up instead of being
// dropped as punctuation.
bool luxIsWordLike(std::string_view token) {
    return !token.empty() && (luxStartsWithLetter(token) || luxIsDigitScalar(text::firstScalar(token)));
}

// The package's own resources, found by name and extension.
std::optional<std::string_view> luxBundledResource(std::string_view name, std::string_view extension) {
    // The inner ".tsv" belongs to the name; the extension is just the final "zz".
    if (name == "luxtts_en_us_lexicon.tsv" && extension == "zz") {
        return embedded::LuxTtsResources::luxtts_en_us_lexicon_tsv_zz();
    }
    if (name == "luxtts_en_us_g2p_aux" && extension == "json") {
        return embedded::LuxTtsResources::luxtts_en_us_g2p_aux_json();
    }
    return std::nullopt;
}

std::string luxReadWhole(const std::filesystem::path& file) {
    // Binary mode matters because the lexicon is compressed data, which newline translation would
    // damage.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::filesystem::filesystem_error("cannot open", file, std::make_error_code(std::errc::no_such_file_or_directory));
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool luxIsVowelPhone(std::optional<char32_t> phone) {
    return phone && luxClauseVowels.find(*phone) != std::u32string::npos;
}

// What a unit knows about its surroundings while the clause is worked from right to left. atEnd
// and atStart are set afresh for each unit; the next two describe its right-hand neighbour;
// stressedAfter, once set, holds for the rest of the clause.
struct LuxClauseContext {
    bool atEnd = false, atStart = false;
    std::optional<char32_t> nextFirstPhone;
    bool nextIsBreak = false, stressedAfter = false;
};

std::string luxRowVariant(const LuxModel::Row& row, const LuxClauseContext& c, bool startAllowed) {
    if (c.atEnd) return row.final.value_or(row.mid);
    const bool nextVowel = luxIsVowelPhone(c.nextFirstPhone);
    if (!row.unstr || c.stressedAfter || c.nextIsBreak) {
        if (c.nextIsBreak) return row.pause.value_or(row.mid);
        if (c.nextFirstPhone == U'\u0279' && row.rvar) return *row.rvar;
        if (nextVowel && row.vowel) return *row.vowel;
        if (startAllowed && c.atStart && row.start) return *row.start;
        return row.mid;
    }
    const auto& unstr = *row.unstr;
    if (row.vowel && nextVowel && !row.mid.empty()) {
        const auto mid = text::scalars(row.mid);
        const auto unstressed = text::scalars(unstr);
        const char32_t last = mid.back();
        const bool unstrEndsWithLast = !unstressed.empty() && unstressed.back() == last;
        const auto midText = row.mid;
        // Sizes are in bytes, and a phone may take several, so the length of the last scalar's
        // UTF-8 form is cut, not one character.
        const auto withoutLast = midText.substr(0, midText.size() - text::utf8(last).size());
        if (*row.vowel == midText + "\u0279" && unstrEndsWithLast) return unstr + "\u0279";
        if (*row.vowel == withoutLast + "\u027e" && unstrEndsWithLast) {
            return unstr.substr(0, unstr.size() - text::utf8(last).size()) + "\u027e";
        }
    }
    return unstr;
}

// Decides whether a word is spelled letter by letter. One-letter words such as "I" and words with
// an apostrophe do not qualify, and the model's exception list keeps chosen words as ordinary
// ones.
bool luxIsAllCapitalWord(const LuxModel& model, const std::string& word) {
    const auto scalars = text::scalars(word);
    if (scalars.size() < 2 || text::uppercased(word) != word) return false;
    for (char32_t s : scalars) {
        if (!text::isAlphabetic(s)) return false;
    }
    return !model.allcapsWords.contains(text::lowercased(word));
}

}  // namespace

// Splits into ASCII letter runs with inner or trailing apostrophes, digit runs, and single scalars
// for the rest. Positions count scalars, not bytes: "it's 42%" gives "it's" 0-4, "42" 5-7 and "%"
// 7-8. Equal end and start positions are how later code knows that two tokens touch.
std::vector<LuxModel::RawToken> LuxTtsG2pModel::rawTokens(std::string_view input) {
    const auto scalars = text::scalars(input);
    std::vector<RawToken> tokens;
    std::size_t i = 0;
    while (i < scalars.size()) {
        const char32_t s = scalars[i];
        if (luxIsSpaceScalar(s)) {
            ++i;
            continue;
        }
        auto j = i + 1;
        if (luxIsAsciiLetter(s)) {
            while (j < scalars.size() && (luxIsAsciiLetter(scalars[j]) || scalars[j] == U'\'')) ++j;
        } else if (luxIsDigitScalar(s)) {
            while (j < scalars.size() && luxIsDigitScalar(scalars[j])) ++j;
        }
        std::string token;
        for (auto k = i; k < j; ++k) token += text::utf8(scalars[k]);
        tokens.push_back({std::move(token), i, j});
        i = j;
    }
    return tokens;
}

// Works in three stages: tokens become units (word, compound or mark), units are gathered into
// clauses that phonemizeClause turns into phones, and the pieces are joined and trimmed. Marks
// decide where a clause ends and which of them survive in the output.
std::string LuxTtsG2pModel::phonemizeNormalized(const std::string& input) const {
    const auto tokens = rawTokens(input);
    struct Unit {
        std::optional<Item> item;
        std::string punct;
        std::size_t start = 0, end = 0;
    };
    std::vector<Unit> units;
    for (std::size_t i = 0; i < tokens.size();) {
        const auto& token = tokens[i];
        // A hyphen joins only when letters touch it on both sides: "well-known" is one compound,
        // while "well - known" stays two words. Longer chains such as "up-to-date" are collected
        // by the loop below.
        if (luxStartsWithLetter(token.text) && i + 2 < tokens.size() && tokens[i + 1].text == "-" &&
            tokens[i + 1].start == token.end && tokens[i + 2].start == tokens[i + 1].end &&
            luxStartsWithLetter(tokens[i + 2].text)) {
            Item compound{ItemKind::hyph, {}, {token.text, tokens[i + 2].text}};
            auto last = i + 2;
            while (last + 2 < tokens.size() && tokens[last + 1].text == "-" && tokens[last + 1].start == tokens[last].end &&
                   tokens[last + 2].start == tokens[last + 1].end && luxStartsWithLetter(tokens[last + 2].text)) {
                compound.parts.push_back(tokens[last + 2].text);
                last += 2;
            }
            units.push_back({std::move(compound), {}, token.start, tokens[last].end});
            i = last + 1;
        } else if (luxIsWordLike(token.text)) {
            units.push_back({Item{ItemKind::word, token.text, {}}, {}, token.start, token.end});
            ++i;
        } else {
            units.push_back({std::nullopt, token.text, token.start, token.end});
            ++i;
        }
    }

    std::vector<Item> items;
    // Runs parallel to items, so every push to one needs a push to the other.
    std::vector<bool> breakBefore;
    bool pendingBreak = false;
    std::vector<std::string> pieces;
    // Closes the current clause and writes its phones as one piece. With no items it writes
    // nothing, so repeated marks are harmless here.
    const auto flush = [&] {
        if (!items.empty()) {
            std::string joined;
            for (const auto& piece : phonemizeClause(items, true, breakBefore)) {
                if (!piece.empty()) joined += (joined.empty() ? "" : " ") + piece;
            }
            if (!joined.empty()) pieces.push_back(std::move(joined));
        }
        items.clear();
        breakBefore.clear();
    };
    for (std::size_t u = 0; u < units.size(); ++u) {
        const auto& unit = units[u];
        if (unit.item) {
            items.push_back(*unit.item);
            breakBefore.push_back(pendingBreak);
            pendingBreak = false;
            continue;
        }
        auto p = unit.punct;
        // Long dashes are treated as semicolons from here on, so they end the clause and appear as
        // ";".
        if (p == "\u2014" || p == "\u2013") p = ";";
        // True when the mark touches the units on both sides, with no space between, as in "a.b".
        const bool attached = u > 0 && units[u - 1].end == unit.start && u + 1 < units.size() &&
                              units[u + 1].start == unit.end;
        const bool clauseMark = p == "," || p == "." || p == "!" || p == "?" || p == ";" || p == ":" || p == "\u2026";
        if (clauseMark) {
            if (attached && (p == "." || p == "!")) {
                // The mark is spoken as a word of the same clause. The literal already holds
                // phones, so phonemizeClause passes it through without a lookup.
                items.push_back({ItemKind::literal, p == "." ? "d\u02c8\u0251\u02d0t" : "\u02c8\u025bkskl\u0259m\u02cce\u026a\u0283\u0259n", {}});
                breakBefore.push_back(false);
                continue;
            }
            // A comma inside a run such as "a,b" is dropped and the clause goes on across it.
            if (attached && p == ",") continue;
            // A question mark inside a run ends the clause but is not written out.
            if (attached && p == "?") {
                flush();
                pendingBreak = false;
                continue;
            }
            flush();
            // An ellipsis splits the clause without leaving a mark. Commas, semicolons and colons
            // are followed by a space; the closing marks are not.
            if (p != "\u2026") {
                pieces.push_back(p);
                if (p == "," || p == ";" || p == ":") pieces.push_back(" ");
            }
            pendingBreak = false;
        } else if (p == "\"" || p == "'" || p == "(" || p == ")" || p == "[" || p == "]" || p == "\u00ab" ||
                   p == "\u00bb") {
            // Quotes and brackets are not written; they only mark a break before the next word,
            // and none is needed when the clause has no words yet. Any other symbol matches
            // neither branch and vanishes.
            if (!items.empty()) pendingBreak = true;
        }
    }
    // Text need not end in a mark, so the last clause is closed here.
    flush();
    std::string out;
    for (const auto& piece : pieces) out += piece;
    for (std::size_t at; (at = out.find("  ")) != std::string::npos;) out.replace(at, 2, " ");
    // Line feeds and carriage returns are deliberately not trimmed, unlike other white space.
    const auto isEdge = [](char32_t s) { return s == U'\t' || (text::isWhiteSpace(s) && s != U'\n' && s != U'\r'); };
    auto scalars = text::scalars(out);
    std::size_t first = 0, last = scalars.size();
    while (first < last && isEdge(scalars[first])) ++first;
    while (last > first && isEdge(scalars[last - 1])) --last;
    std::string trimmed;
    for (auto k = first; k < last; ++k) trimmed += text::utf8(scalars[k]);
    return trimmed;
}

// Returns one string per unit, not per item, since a phrase covers several items. Pass 1 fixes the
// units, pass 2 looks left to right for grammar hints and pauses, and pass 3 needs both to choose
// sounds from right to left. breakBefore may be shorter than items; missing entries mean no break.
std::vector<std::string> LuxTtsG2pModel::phonemizeClause(const std::vector<Item>& items, bool clauseInitial,
                                                         const std::vector<bool>& breakBefore) const {
    struct Unit {
        enum class Kind { phrase, word, hyph, literal } kind;
        // Points into the model's phrase table, so it is valid only while that table is unchanged,
        // which holds during this const call.
        const PhraseEntry* entry = nullptr;
        std::size_t start = 0, length = 1;
        std::optional<std::string> homographKey;
        bool pauseBefore = false;
    };
    const auto n = items.size();
    const auto broken = [&](std::size_t i) { return i < breakBefore.size() && breakBefore[i]; };

    // Pass 1: phrases, longest first, and single items.
    std::vector<Unit> units;
    for (std::size_t j = 0; j < n;) {
        const auto& item = items[j];
        if (item.kind != ItemKind::word) {
            units.push_back({item.kind == ItemKind::hyph ? Unit::Kind::hyph : Unit::Kind::literal, nullptr, j, 1, {}, false});
            ++j;
            continue;
        }
        const auto m = std::min(maxPhraseLength, n - j);
        const PhraseEntry* accepted = nullptr;
        std::size_t length = 0;
        // Tries the longest span first and stops at two words. An entry found but not fit for this
        // position does not end the search; shorter spans are still tried.
        for (auto L = m; L > 1 && !accepted; --L) {
            bool usable = true;
            std::string key;
            for (auto k = j; k < j + L && usable; ++k) {
                // A break may come before the phrase's first word but not inside it, and compounds
                // or literals cannot be part of one.
                usable = items[k].kind == ItemKind::word && (k == j || !broken(k));
                key += (k == j ? "" : " ") + text::lowercased(items[k].text);
            }
            if (!usable) continue;
            const auto found = phrases.find(key);
            if (found == phrases.end()) continue;
            const auto& entry = found->second;
            const bool isEnd = j + L == n;
            const bool isStart = clauseInitial && j == 0;
            // Entries with a general form fit at any position. The others need a form for this
            // very place: with five items, a two-word match at index 3 is at the end (3 + 2 == 5)
            // and is accepted if it has a final form.
            const bool anywhere = entry.mid || entry.midcap || entry.vowel || entry.rvar;
            if (anywhere || ((!entry.atEndOnly || isEnd) &&
                             ((isEnd && entry.final) || (isStart && (entry.start || entry.startcap))))) {
                accepted = &entry;
                length = L;
            }
        }
        if (accepted) {
            units.push_back({Unit::Kind::phrase, accepted, j, length, {}, false});
            j += length;
        } else {
            units.push_back({Unit::Kind::word, nullptr, j, 1, {}, false});
            ++j;
        }
    }

    // Pass 2: part-of-speech countdowns and pause marks.
    int verbCount = 0, verbsCount = 0, nounCount = 0, pastCount = 0;
    const auto runDown = [&] {
        for (int* count : {&verbCount, &verbsCount, &nounCount, &pastCount}) {
            if (*count > 0) --*count;
        }
    };
    std::size_t wordsSincePause = 0;
    for (auto& unit : units) {
        const auto s = unit.start;
        if (broken(s)) wordsSincePause = 0;
        if (unit.kind == Unit::Kind::word) {
            const auto& word = items[s].text;
            // The order settles overlaps: a verb flag leaves pastCount running, yet the verb
            // reading is tested first. The key is chosen before the word's own flags are applied,
            // so a flag word affects later words and not itself.
            if (verbCount > 0) unit.homographKey = "verb";
            else if (verbsCount > 0 && text::lowercased(word).ends_with("s")) unit.homographKey = "verb";
            else if (pastCount > 0) unit.homographKey = "past";
            else if (nounCount > 0) unit.homographKey = "noun";
            // A pause needs at least two items since the last one and may not fall before the
            // final item. The pausing word is not counted below, so after a pause at index 2 the
            // next can come at index 5 at the earliest.
            if (pauseWords.contains(text::lowercased(word)) && wordsSincePause >= 2 && s != n - 1) {
                unit.pauseBefore = true;
                wordsSincePause = 0;
            }
        }
        for (auto k = s; k < s + unit.length; ++k) {
            if (items[k].kind == ItemKind::word && (unit.kind == Unit::Kind::word || unit.kind == Unit::Kind::phrase)) {
                const auto fw = flagWord(items[k].text);
                if (!fw) {
                    runDown();
                } else {
                    if (pastf.contains(*fw)) {
                        verbCount = 0, nounCount = 0, pastCount = 3;
                    } else if (verbf.contains(*fw)) {
                        verbsCount = 0, verbCount = 2, nounCount = 0;
                    } else if (verbsf.contains(*fw)) {
                        verbCount = 0, nounCount = 0, pastCount = 0, verbsCount = 2;
                    } else if (nounf.contains(*fw)) {
                        verbCount = 0, verbsCount = 0, pastCount = 0, nounCount = 2;
                    }
                    // Words in verbextend do not use up a step, so an expectation reaches past
                    // them to the following word.
                    if (!verbextend.contains(*fw)) runDown();
                }
            }
            if (!unit.pauseBefore) ++wordsSincePause;
        }
    }

    // Pass 3: pronunciations from the last unit to the first.
    std::vector<std::string> results(units.size());
    // Lives outside the loop because each unit leaves its first phone, break and stress here for
    // the unit to its left.
    LuxClauseContext context;
    for (auto u = units.size(); u-- > 0;) {
        const auto& unit = units[u];
        const auto s = unit.start;
        context.atEnd = s + unit.length == n;
        context.atStart = clauseInitial && s == 0;
        std::string result;
        switch (unit.kind) {
            case Unit::Kind::word: {
                const auto& word = items[s].text;
                const auto lower = text::lowercased(word);
                // Without a key the iterator is set to end, which also guards the dereference of
                // homographKey in the test below.
                const auto homograph = unit.homographKey ? homographs.find(lower) : homographs.end();
                // Spelling comes before any lookup, so an all-capital word is spelled even when
                // the lexicon or the homograph table knows it.
                if (luxIsAllCapitalWord(*this, word)) {
                    result = spellLetters(word);
                } else if (homograph != homographs.end() && homograph->second.contains(*unit.homographKey)) {
                    result = homograph->second.at(*unit.homographKey);
                } else if (const auto* row = lookup(word)) {
                    result = luxRowVariant(*row, context, true);
                } else {
                    result = oovPron(word);
                }
                break;
            }
            case Unit::Kind::phrase: {
                const auto& e = *unit.entry;
                const auto first = text::firstScalar(items[s].text);
                const bool capFirst = text::isUppercase(first) && text::isAlphabetic(first);
                std::optional<std::string> chosen;
                // The start form wins even when the phrase fills the whole clause and has a final
                // form too. A missing start form leaves the choice empty, and the tests below
                // continue.
                if (context.atStart) chosen = capFirst && e.startcap ? e.startcap : e.start;
                if (!chosen && context.atEnd && e.final) chosen = e.final;
                if (!chosen && context.nextFirstPhone && !context.atEnd && !context.nextIsBreak) {
                    if (context.nextFirstPhone == U'\u0279' && e.rvar) chosen = e.rvar;
                    else if (luxIsVowelPhone(context.nextFirstPhone) && e.vowel) chosen = e.vowel;
                }
                if (!chosen && !context.atEnd) chosen = capFirst && e.midcap ? e.midcap : e.mid;
                if (chosen) {
                    result = *chosen;
                } else {
                    // Reached when no stored form fits the place, for example at the clause end
                    // without a final form. The phrase is then read word by word, and only its
                    // last word may take a final form.
                    for (auto k = s; k < s + unit.length; ++k) {
                        const auto* row = lookup(items[k].text);
                        const auto piece = !row ? oovPron(items[k].text)
                                           : (context.atEnd && k + 1 == s + unit.length) ? row->final.value_or(row->mid)
                                                                                          : row->mid;
                        result += (k == s ? "" : " ") + piece;
                    }
                }
                break;
            }
            case Unit::Kind::hyph: {
                const auto& parts = items[s].parts;
                std::string whole;
                for (const auto& part : parts) whole += (whole.empty() ? "" : "-") + part;
                // The compound as a whole has priority, so a lexicon entry for the hyphenated
                // spelling overrides the reading by parts.
                if (const auto* row = lookup(whole)) {
                    result = luxRowVariant(*row, context, true);
                    break;
                }
                for (std::size_t k = 0; k < parts.size(); ++k) {
                    const auto& part = parts[k];
                    // Inner parts take their mid form because only the last part meets the next
                    // word. The parts are joined without a space, and the last one may not use a
                    // start form, as it does not begin the compound.
                    if (k + 1 < parts.size()) {
                        const auto* row = lookup(part);
                        result += row ? row->mid : oovPron(part);
                    } else if (luxIsAllCapitalWord(*this, part)) {
                        result += spellLetters(part);
                    } else if (const auto* row = lookup(part)) {
                        result += luxRowVariant(*row, context, false);
                    } else {
                        result += oovPron(part);
                    }
                }
                break;
            }
            case Unit::Kind::literal:
                result = items[s].text;
                break;
        }
        results[u] = result;
        // Updated after the result is chosen, so a unit is not influenced by its own sound or
        // stress. pauseBefore and a break before this unit are what the left neighbour sees as a
        // break after itself.
        context.nextFirstPhone = firstPhone(result);
        context.nextIsBreak = unit.pauseBefore || broken(s);
        if (result.find("\u02c8") != std::string::npos) context.stressedAfter = true;
    }
    return results;
}

LuxTtsG2p::LuxTtsG2p() {
    const auto lexicon = luxBundledResource("luxtts_en_us_lexicon.tsv", "zz");
    const auto aux = luxBundledResource("luxtts_en_us_g2p_aux", "json");
    // Both resources are checked before either is unpacked, so a missing one is reported as a
    // tokenizer failure and no model is created.
    if (!lexicon || !aux) throw LuxTtsError::tokenizerFailed("bundled G2P resources missing");
    model_ = LuxTtsG2pModel::fromDeflated(*lexicon, *aux);
}

// Takes the same two inputs from disk, the lexicon still compressed. A file that cannot be opened
// surfaces as a filesystem_error, not as a LuxTtsError.
LuxTtsG2p::LuxTtsG2p(const std::filesystem::path& lexicon, const std::filesystem::path& aux) {
    const auto deflated = luxReadWhole(lexicon);
    const auto auxText = luxReadWhole(aux);
    model_ = LuxTtsG2pModel::fromDeflated(deflated, auxText);
}

std::string LuxTtsG2p::phonemize(const std::string& input) const {
    return model_->phonemizeNormalized(LuxTtsEnglishNormalizer::normalize(input));
}

// Skips the normaliser, so the caller must already have spelled out numbers and abbreviations;
// digits left in the input are handled as words.
std::string LuxTtsG2p::phonemizeNormalized(const std::string& input) const { return model_->phonemizeNormalized(input); }

}  // namespace DuzudAdeve
