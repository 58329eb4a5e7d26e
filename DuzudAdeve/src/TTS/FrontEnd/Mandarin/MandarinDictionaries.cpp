/*
 * Turns the Mandarin front end's data files into lookup tables and holds the algorithms that work
 * directly on them. Each loader reads a whole file and checks sizes or UTF-8 before it builds
 * anything, so a damaged file ends in an exception rather than a half-filled table. Text is
 * handled in graphemes, called characters here: key lengths, match lengths, word cuts and token
 * positions are counted in them, not in bytes. The custom lexicon finds the longest entry at a
 * position, the HMM cuts a run of characters into words by its best-scoring state path, and the
 * polyphone catalogue and BERT tokenizer map characters and labels to indexes.
 */
#include <algorithm>
#include <bit>
#include <cstring>
#include <set>
#include <stdexcept>

#include "DuzudAdeve/TTS/KokoroAneError.h"
#include "DuzudAdeve/src/Shared/FileBytes.h"
#include "DuzudAdeve/src/TTS/FrontEnd/Mandarin/MandarinInternals.h"
#include "platform/foundation/Characters.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"

namespace DuzudAdeve {

namespace pt = platform::text;
using MandarinPinyinNormalizer::Syllable;

namespace {

// Goes from the highest byte down, so 2D 4E 00 00 gives 0x4E2D. The cast keeps bytes from 0x80 up
// from being sign-extended over the others. Callers make sure that four bytes remain.
std::uint32_t readLE32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

float readLEFloat(std::string_view bytes, std::size_t at) { return std::bit_cast<float>(readLE32(bytes, at)); }

// Narrows to 32 bits. A value that came from readLEFloat is written back exactly, while other
// doubles are rounded.
void appendLEFloat(std::string& out, double value) {
    const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(value));
    for (int i = 0; i < 4; ++i) out += static_cast<char>(bits >> (8 * i) & 0xFF);
}

void appendLE32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

// N readings, each a length byte and its UTF-8 text; `field` names the errors ("singles pinyin", ...).
std::vector<std::string> readReadings(std::string_view bytes, std::size_t& p, unsigned count, const std::string& field) {
    std::vector<std::string> readings;
    readings.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        if (p >= bytes.size()) throw MandarinPinyinDict::LoadError::truncated(field);
        const std::size_t length = static_cast<unsigned char>(bytes[p]);
        // The check above guarantees p < size, so this subtraction cannot wrap.
        if (bytes.size() - p - 1 < length) throw MandarinPinyinDict::LoadError::truncated(field + " payload");
        const auto text = bytes.substr(p + 1, length);
        if (!pt::isValidUTF8(text)) throw MandarinPinyinDict::LoadError::truncated(field + " utf8");
        readings.emplace_back(text);
        // The caller's position moves past the length byte and the text: a 3-byte reading at 10
        // leaves p at 14, where the next one starts.
        p += 1 + length;
    }
    return readings;
}

// N line feeds give N + 1 pieces: "a\n" becomes "a" and an empty piece, and an empty text becomes
// one empty piece. Carriage returns stay in the pieces.
std::vector<std::string> splitOnLineFeeds(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        lines.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

}  // namespace

// MARK: - Pinyin dictionary

MandarinPinyinDict::LoadError::LoadError(const std::string& field)
    : platform::LocalizedError("Mandarin G2P dict " + field + " is truncated"), field_(field) {}

MandarinPinyinDict::LoadError MandarinPinyinDict::LoadError::truncated(const std::string& field) {
    return LoadError(field);
}

// A record is a 4-byte scalar, a count byte and that many readings. 2D 4E 00 00 01 06 followed by
// six bytes of text is one 12-byte record for U+4E2D. A scalar that occurs again replaces its
// earlier readings, and empty input gives an empty table.
MandarinPinyinDict::Singles MandarinPinyinDict::parseSingles(std::string_view bytes) {
    Singles singles;
    std::size_t p = 0;
    while (p < bytes.size()) {
        if (bytes.size() - p < 5) throw LoadError::truncated("singles");
        const auto scalar = readLE32(bytes, p);
        const unsigned count = static_cast<unsigned char>(bytes[p + 4]);
        p += 5;
        singles[scalar] = readReadings(bytes, p, count, "singles pinyin");
    }
    return singles;
}

