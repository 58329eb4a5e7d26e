// The LuxTTS phonemizer's resources and its word-level steps: the lexicon and auxiliary tables, lookup,
// unlisted words, spelling, mixed-case parts and the key form of the hint sets.
#include <zlib.h>

#include <nlohmann/json.hpp>

#include "DuzudAdeve/TTS/LuxTTS/LuxTtsError.h"
#include "DuzudAdeve/src/TTS/LuxTTS/LuxTtsG2pModel.h"
#include "platform/foundation/Characters.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

namespace {

using json = nlohmann::json;
namespace text = platform::text;

// letterNameWithStress() puts its mark in front of the first of these in a letter's name.
const std::u32string luxVowelScalars = U"aeiou\u00e6\u0251\u0250\u0254\u0259\u025b\u025c\u026a\u028a\u028c\u0289\u0252\u025a\u1d7b";
constexpr std::string_view luxPrimaryStress = "\u02c8";
constexpr std::string_view luxSecondaryStress = "\u02cc";

bool luxIsStressMark(char32_t scalar) { return scalar == U'\u02c8' || scalar == U'\u02cc'; }

// The typographic apostrophe takes three bytes in UTF-8, hence the replaced length. The search
// resumes at the new plain apostrophe, which cannot match again, so the loop ends.
std::string luxWithPlainApostrophes(std::string_view word) {
    std::string out(word);
    for (std::size_t at = 0; (at = out.find("\u2019", at)) != std::string::npos;) out.replace(at, 3, "'");
    return out;
}

std::string luxJoinScalars(const std::vector<char32_t>& scalars, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) out += text::utf8(scalars[i]);
    return out;
}

// An absent member and one of another type look the same to the caller: a phrase form given as a
// number is dropped without an error, while a homograph reading of the wrong type makes fromText()
// throw.
std::optional<std::string> luxStringMember(const json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

[[noreturn]] void luxMalformedAux() { throw LuxTtsError::tokenizerFailed("malformed G2P aux JSON"); }

}  // namespace

