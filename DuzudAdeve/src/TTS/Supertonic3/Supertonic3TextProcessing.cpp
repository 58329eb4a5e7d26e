/*
 * Turns raw text into the chunks and id rows that the models read. Chunking narrows step by step:
 * paragraphs that are too long go to sentences, long sentences to comma parts and long parts to
 * single words, all through one greedy packer that appends to the same output list, so the chunks
 * keep the order of the text. Encoding then takes each chunk with its language, normalises and
 * tags it, looks up every scalar in the indexer and builds a mask row of the same width. The two
 * halves measure differently: chunk limits count grapheme clusters, encoded positions count
 * Unicode scalars after decomposition.
 */
#include "DuzudAdeve/src/TTS/Supertonic3/Supertonic3TextProcessing.h"

#include <algorithm>
#include <array>
#include <limits>

#include "DuzudAdeve/TTS/Supertonic3/Supertonic3Constants.h"
#include "DuzudAdeve/TTS/Supertonic3/Supertonic3Error.h"
#include "platform/foundation/Characters.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"

namespace DuzudAdeve {

namespace {

// Limits are compared in grapheme clusters, not bytes: an "e" with a combining accent counts as
// one.
std::size_t characterCount(std::string_view text) {
    return platform::text::graphemeCount(text);
}

std::string trimmedText(std::string_view text) {
    return platform::text::trimmed(text);
}

// The search resumes behind the inserted text, so a replacement is not scanned again in the same
// pass. `from` must not be empty: an empty match is found at every position and the loop would not
// end.
void replaceEvery(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Greedy packing of pieces joined by `joint`; a piece longer than maxLen goes to `overlong` (none: it is
// packed like the others and so stands alone).
template <class Overlong>
void packPieces(const std::vector<std::string>& pieces, std::string_view joint, int maxLen, std::vector<std::string>& out,
          Overlong overlong) {
    // A negative maxLen becomes 0 here; cast directly to an unsigned type it would turn into a
    // huge limit.
    const auto limit = static_cast<std::size_t>(std::max(maxLen, 0));
    const std::size_t jointLength = characterCount(joint);
    std::string current;
    std::size_t currentLength = 0;
    for (const auto& raw : pieces) {
        const auto piece = trimmedText(raw);
        if (piece.empty()) continue;
        const auto pieceLength = characterCount(piece);
        if (overlong && pieceLength > limit) {
            // What has been gathered must go out before the long piece is handed on, because
            // `overlong` appends to the same list and the chunks would otherwise change places.
            if (const auto flushed = trimmedText(current); !flushed.empty()) out.push_back(flushed);
            current.clear();
            currentLength = 0;
            (*overlong)(piece);
        } else if (!current.empty() && currentLength + pieceLength + jointLength > limit) {
            // The joint counts towards the limit. With limit 10, a joint of 1 and 4 characters
            // gathered, a piece of 5 still fits (4 + 5 + 1 = 10), while a piece of 6 makes 11 and
            // starts a new chunk.
            out.push_back(current);
            current = piece;
            currentLength = pieceLength;
        } else if (!current.empty()) {
            current += joint;
            current += piece;
            // Kept as a running sum so that the growing chunk is not counted again for every
            // piece.
            currentLength += jointLength + pieceLength;
        } else {
            current = piece;
            currentLength = pieceLength;
        }
    }
    if (const auto flushed = trimmedText(current); !flushed.empty()) out.push_back(flushed);
}

// Matched case-sensitively as endings of a candidate sentence. The array size must equal the
// number of entries: a larger one adds empty strings, every candidate ends with an empty string,
// and no sentence would be cut.
constexpr std::array<std::string_view, 21> abbreviations{
    "Dr.", "Mr.", "Mrs.", "Ms.", "Prof.", "Sr.", "Jr.", "St.", "Ave.", "Rd.", "Blvd.",
    "Dept.", "Inc.", "Ltd.", "Co.", "Corp.", "etc.", "vs.", "i.e.", "e.g.", "Ph.D."};

}  // namespace

// ---- chunker

std::vector<std::string> Supertonic3TextChunker::chunk(std::string_view text, int maxLen) {
    std::vector<std::string> chunks;
    const auto whole = trimmedText(text);
    if (whole.empty()) return chunks;
    for (const auto& raw : splitParagraphs(whole)) {
        const auto paragraph = trimmedText(raw);
        if (paragraph.empty()) continue;
        // A paragraph of exactly maxLen characters stays whole; only a longer one is cut into
        // sentences.
        if (characterCount(paragraph) > static_cast<std::size_t>(std::max(maxLen, 0))) {
            packSentences(paragraph, maxLen, chunks);
        } else {
            chunks.push_back(paragraph);
        }
    }
    return chunks;
}

std::vector<std::string> Supertonic3TextChunker::splitParagraphs(std::string_view text) {
    // A break is two newlines with nothing but white space between them, so "a\n \nb" gives "a"
    // and "b", while a single newline does not cut.
    static const platform::Regex paragraphBreak("\\n\\s*\\n");
    std::vector<std::string> pieces;
    std::size_t start = 0;
    bool matched = false;
    for (const auto& match : paragraphBreak.allMatches(text)) {
        pieces.emplace_back(text.substr(start, match.begin - start));
        start = match.end;
        matched = true;
    }
    if (matched && start < text.size()) pieces.emplace_back(text.substr(start));
    // Without any break the text comes back as one piece, so the result is never empty.
    if (pieces.empty()) pieces.emplace_back(text);
    return pieces;
}

std::vector<std::string> Supertonic3TextChunker::splitSentences(std::string_view text) {
    static const platform::Regex sentenceEnd("([.!?])\\s+");
    std::vector<std::string> sentences;
    std::size_t start = 0;
    for (const auto& match : sentenceEnd.allMatches(text)) {
        // The candidate runs from the start of the current sentence up to and including the mark,
        // which the pattern captures as group 1.
        auto candidate = platform::text::trimmingSpacesAndTabs(text.substr(start, match.begin - start));
        candidate += match.groups[1].value_or("");
        const bool abbreviation = std::any_of(abbreviations.begin(), abbreviations.end(),
                                              [&](std::string_view a) { return candidate.ends_with(a); });
        // `start` stays where it is, so the sentence grows past the abbreviation. In "Dr. Smith
        // left. He sat." the match after "Dr." is skipped, the next one yields "Dr. Smith left. "
        // and the rest becomes the last sentence.
        if (abbreviation) continue;
        sentences.emplace_back(text.substr(start, match.end - start));
        start = match.end;
    }
    if (start < text.size() && !sentences.empty()) sentences.emplace_back(text.substr(start));
    if (sentences.empty()) sentences.emplace_back(text);
    return sentences;
}

void Supertonic3TextChunker::packSentences(std::string_view text, int maxLen, std::vector<std::string>& out) {
    // Only sentences that exceed maxLen by themselves come here; their parts go straight into
    // `out` between the neighbouring chunks.
    auto commas = [&](const std::string& sentence) { packCommas(sentence, maxLen, out); };
    packPieces(splitSentences(text), " ", maxLen, out, std::optional(commas));
}

void Supertonic3TextChunker::packCommas(std::string_view text, int maxLen, std::vector<std::string>& out) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (auto at = text.find(','); at != std::string_view::npos; at = text.find(',', start)) {
        parts.emplace_back(text.substr(start, at - start));
        // The comma is left out of the parts; the joint ", " puts it back between parts packed
        // into one chunk.
        start = at + 1;
    }
    parts.emplace_back(text.substr(start));
    auto words = [&](const std::string& part) { packWords(part, maxLen, out); };
    packPieces(parts, ", ", maxLen, out, std::optional(words));
}

void Supertonic3TextChunker::packWords(std::string_view text, int maxLen, std::vector<std::string>& out) {
    std::vector<std::string> words;
    std::string word;
    for (char32_t scalar : platform::text::scalars(text)) {
        if (platform::text::isWhiteSpace(scalar)) {
            if (!word.empty()) words.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it must be cleared before the next
            // word is gathered.
            word.clear();
        } else {
            word += platform::text::utf8(scalar);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    using None = void (*)(const std::string&);
    // The empty optional switches off the overlong branch: there is no finer level than a word, so
    // a long one passes through the normal packing.
    packPieces(words, " ", maxLen, out, std::optional<None>());
}

// ---- Unicode processor

std::string Supertonic3UnicodeProcessor::preprocess(std::string_view input, std::string_view lang) {
    // Both bounds of a range are inclusive, and the test runs on scalars after NFKD decomposition.
    static constexpr std::pair<char32_t, char32_t> removedRanges[] = {
        {0x1F1E6, 0x1F1FF}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F700, 0x1F7FF},
        {0x1F800, 0x1F9FF}, {0x1FA00, 0x1FAFF}, {0x2600, 0x26FF},   {0x2700, 0x27BF}};
    static constexpr std::pair<std::string_view, std::string_view> symbolReplacements[] = {
        {"\u2013", "-"}, {"\u2011", "-"}, {"\u2014", "-"}, {"_", " "},   {"\u201C", "\""}, {"\u201D", "\""},
        {"\u2018", "'"}, {"\u2019", "'"}, {"\u00B4", "'"}, {"`", "'"},   {"[", " "},       {"]", " "},
        {"|", " "},      {"/", " "},      {"#", " "},      {"\u2192", " "}, {"\u2190", " "}};
    static constexpr std::string_view decorativeSymbols[] = {"\u2665", "\u2606", "\u2661", "\u00A9", "\\"};
    static constexpr std::pair<std::string_view, std::string_view> expressionReplacements[] = {
        {"@", " at "}, {"e.g.,", "for example, "}, {"i.e.,", "that is, "}};
    static constexpr std::pair<std::string_view, std::string_view> blankBeforePunctuation[] = {
        {" ,", ","}, {" .", "."}, {" !", "!"}, {" ?", "?"}, {" ;", ";"}, {" :", ":"}, {" '", "'"}};
    static const platform::Regex whiteSpaceRun("\\s+");
    static const platform::Regex endMark(
        "[.!?;:,'\"\\u201C\\u201D\\u2018\\u2019)\\]}\u2026\u3002\u300D\u300F\u3011\u3009\u300B\u203A\u00BB]$");

    std::string text;
    for (char32_t scalar : platform::text::scalars(platform::text::nfkd(input))) {
        const bool removed = std::any_of(std::begin(removedRanges), std::end(removedRanges),
                                         [&](const auto& range) { return scalar >= range.first && scalar <= range.second; });
        if (!removed) text += platform::text::utf8(scalar);
    }
    for (auto [from, to] : symbolReplacements) replaceEvery(text, from, to);
    for (auto symbol : decorativeSymbols) replaceEvery(text, symbol, "");
    // These replacements may leave double blanks, which the later collapse removes: "e.g., tea"
    // first becomes "for example,  tea".
    for (auto [from, to] : expressionReplacements) replaceEvery(text, from, to);
    for (auto [from, to] : blankBeforePunctuation) replaceEvery(text, from, to);
    // One pass only halves a run, so it repeats until no pair is left: four quotes become two,
    // then one. Each pass shortens the text, so the loop ends.
    for (auto [pair, single] : {std::pair<std::string_view, std::string_view>{"\"\"", "\""}, {"''", "'"}, {"``", "`"}}) {
        while (text.find(pair) != std::string::npos) replaceEvery(text, pair, single);
    }
    text = trimmedText(whiteSpaceRun.replaceAll(text, " "));
    // The end mark is tested after trimming, since the pattern looks at the very last character
    // and a trailing blank would hide the mark. Empty text gets no full stop.
    if (!text.empty() && !endMark.contains(text)) text += ".";
    // The tags must come last: the replacement of "/" by a blank would break the closing tag.
    return "<" + std::string(lang) + ">" + text + "</" + std::string(lang) + ">";
}

Supertonic3UnicodeProcessor::Encoded Supertonic3UnicodeProcessor::encode(
    const std::vector<std::string>& texts, const std::vector<std::string>& languages) const {
    constexpr int positions = Supertonic3Constants::textTFixed;
    Encoded encoded;
    std::vector<int> lengths;
    // Texts and languages are paired by index; a surplus in the longer list is ignored.
    const std::size_t count = std::min(texts.size(), languages.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (!Supertonic3Constants::isAvailableLanguage(languages[i])) {
            throw Supertonic3Error::unsupportedLanguage(languages[i]);
        }
        // The tags take positions too. With a two-letter code they use 4 + 5 of the 128, leaving
        // 119 for the text; what lies beyond is cut, the closing tag first. Decomposition can make
        // several scalars of one grapheme, so a chunk may need more positions than its character
        // count.
        const auto scalars = platform::text::scalars(preprocess(texts[i], languages[i]));
        const int used = static_cast<int>(std::min<std::size_t>(scalars.size(), positions));
        std::vector<std::int64_t> ids(positions, 0);
        for (int p = 0; p < used; ++p) {
            const auto v = static_cast<std::size_t>(scalars[static_cast<std::size_t>(p)]);
            // The code point itself is the index into the table, so the bounds test must come
            // before the lookup.
            ids[static_cast<std::size_t>(p)] = v < indexer_.size() ? indexer_[v] : -1;
        }
        encoded.ids.push_back(std::move(ids));
        lengths.push_back(used);
    }
    encoded.mask = mask(lengths, positions);
    return encoded;
}

std::vector<std::vector<float>> Supertonic3UnicodeProcessor::mask(const std::vector<int>& lengths, int maxLen) {
    std::vector<std::vector<float>> rows;
    for (int n : lengths) {
        std::vector<float> row(static_cast<std::size_t>(std::max(maxLen, 0)), 0.0f);
        // The clamp keeps the fill inside the row: a length of 200 with maxLen 128 sets 128 ones,
        // a negative length sets none.
        std::fill_n(row.begin(), std::clamp(n, 0, std::max(maxLen, 0)), 1.0f);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace DuzudAdeve