// Like the singles, but the key is a text with a 2-byte length, low byte first. A later record for
// the same phrase replaces the earlier one.
MandarinPinyinDict::Phrases MandarinPinyinDict::parsePhrases(std::string_view bytes) {
    Phrases phrases;
    std::size_t p = 0;
    while (p < bytes.size()) {
        if (bytes.size() - p < 3) throw LoadError::truncated("phrases");
        const std::size_t length = static_cast<unsigned char>(bytes[p]) | static_cast<unsigned char>(bytes[p + 1]) << 8;
        p += 2;
        // The added byte is the reading count that follows the phrase; it is read below at p +
        // length.
        if (bytes.size() - p < length + 1) throw LoadError::truncated("phrases payload");
        const auto phrase = bytes.substr(p, length);
        if (!pt::isValidUTF8(phrase)) throw LoadError::truncated("phrases utf8");
        const unsigned count = static_cast<unsigned char>(bytes[p + length]);
        p += length + 1;
        auto readings = readReadings(bytes, p, count, "phrases pinyin");
        phrases.insert_or_assign(std::string(phrase), std::move(readings));
    }
    return phrases;
}

MandarinPinyinDict::MandarinPinyinDict(Phrases phrases, Singles singles)
    : phrases_(std::move(phrases)), singles_(std::move(singles)) {
    // Reads the member, since the parameter has been moved from. The count is in characters: 银行 is
    // 2, although it takes 6 bytes.
    for (const auto& [phrase, readings] : phrases_) maxPhraseCharCount_ = std::max(maxPhraseCharCount_, pt::graphemeCount(phrase));
}

MandarinPinyinDict MandarinPinyinDict::load(const std::filesystem::path& singlesFile,
                                            const std::filesystem::path& phrasesFile) {
    // The singles are parsed before the phrases file is opened, so with both files damaged the
    // error is about the singles.
    auto singles = parseSingles(readFileBytes(singlesFile));
    auto phrases = parsePhrases(readFileBytes(phrasesFile));
    return MandarinPinyinDict(std::move(phrases), std::move(singles));
}

// MARK: - Custom lexicon

namespace {

const std::string kLexiconPrefix = "MandarinCustomLexicon: ";

// Built on the first call and shared afterwards. It holds single characters, so a token that
// passes consists of known symbols but need not be a well-formed syllable.
const std::unordered_set<std::string>& allowedBopomofoCharSet() {
    static const std::unordered_set<std::string> set = [] {
        std::unordered_set<std::string> chars;
        auto addAll = [&](std::string_view text) {
            // A map value of several characters adds each of them on its own.
            for (auto& character : pt::graphemes(text)) chars.insert(std::move(character));
        };
        for (const auto& [key, value] : MandarinBopomofoMap::initialMap()) addAll(value);
        for (const auto& [key, value] : MandarinBopomofoMap::finalMap()) addAll(value);
        for (const char* digit : {"1", "2", "3", "4", "5"}) chars.insert(digit);
        for (const auto& mark : MandarinBopomofoMap::allowedPunctuation()) chars.insert(mark);
        return chars;
    }();
    return set;
}

// A token after '@' is taken as bopomofo and kept as written once its characters are checked. Any
// other token must be pinyin with a tone digit, such as zi4. The word is passed for the error
// texts.
MandarinCustomLexicon::Token parseLexiconToken(const std::string& token, const std::string& word) {
    if (token.empty()) throw KokoroAneError::inputProcessingFailed(kLexiconPrefix + "'" + word + "' has an empty token");
    if (token.front() == '@') {
        const std::string rest = token.substr(1);
        if (rest.empty()) throw KokoroAneError::inputProcessingFailed(kLexiconPrefix + "'" + word + "' has a bare '@' token");
        // Compared by whole characters, so a symbol joined with a combining mark passes just when
        // that combination is in the set.
        for (const auto& character : pt::graphemes(rest)) {
            if (!allowedBopomofoCharSet().contains(character))
                throw KokoroAneError::inputProcessingFailed(kLexiconPrefix + "'" + word + "' bopomofo token contains " +
                                                            "char '" + character + "' that is not in the v1.1-zh vocab");
        }
        return MandarinCustomLexicon::Token::makeBopomofo(rest);
    }
    const auto syllable = MandarinPinyinNormalizer::parseDigitForm(token);
    if (!syllable)
        throw KokoroAneError::inputProcessingFailed(kLexiconPrefix + "'" + word + "' has invalid pinyin token " + "'" + token +
                                                    "' (expected base+tone-digit, e.g. 'zi4')");
    // The result is dropped; the call tests that the syllable can be encoded, so an unusable one
    // is reported while the lexicon is built and with its word.
    if (!MandarinBopomofoMap::encode(syllable->base, syllable->tone, false))
        throw KokoroAneError::inputProcessingFailed(kLexiconPrefix + "'" + word + "' token '" + token + "' parsed but " +
                                                    "MandarinBopomofoMap can't encode it");
    return MandarinCustomLexicon::Token::makeSyllable(*syllable);
}

// The first bad word or token throws, and the entries parsed so far are discarded. The tokens of a
// word keep their order.
MandarinCustomLexicon::Entries parseLexiconEntries(const MandarinCustomLexicon::TokenTexts& texts) {
    MandarinCustomLexicon::Entries entries;
    for (const auto& [word, tokens] : texts) {
        if (word.empty()) throw KokoroAneError::inputProcessingFailed(kLexiconPrefix + "empty word");
        if (tokens.empty()) throw KokoroAneError::inputProcessingFailed(kLexiconPrefix + "'" + word + "' has no tokens");
        std::vector<MandarinCustomLexicon::Token> parsed;
        for (const auto& token : tokens) parsed.push_back(parseLexiconToken(token, word));
        entries.emplace(word, std::move(parsed));
    }
    return entries;
}

}  // namespace