std::shared_ptr<const LuxTtsG2pModel> LuxTtsG2pModel::fromText(std::string_view lexiconText, std::string_view auxJson) {
    auto model = std::make_shared<LuxTtsG2pModel>();
    model->entries.reserve(140000);
    std::size_t start = 0;
    while (start < lexiconText.size()) {
        // A carriage return before a line feed makes one character with it: no line ends there.
        auto end = lexiconText.find('\n', start);
        // For "a\tb\r\nc\td\n" the first line feed is passed over, so the text is one row whose
        // second field is "b\r\nc". The test end > start keeps the look back from reaching a
        // character of the previous line.
        while (end != std::string_view::npos && end > start && lexiconText[end - 1] == '\r') {
            end = lexiconText.find('\n', end + 1);
        }
        // A last line without a line feed runs to the end of the text; start then lies past the
        // size and the loop stops.
        if (end == std::string_view::npos) end = lexiconText.size();
        const auto line = lexiconText.substr(start, end - start);
        start = end + 1;
        std::vector<std::string_view> fields;
        // Empty fields are kept, because the position of a field decides which column it fills.
        for (std::size_t from = 0;;) {
            const auto tab = line.find('\t', from);
            fields.push_back(line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from));
            if (tab == std::string_view::npos) break;
            from = tab + 1;
        }
        if (line.empty() || fields.size() < 2) continue;
        Row row{std::string(fields[1]), {}, {}, {}, {}, {}, {}};
        std::optional<std::string>* columns[] = {&row.final, &row.unstr, &row.vowel, &row.pause, &row.start, &row.rvar};
        // The row "w\tA\t\tB" gets mid A, no final and unstr B. An empty or missing column stays
        // unset rather than becoming an empty pronunciation, and fields after the eighth are
        // ignored.
        for (std::size_t i = 0; i < 6 && i + 2 < fields.size(); ++i) {
            if (!fields[i + 2].empty()) *columns[i] = std::string(fields[i + 2]);
        }
        // When a word is listed twice, the later row replaces the earlier one.
        model->entries.insert_or_assign(std::string(fields[0]), std::move(row));
    }

    const auto aux = json::parse(auxJson);
    if (!aux.is_object()) luxMalformedAux();
    for (const char* member : {"phrases", "homographs", "flag_sets", "letters"}) {
        if (!aux.contains(member) || !aux.at(member).is_object()) luxMalformedAux();
    }
    for (const auto& [key, value] : aux.at("phrases").items()) {
        if (!value.is_object()) luxMalformedAux();
        // The values are matched by position, so their order has to follow the declaration of
        // PhraseEntry; the first seven share one type, and a swap would compile.
        PhraseEntry entry{luxStringMember(value, "mid"),   luxStringMember(value, "midcap"),
                          luxStringMember(value, "final"), luxStringMember(value, "vowel"),
                          luxStringMember(value, "start"), luxStringMember(value, "startcap"),
                          luxStringMember(value, "r"),     false};
        if (const auto flags = value.find("flags"); flags != value.end() && flags->is_array()) {
            for (const auto& flag : *flags) entry.atEndOnly = entry.atEndOnly || (flag.is_string() && flag == "$atend");
        }
        // Counts the words of the key, ignoring the empty pieces between doubled spaces: "a  b"
        // counts as 2. The largest count is kept in maxPhraseLength, which starts at 1.
        std::size_t pieces = 0;
        for (std::size_t from = 0; from <= key.size();) {
            auto space = key.find(' ', from);
            if (space == std::string::npos) space = key.size();
            if (space > from) ++pieces;
            from = space + 1;
        }
        model->maxPhraseLength = std::max(model->maxPhraseLength, pieces);
        model->phrases.emplace(key, std::move(entry));
    }
    for (const auto& [word, readings] : aux.at("homographs").items()) {
        if (!readings.is_object()) luxMalformedAux();
        auto& tags = model->homographs[word];
        for (const auto& [tag, pron] : readings.items()) {
            if (!pron.is_string()) luxMalformedAux();
            tags.emplace(tag, pron.get<std::string>());
        }
    }
    // Sets are collected by name first, so a set that the JSON leaves out is read below as an
    // empty one and is not an error.
    std::unordered_map<std::string, std::unordered_set<std::string>> sets;
    for (const auto& [name, words] : aux.at("flag_sets").items()) {
        if (!words.is_array()) luxMalformedAux();
        for (const auto& word : words) {
            if (!word.is_string()) luxMalformedAux();
            sets[name].insert(word.get<std::string>());
        }
    }
    for (const auto& [letter, pron] : aux.at("letters").items()) {
        if (!pron.is_string()) luxMalformedAux();
        model->letters.emplace(letter, pron.get<std::string>());
    }
    model->verbf = sets["verbf"];
    model->verbsf = sets["verbsf"];
    model->nounf = sets["nounf"];
    model->pastf = sets["pastf"];
    model->verbextend = sets["verbextend"];
    model->pauseWords = sets["pause"];
    model->pauseWords.insert(sets["brk"].begin(), sets["brk"].end());
    // Looking up "abbrev" may add that key while the "allcaps" set is being walked. This holds
    // because a rehash of an unordered_map does not move its elements, so the reference to the
    // walked set stays valid.
    for (const auto& word : sets["allcaps"]) {
        if (!sets["abbrev"].contains(word)) model->allcapsWords.insert(word);
    }
    return model;
}

std::shared_ptr<const LuxTtsG2pModel> LuxTtsG2pModel::fromDeflated(std::string_view lexicon, std::string_view auxJson) {
    z_stream stream{};
    // Negative window bits select raw DEFLATE, without a zlib header or checksum; 15 is the
    // largest window.
    if (inflateInit2(&stream, -15) != Z_OK) throw LuxTtsError::tokenizerFailed("cannot decompress lexicon: no memory");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(lexicon.data()));
    stream.avail_in = static_cast<uInt>(lexicon.size());
    std::string inflated;
    char buffer[1 << 16];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        // What is left of avail_out tells how much of the buffer this round filled; the last round
        // is usually a partial one.
        inflated.append(buffer, sizeof buffer - stream.avail_out);
        if (status == Z_BUF_ERROR && stream.avail_in == 0) break;
    }
    // Input that is cut short ends in Z_BUF_ERROR with no message from zlib, hence the fallback
    // text.
    const std::string message = stream.msg ? stream.msg : "the stream ends early";
    inflateEnd(&stream);
    if (status != Z_STREAM_END) throw LuxTtsError::tokenizerFailed("cannot decompress lexicon: " + message);
    if (!text::isValidUTF8(inflated)) throw LuxTtsError::tokenizerFailed("lexicon is not UTF-8");
    return fromText(inflated, auxJson);
}