// One shared instance that lives until the program ends, so callers may keep the reference.
// longestMatch on it returns at once.
const MandarinCustomLexicon& MandarinCustomLexicon::empty() {
    static const MandarinCustomLexicon lexicon;
    return lexicon;
}

// The longest key, in characters, limits how far longestMatch looks ahead, so it has to be
// computed from the final set of entries.
MandarinCustomLexicon::MandarinCustomLexicon(Entries entries) : entries_(std::move(entries)) {
    for (const auto& [word, tokens] : entries_) maxKeyCharCount_ = std::max(maxKeyCharCount_, pt::graphemeCount(word));
}

MandarinCustomLexicon::MandarinCustomLexicon(const TokenTexts& entries) : MandarinCustomLexicon(parseLexiconEntries(entries)) {}

// One entry per line, the word first and then its tokens: "银行 yin2 hang2" gives 银行 two tokens.
// Blank lines and lines that start with '#' are skipped.
MandarinCustomLexicon MandarinCustomLexicon::parse(std::string_view text) {
    TokenTexts texts;
    std::size_t number = 0;
    for (const auto& rawLine : splitOnLineFeeds(text)) {
        // Counted before blank and comment lines are skipped, so errors give the line's true
        // position in the text.
        ++number;
        const std::string line = pt::trimmingSpacesAndTabs(rawLine);
        if (line.empty() || line.front() == '#') continue;
        std::vector<std::string> fields;
        std::string field;
        for (const auto& character : pt::graphemes(line)) {
            if (pt::isWhiteSpaceCharacter(character)) {
                // A run of several white-space characters closes one field and adds no empty ones.
                // The clear after the move puts the string back into a known state.
                if (!field.empty()) fields.push_back(std::move(field));
                field.clear();
            } else {
                field += character;
            }
        }
        if (!field.empty()) fields.push_back(std::move(field));
        if (fields.size() < 2)
            throw KokoroAneError::inputProcessingFailed(kLexiconPrefix + "line " + std::to_string(number) + " has no tokens: '" +
                                                        line + "'");
        const std::string word = fields.front();
        // Two lines for one word in the same text are an error, whereas merged lets the second
        // lexicon win.
        if (texts.contains(word))
            throw KokoroAneError::inputProcessingFailed(kLexiconPrefix + "duplicate word '" + word + "' on line " +
                                                        std::to_string(number));
        texts.emplace(word, std::vector<std::string>(fields.begin() + 1, fields.end()));
    }
    return MandarinCustomLexicon(texts);
}

MandarinCustomLexicon MandarinCustomLexicon::load(const std::filesystem::path& file) {
    const std::string bytes = readFileBytes(file);
    // Checked on the whole file, before parse cuts the text into characters.
    if (!pt::isValidUTF8(bytes))
        throw KokoroAneError::inputProcessingFailed(kLexiconPrefix + "file is not valid UTF-8 at " + file.string());
    return parse(bytes);
}

// For a word in both lexicons the other's tokens win. Both sources stay unchanged, and the
// constructor works out the longest key again for the combined entries.
MandarinCustomLexicon MandarinCustomLexicon::merged(const MandarinCustomLexicon& other) const {
    Entries entries = entries_;
    for (const auto& [word, tokens] : other.entries_) entries.insert_or_assign(word, tokens);
    return MandarinCustomLexicon(std::move(entries));
}

// Tries the longest possible key first and shortens it by one character each time. With 5
// characters, from = 1 and a longest key of 3, the lengths tried are 3, 2 and 1. The match points
// at tokens inside this lexicon, so it must not outlive the lexicon. The characters need to be cut
// as graphemes, as the keys are counted.
std::optional<MandarinCustomLexicon::Match> MandarinCustomLexicon::longestMatch(const std::vector<std::string_view>& chars,
                                                                                std::size_t from) const {
    if (entries_.empty() || from >= chars.size()) return std::nullopt;
    const std::size_t longest = std::min(chars.size() - from, maxKeyCharCount_);
    std::string joined;
    for (std::size_t length = longest; length >= 1; --length) {
        const auto& first = chars[from];
        const auto& last = chars[from + length - 1];
        // Adjacent views are recognised by size: three characters of 3 bytes whose first start and
        // last end lie 9 bytes apart have no gap, so the key can be viewed in place. A space
        // between them makes the distance 10, and the pieces are joined instead. The pointer
        // comparison keeps the distance from going negative.
        std::string_view key;
        // Characters cut from one text are one view; others are joined once per length.
        if (last.data() >= first.data() &&
            static_cast<std::size_t>(last.data() + last.size() - first.data()) ==
                [&] { std::size_t n = 0; for (std::size_t k = from; k < from + length; ++k) n += chars[k].size(); return n; }()) {
            key = std::string_view(first.data(), last.data() + last.size() - first.data());
        } else {
            joined.clear();
            for (std::size_t k = from; k < from + length; ++k) joined += chars[k];
            key = joined;
        }
        if (const auto found = entries_.find(key); found != entries_.end()) return Match{length, &found->second};
    }
    return std::nullopt;
}

// MARK: - Jieba HMM

MandarinJiebaHmmTables::LoadError MandarinJiebaHmmTables::LoadError::truncated(const std::string& text) {
    return {Kind::truncated, "Jieba HMM table " + text + " is truncated"};
}

// The expected size is passed before the actual one, while the message gives them the other way
// round.
MandarinJiebaHmmTables::LoadError MandarinJiebaHmmTables::LoadError::wrongSize(const std::string& table, long long expected,
                                                                               long long actual) {
    return {Kind::wrongSize, "Jieba HMM table " + table + " has size " + std::to_string(actual) + " bytes, expected " +
                                 std::to_string(expected)};
}

// For tables built in memory. The shape is checked before copying because the destinations hold
// exactly four values and four rows; a wrong shape is reported as an invalid argument, not as a
// load error.
MandarinJiebaHmmTables::MandarinJiebaHmmTables(std::vector<double> start, std::vector<std::vector<double>> trans,
                                               Emissions emit)
    : emit_(std::move(emit)) {
    if (start.size() != 4 || trans.size() != 4 ||
        std::any_of(trans.begin(), trans.end(), [](const auto& row) { return row.size() != 4; }))
        throw std::invalid_argument("MandarinJiebaHmmTables: 4 start values and 4 rows of 4 transitions expected");
    std::copy(start.begin(), start.end(), start_.begin());
    for (int i = 0; i < 4; ++i) std::copy(trans[i].begin(), trans[i].end(), trans_[i].begin());
}