// The spelling as written wins over the lower-case one: with both "Polish" and "polish" listed,
// "Polish" finds its own row, and "POLISH" falls back to "polish". The returned pointer points
// into entries and is valid only as long as the model.
const LuxTtsG2pModel::Row* LuxTtsG2pModel::lookup(std::string_view word) const {
    const auto plain = luxWithPlainApostrophes(word);
    if (const auto found = entries.find(plain); found != entries.end()) return &found->second;
    if (const auto found = entries.find(text::lowercased(plain)); found != entries.end()) return &found->second;
    return nullptr;
}

// Tries the cheapest derivation first: a listed word plus s, then spelling for capitals, then
// mixed-case parts. "dogs'" loses two characters and "dogs" one, and both end as suffixS() of the
// row for "dog". A suffix whose stem is not listed falls through to the later steps.
std::string LuxTtsG2pModel::oovPron(std::string_view word) const {
    const auto w = text::lowercased(luxWithPlainApostrophes(word));
    for (std::string_view suffix : {"'s", "s'"}) {
        if (std::string_view(w).ends_with(suffix)) {
            if (const auto* row = lookup(std::string_view(w).substr(0, w.size() - 2))) return suffixS(row->mid);
        }
    }
    if (std::string_view(w).ends_with("s")) {
        if (const auto* row = lookup(std::string_view(w).substr(0, w.size() - 1))) return suffixS(row->mid);
    }
    const auto scalars = text::scalars(word);
    if (scalars.size() > 1 && text::uppercased(word) == word && word.find('\'') == std::string_view::npos) {
        return spellLetters(word);
    }
    const auto parts = camelParts(word);
    // With fewer than two parts there is nothing to split, so the word is spelled. Otherwise each
    // part is shorter than the word, which is what makes the recursion below end.
    if (parts.size() < 2) return spellLetters(word);
    std::string out;
    for (const auto& part : parts) {
        const auto partScalars = text::scalars(part);
        std::string piece;
        // A one-letter part takes its letter name even when the lexicon lists that letter as a
        // word, so the first part of "iPhone" is read as the letter i.
        if (partScalars.size() == 1 && text::isAlphabetic(partScalars[0])) {
            const auto name = letters.find(text::lowercased(part));
            piece = letterNameWithStress(name == letters.end() ? std::string() : name->second, luxPrimaryStress);
        } else if (const auto* row = lookup(part)) {
            piece = row->mid;
        } else {
            piece = oovPron(part);
        }
        out += (out.empty() ? "" : " ") + piece;
    }
    return out;
}

// The test for s, z, ʃ and ʒ has to come first, since s and ʃ also stand in the second set. A
// final t gives "s", a final d or a vowel gives "z". An empty pronunciation is returned as it is,
// because back() needs at least one scalar.
std::string LuxTtsG2pModel::suffixS(const std::string& pron) {
    if (pron.empty()) return pron;
    const auto last = text::scalars(pron).back();
    if (std::u32string_view(U"sz\u0283\u0292").find(last) != std::u32string_view::npos) return pron + "\u026az";
    if (std::u32string_view(U"ptkf\u03b8s\u0283").find(last) != std::u32string_view::npos) return pron + "s";
    return pron + "z";
}

// Letters are collected before any is named, so that the primary stress falls on the last letter
// and not on a digit after it: in "AB3" A gets the secondary mark and B the primary one. The names
// are joined without spaces, and a word without letters gives an empty string.
std::string LuxTtsG2pModel::spellLetters(std::string_view word) const {
    std::vector<char32_t> wordLetters;
    for (char32_t scalar : text::scalars(text::lowercased(word))) {
        if (text::isAlphabetic(scalar)) wordLetters.push_back(scalar);
    }
    std::string out;
    for (std::size_t k = 0; k < wordLetters.size(); ++k) {
        const auto name = letters.find(text::utf8(wordLetters[k]));
        out += letterNameWithStress(name == letters.end() ? std::string() : name->second,
                                    k + 1 == wordLetters.size() ? luxPrimaryStress : luxSecondaryStress);
    }
    return out;
}