MandarinJiebaHmmTables::MandarinJiebaHmmTables(std::string_view startData, std::string_view transData,
                                               std::string_view emitData) {
    // Four floats make 16 bytes and a 4 by 4 table 64. An emission record is a 4-byte scalar and
    // four floats, 20 bytes.
    if (startData.size() != 16) throw LoadError::wrongSize("start", 16, static_cast<long long>(startData.size()));
    if (transData.size() != 64) throw LoadError::wrongSize("trans", 64, static_cast<long long>(transData.size()));
    if (emitData.size() % 20 != 0) throw LoadError::truncated("emit (size not a multiple of 20)");
    for (int s = 0; s < 4; ++s) start_[s] = readLEFloat(startData, 4 * s);
    // Rows are the state left and columns the state entered: the value from 1 to 2 is at byte 16 +
    // 8 = 24.
    for (int from = 0; from < 4; ++from)
        for (int to = 0; to < 4; ++to) trans_[from][to] = readLEFloat(transData, 16 * from + 4 * to);
    emit_.reserve(emitData.size() / 20);
    for (std::size_t p = 0; p < emitData.size(); p += 20) {
        const auto scalar = readLE32(emitData, p);
        // Surrogates and numbers above 0x10FFFF have no UTF-8 form, so they are refused before the
        // key is made.
        if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%x", scalar);
            throw LoadError::truncated(std::string("emit codepoint U+") + hex);
        }
        // Each key is the UTF-8 text of one scalar. A character made of several scalars therefore
        // finds no row in a table loaded this way, and cut gives it the unknown row. A repeated
        // scalar keeps its last row.
        emit_.insert_or_assign(pt::utf8(scalar), Row{readLEFloat(emitData, p + 4), readLEFloat(emitData, p + 8),
                                                     readLEFloat(emitData, p + 12), readLEFloat(emitData, p + 16)});
    }
}

MandarinJiebaHmmTables MandarinJiebaHmmTables::load(const std::filesystem::path& directory) {
    const auto start = readFileBytes(directory / "jieba_hmm_start.bin");
    const auto trans = readFileBytes(directory / "jieba_hmm_trans.bin");
    const auto emit = readFileBytes(directory / "jieba_hmm_emit.bin");
    return MandarinJiebaHmmTables(start, trans, emit);
}

// Writes the layout that the byte constructor reads. Emission records are sorted by scalar, so the
// bytes do not depend on the map's iteration order.
MandarinJiebaHmmTables::Encoded MandarinJiebaHmmTables::encoded() const {
    Encoded out;
    for (double value : start_) appendLEFloat(out.start, value);
    for (const auto& row : trans_)
        for (double value : row) appendLEFloat(out.trans, value);
    std::vector<std::pair<char32_t, const Row*>> sorted;
    // Holds pointers to the rows rather than copies; they stay valid because the map is not
    // changed here.
    sorted.reserve(emit_.size());
    for (const auto& [character, row] : emit_) sorted.emplace_back(pt::firstScalar(character), &row);
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [scalar, row] : sorted) {
        appendLE32(out.emit, scalar);
        for (double value : *row) appendLEFloat(out.emit, value);
    }
    return out;
}

std::vector<std::string> MandarinJiebaHmm::segment(std::string_view text) const {
    const auto characters = pt::graphemes(text);
    // These views point into the strings of characters, which must stay alive and unchanged until
    // the words are built.
    const std::vector<std::string_view> chars(characters.begin(), characters.end());
    std::vector<std::string> words;
    std::size_t at = 0;
    for (std::size_t length : cut(chars)) {
        // The lengths from cut are counts of characters that add up to the whole text: 2 and 1
        // make one word of characters 0 and 1 and another of character 2.
        std::string word;
        for (std::size_t k = at; k < at + length; ++k) word += chars[k];
        words.push_back(std::move(word));
        at += length;
    }
    return words;
}

// A Viterbi search over four states: B begins a word, M is inside, E ends it and S is a word by
// itself. The forward pass keeps the best score for each character and state and where it came
// from, the backward pass recovers the path, and the last loop turns it into word lengths. No
// characters give no words, and one character is a word without any table lookup.
std::vector<std::size_t> MandarinJiebaHmm::cut(std::span<const std::string_view> chars) const {
    const std::size_t n = chars.size();
    if (n == 0) return {};
    if (n == 1) return {1};
    enum { B = 0, M = 1, E = 2, S = 3 };
    // The two states that may stand before B, M, E and S, in that order. A word can begin only
    // after one has ended, and M or E needs an open word. The order within a pair decides ties,
    // since the first is kept unless the second scores strictly higher.
    static constexpr int predecessors[4][2] = {{E, S}, {M, B}, {B, M}, {S, E}};
    constexpr double minusInfinity = -std::numeric_limits<double>::infinity();
    // The same value for all four states, so a character without a row leaves the choice to the
    // transitions and its neighbours.
    static const MandarinJiebaHmmTables::Row unknown{
        MandarinJiebaHmmTables::unknownCharLogProb, MandarinJiebaHmmTables::unknownCharLogProb,
        MandarinJiebaHmmTables::unknownCharLogProb, MandarinJiebaHmmTables::unknownCharLogProb};
    auto emission = [&](std::string_view character) -> const MandarinJiebaHmmTables::Row& {
        const auto found = tables_.emit().find(character);
        return found == tables_.emit().end() ? unknown : found->second;
    };
    std::vector<std::array<double, 4>> score(n, {minusInfinity, minusInfinity, minusInfinity, minusInfinity});
    std::vector<std::array<int, 4>> back(n, {0, 0, 0, 0});
    const auto& first = emission(chars[0]);
    // A text cannot start inside or at the end of a longer word, so M and E keep minus infinity
    // here.
    for (int s : {B, S}) score[0][s] = tables_.start()[s] + first[s];
    for (int s = 0; s < 4; ++s) back[0][s] = s;
    for (std::size_t t = 1; t < n; ++t) {
        const auto& row = emission(chars[t]);
        for (int s = 0; s < 4; ++s) {
            double best = minusInfinity;
            // Starts with a permitted state, so the back pointer is valid even if both candidates
            // are minus infinity and neither beats the initial best.
            int bestState = predecessors[s][0];
            for (int p : predecessors[s]) {
                // Scores are logarithms and are added. For S with an emission of -1, coming from S
                // at -4 with a transition of -2 gives -7, and from E at -3 with -1 gives -5, so E
                // is recorded with -5.
                const double candidate = row[s] + (score[t - 1][p] + tables_.trans()[p][s]);
                if (candidate > best) {
                    best = candidate;
                    bestState = p;
                }
            }
            score[t][s] = best;
            back[t][s] = bestState;
        }
    }
    std::vector<int> states(n);
    // The last character must close a word, so B and M are not considered. A tie goes to E.
    states[n - 1] = score[n - 1][S] > score[n - 1][E] ? S : E;
    // Stops at t = 1, which fills state 0 and keeps the unsigned counter from wrapping. There are
    // at least two characters here.
    for (std::size_t t = n - 1; t >= 1; --t) states[t - 1] = back[t][states[t]];
    std::vector<std::size_t> lengths;
    std::size_t wordStart = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (states[i] == S && wordStart < i) {
            // A single after an unfinished word cannot come from the allowed transitions; kept as its own word.
            lengths.push_back(i - wordStart);
            wordStart = i;
        }
        // For the path B E S, the E at 1 closes a word of length 2, and the S at 2 one of length
        // 1.
        if (states[i] == E || states[i] == S) {
            lengths.push_back(i + 1 - wordStart);
            wordStart = i + 1;
        }
    }
    // Characters left in an open word become a last word, so the lengths still add up to n.
    if (wordStart < n) lengths.push_back(n - wordStart);
    return lengths;
}

// MARK: - Polyphone catalogue

MandarinPolyphoneCatalog::LoadError MandarinPolyphoneCatalog::LoadError::malformed(const std::string& text) {
    return LoadError("POLYPHONIC_CHARS.txt parse error: " + text);
}