// Drops the marks the name came with and sets the given one before the first vowel: "biː" with the
// primary mark becomes "bˈiː". A name without a listed vowel gets the mark in front.
std::string LuxTtsG2pModel::letterNameWithStress(const std::string& name, std::string_view mark) {
    std::vector<char32_t> rest;
    for (char32_t scalar : text::scalars(name)) {
        if (!luxIsStressMark(scalar)) rest.push_back(scalar);
    }
    std::string out;
    bool marked = false;
    for (char32_t scalar : rest) {
        if (!marked && luxVowelScalars.find(scalar) != std::u32string::npos) {
            out += mark;
            marked = true;
        }
        out += text::utf8(scalar);
    }
    return marked ? out : std::string(mark) + out;
}

// Cuts before a capital that starts a lower-case run: "HTMLParser" gives "HTML" and "Parser",
// "iPhone" gives "i" and "Phone", "ABC1x" gives "ABC" and "1x". Joined again, the pieces make up
// the word.
std::vector<std::string> LuxTtsG2pModel::camelParts(std::string_view word) {
    const auto chars = text::scalars(word);
    const auto n = chars.size();
    const auto lowerOrApostrophe = [&](std::size_t i) { return text::isLowercase(chars[i]) || chars[i] == U'\''; };
    std::vector<std::string> pieces;
    std::string current;
    // Step 2: the current piece takes this character and the lower-case run after it.
    const auto finishPiece = [&](std::size_t& i) {
        // The first character is taken whatever it is, so the outer loop advances even on a digit
        // or a sign.
        current += text::utf8(chars[i++]);
        while (i < n && lowerOrApostrophe(i)) current += text::utf8(chars[i++]);
        pieces.push_back(std::move(current));
        current.clear();
    };
    std::size_t i = 0;
    while (i < n) {
        if (text::isUppercase(chars[i])) {
            auto j = i;
            while (j < n && text::isUppercase(chars[j])) ++j;
            if (j == n) {
                pieces.push_back(luxJoinScalars(chars, i, j));
                break;
            }
            if (lowerOrApostrophe(j)) {
                // The last capital of the run belongs to the next piece. With a single capital, as
                // in "Phone", nothing precedes it and no piece is added.
                if (j - i > 1) pieces.push_back(luxJoinScalars(chars, i, j - 1));
                current = text::utf8(chars[j - 1]);
                i = j;
                finishPiece(i);
            } else {
                pieces.push_back(luxJoinScalars(chars, i, j));
                i = j;
            }
        } else {
            finishPiece(i);
        }
    }
    std::erase_if(pieces, [](const std::string& piece) { return piece.empty(); });
    return pieces;
}

// Reduces a contraction to the verb under which it is looked up: "didn't" gives "did", "we'll"
// gives "will". Any word in 's gives "is", and a lone lower-case "i" gives nothing, while "I"
// gives "i".
std::optional<std::string> LuxTtsG2pModel::flagWord(std::string_view token) const {
    auto w = text::lowercased(luxWithPlainApostrophes(token));
    if (w == "i" && token != "I") return std::nullopt;
    // These three come before the general rule, which would cut them to "wo", "ca" and "sha".
    if (w == "won't") return "will";
    if (w == "can't") return "can";
    if (w == "shan't") return "shall";
    if (std::string_view(w).ends_with("n't")) return w.substr(0, w.size() - 3);
    if (std::string_view(w).ends_with("'ll")) return "will";
    if (std::string_view(w).ends_with("'ve")) return "have";
    if (std::string_view(w).ends_with("'s")) return "is";
    return w;
}

// Nothing is returned for an empty pronunciation or one made only of stress marks.
std::optional<char32_t> LuxTtsG2pModel::firstPhone(std::string_view pron) {
    for (char32_t scalar : text::scalars(pron)) {
        if (!luxIsStressMark(scalar)) return scalar;
    }
    return std::nullopt;
}

}  // namespace DuzudAdeve