// Works in two passes. The lines are read first, collecting each character's readings and the set
// of distinct ones; label numbers can be given out only afterwards, because they are positions in
// the sorted set and a later line may add a reading that sorts earlier.
MandarinPolyphoneCatalog::MandarinPolyphoneCatalog(std::string_view text) {
    std::vector<std::pair<std::string, std::vector<std::string>>> readingsByChar;
    std::set<std::string> distinct;
    std::size_t start = 0;
    while (start <= text.size()) {
        // Both line-ending characters separate lines, so a CR LF pair just yields an extra empty
        // line, which is skipped. At the end of the text, start becomes size + 1 and the loop
        // ends.
        auto end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string line = pt::trimmingSpacesAndTabs(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        const auto separator = line.find_first_of(" \t");
        if (separator == std::string::npos)
            throw LoadError::malformed("expected '<hanzi><sep><bopomofo>', got '" + line + "'");
        const std::string character = line.substr(0, separator);
        if (pt::graphemeCount(character) != 1)
            throw LoadError::malformed("expected single hanzi in column 1, got '" + character + "'");
        // Normalised, so two encodings of the same reading share one label instead of getting two.
        const std::string reading = pt::nfc(pt::trimmingSpacesAndTabs(std::string_view(line).substr(separator + 1)));
        if (reading.empty()) throw LoadError::malformed("empty bopomofo for '" + character + "'");
        // A character's index is its order of first appearance. chars_ and readingsByChar grow
        // together, so the same index is valid in both, as the lookup below needs.
        if (!charIndex_.contains(character)) {
            charIndex_.emplace(character, static_cast<int>(chars_.size()));
            chars_.push_back(character);
            readingsByChar.emplace_back(character, std::vector<std::string>{});
        }
        readingsByChar[charIndex_.at(character)].second.push_back(reading);
        distinct.insert(reading);
    }
    // A std::set of UTF-8 texts is in code point order.
    labels_.assign(distinct.begin(), distinct.end());
    std::unordered_map<std::string, int> labelIndex;
    // Readings b, a, b are stored as labels a and b, so a becomes 0 and b becomes 1.
    for (std::size_t i = 0; i < labels_.size(); ++i) labelIndex.emplace(labels_[i], static_cast<int>(i));
    for (const auto& [character, readings] : readingsByChar) {
        std::vector<int> indices;
        for (const auto& reading : readings) {
            const int index = labelIndex.at(reading);
            // A reading listed twice for a character is kept once, at its first place. The others
            // stay in file order, not label order.
            if (std::find(indices.begin(), indices.end(), index) == indices.end()) indices.push_back(index);
        }
        candidatesByChar_.emplace(character, std::move(indices));
    }
}

MandarinPolyphoneCatalog MandarinPolyphoneCatalog::load(const std::filesystem::path& file) {
    const std::string bytes = readFileBytes(file);
    if (!pt::isValidUTF8(bytes)) throw platform::PlatformError::fromErrno(EILSEQ, "read " + file.string());
    return MandarinPolyphoneCatalog(bytes);
}

// Null for a character the catalogue does not list. Otherwise the pointer refers to the
// catalogue's own list and is valid as long as the catalogue is.
const std::vector<int>* MandarinPolyphoneCatalogInternals::candidates(const MandarinPolyphoneCatalog& catalog,
                                                                      std::string_view character) {
    const auto found = catalog.candidatesByChar_.find(character);
    return found == catalog.candidatesByChar_.end() ? nullptr : &found->second;
}

std::optional<std::string> MandarinPolyphoneCatalogInternals::bopomofo(const MandarinPolyphoneCatalog& catalog, int label) {
    // Takes any int: negative labels and those past the end give nothing. The sign is tested
    // before the label is used as an index.
    if (label < 0 || label >= static_cast<int>(catalog.labels_.size())) return std::nullopt;
    return catalog.labels_[label];
}

std::optional<std::string> MandarinPolyphoneCatalogInternals::bopomofoDigitForm(const MandarinPolyphoneCatalog& catalog,
                                                                                int label) {
    const auto reading = bopomofo(catalog, label);
    return reading ? std::optional(toneDigitForm(*reading)) : std::nullopt;
}

std::optional<int> MandarinPolyphoneCatalogInternals::charIndex(const MandarinPolyphoneCatalog& catalog,
                                                                std::string_view character) {
    const auto found = catalog.charIndex_.find(character);
    return found == catalog.charIndex_.end() ? std::nullopt : std::optional(found->second);
}

// Replaces a final tone mark with its digit, and a reading without one gets 1: ㄏㄤˊ becomes ㄏㄤ2 and
// ㄏㄤ becomes ㄏㄤ1. An empty reading stays empty and gets no digit.
std::string MandarinPolyphoneCatalogInternals::toneDigitForm(std::string_view reading) {
    if (reading.empty()) return {};
    for (const auto& [mark, digit] : {std::pair{"ˊ", '2'}, {"ˇ", '3'}, {"ˋ", '4'}, {"˙", '5'}}) {
        // The marks take more than one byte in UTF-8, so the mark's byte length is cut off, not a
        // single char.
        if (reading.ends_with(mark))
            return std::string(reading.substr(0, reading.size() - std::strlen(mark))) + digit;
    }
    return std::string(reading) + '1';
}

// MARK: - BERT tokenizer

MandarinBertTokenizer::LoadError MandarinBertTokenizer::LoadError::missingSpecialToken(const std::string& token) {
    return {Kind::missingSpecialToken, "BERT vocab is missing required special token '" + token + "'"};
}

MandarinBertTokenizer::LoadError MandarinBertTokenizer::LoadError::emptyVocab(const std::filesystem::path& file) {
    return {Kind::emptyVocab, "BERT vocab at " + file.string() + " is empty"};
}

// The two arrays run in parallel, so their order must match. All four tokens are required; the
// first one not found is named in the error.
MandarinBertTokenizer::MandarinBertTokenizer(Vocab vocab) : vocab_(std::move(vocab)) {
    std::int32_t* ids[] = {&clsId_, &sepId_, &padId_, &unkId_};
    const char* names[] = {"[CLS]", "[SEP]", "[PAD]", "[UNK]"};
    for (int i = 0; i < 4; ++i) {
        const auto found = vocab_.find(std::string_view(names[i]));
        if (found == vocab_.end()) throw LoadError::missingSpecialToken(names[i]);
        *ids[i] = found->second;
    }
}

// A token's id is its zero-based line number, so no line between others may be dropped, not even a
// blank one.
MandarinBertTokenizer MandarinBertTokenizer::load(const std::filesystem::path& vocabFile) {
    const std::string bytes = readFileBytes(vocabFile);
    if (!pt::isValidUTF8(bytes)) throw platform::PlatformError::fromErrno(EILSEQ, "read " + vocabFile.string());
    auto lines = splitOnLineFeeds(bytes);
    // Removes the empty piece that a final line feed leaves behind, which is not a token.
    if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
    else if (lines.size() == 1 && lines.back().empty() && !bytes.empty()) lines.pop_back();
    if (lines.empty()) throw LoadError::emptyVocab(vocabFile);
    if (lines.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw LoadError::emptyVocab(vocabFile);
    Vocab vocab;
    vocab.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto& line = lines[i];
        // Lets files with CR LF endings give the same tokens. It has to happen before the line
        // becomes a key.
        if (line.ends_with('\r')) line.pop_back();
        // If a token is listed twice, the later line's id wins. The lines after it keep their own
        // numbers either way.
        vocab.insert_or_assign(std::move(line), static_cast<std::int32_t>(i));
    }
    return MandarinBertTokenizer(std::move(vocab));
}

// Produces the fixed-length model input: [CLS], one id per character, [SEP], then padding. Three
// characters with maxLength 6 give five tokens and one [PAD], the mask 1 1 1 1 1 0 and the
// positions 1, 2, 3.
MandarinBertTokenizerInternals::Encoded MandarinBertTokenizerInternals::encode(const MandarinBertTokenizer& tokenizer,
                                                                               const std::vector<std::string_view>& chars,
                                                                               int maxLength) {
    Encoded encoded;
    // At least 2, so both special tokens fit and the subtraction on the next line cannot wrap.
    const std::size_t length = static_cast<std::size_t>(std::max(maxLength, 2));
    // Characters that do not fit are dropped from the end. tokenPositionForChar then has fewer
    // entries than chars, so its size must be checked before it is indexed by character.
    const std::size_t kept = std::min(chars.size(), length - 2);
    encoded.inputIds.reserve(length);
    encoded.tokenPositionForChar.reserve(kept);
    encoded.inputIds.push_back(tokenizer.clsId_);
    for (std::size_t i = 0; i < kept; ++i) {
        // Each character is looked up whole and exactly as given, and one without an entry becomes
        // [UNK]. This keeps one token per character, on which the positions rely.
        const auto found = tokenizer.vocab_.find(chars[i]);
        encoded.inputIds.push_back(found == tokenizer.vocab_.end() ? tokenizer.unkId_ : found->second);
        encoded.tokenPositionForChar.push_back(static_cast<int>(i + 1));
    }
    encoded.inputIds.push_back(tokenizer.sepId_);
    encoded.attentionMask.assign(length, 0);
    // Must come before inputIds is padded: its size is still the number of real tokens here, and
    // after the resize the padding would be marked as well.
    std::fill_n(encoded.attentionMask.begin(), encoded.inputIds.size(), 1);
    encoded.inputIds.resize(length, tokenizer.padId_);
    // The input is a single segment, so each position has type 0.
    encoded.tokenTypeIds.assign(length, 0);
    return encoded;
}

}  // namespace DuzudAdeve
