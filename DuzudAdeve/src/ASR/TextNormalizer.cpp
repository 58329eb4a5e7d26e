/*
 * Passes text through the textnorm library and returns the input unchanged when the library
 * refuses it. The normalizeSentence calls and the ASRResult overload first swap certain ambiguous
 * words for private-use characters, so that the library cannot rewrite them, and put them back
 * afterwards. The other calls hand the text over as it is. Custom rules are kept by the library,
 * not by this class.
 */
#include "DuzudAdeve/ASR/TextNormalizer.h"

#include <textnorm/normalize.h>
#include <textnorm/textnorm.h>

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/language/LexicalClassTagger.h"

namespace DuzudAdeve {

namespace {

// The length test in isAmbiguous follows this list, from "dot" with 3 letters to "percent" with 7.
// A shorter or longer word added here needs those bounds widened.
constexpr std::array<std::string_view, 9> kAmbiguousWords = {"period", "dash", "colon", "pipe",   "slash",
                                                             "dot",    "plus", "hash",  "percent"};
// The range gives 6400 placeholders for one text; ambiguous words beyond that stay unmasked.
constexpr char32_t kFirstPlaceholder = 0xE000;
constexpr char32_t kLastPlaceholder = 0xF8FF;  // the end of the private use area

bool isAmbiguous(std::string_view word) {
    if (word.size() < 3 || word.size() > 7) return false;
    std::string lower(word);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The whole word has to match, apart from ASCII case: "Period" does, "period." with its full
    // stop does not.
    for (std::string_view w : kAmbiguousWords)
        if (w == lower) return true;
    return false;
}

// A code point of the Basic Multilingual Plane, which every placeholder is, as UTF-8.
std::string encode(char32_t c) {
    // Three bytes are enough for this range: U+E000 becomes EE 80 80 and U+F8FF becomes EF A3 BF.
    std::string out;
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
    return out;
}

struct Masked {
    std::string masked;
    std::vector<std::pair<std::string, std::string>> restore;  // (placeholder, word as it stood)
};

// Splits at spaces, keeping each word's byte offset for the tagger. A text without ambiguous words
// comes back exactly as it was; otherwise the words are joined again with single spaces, so runs
// of spaces and those at the ends are lost.
Masked maskAmbiguousWords(const std::string& text) {
    struct Word {
        std::size_t offset;
        std::string_view text;
    };
    std::vector<Word> words;
    bool anyAmbiguous = false;
    const std::string_view all = text;
    for (std::size_t i = 0; i < all.size();) {
        if (all[i] == ' ') {
            ++i;
            continue;
        }
        const std::size_t end = std::min(all.find(' ', i), all.size());
        words.push_back({i, all.substr(i, end - i)});
        anyAmbiguous = anyAmbiguous || isAmbiguous(words.back().text);
        i = end;
    }
    if (!anyAmbiguous) return {text, {}};
    Masked out;
    char32_t next = kFirstPlaceholder;
    for (const Word& w : words) {
        std::string piece(w.text);
        // A word standing alone is never masked, so a text of just "period" reaches the library as
        // it is.
        if (isAmbiguous(w.text) && words.size() >= 2 && next <= kLastPlaceholder) {
            // The tagger gets the original text, not the partly masked one, so it judges the word
            // in its real sentence. No class, or the class `other`, leaves the word open to the
            // library.
            const auto lexical = platform::LexicalClassTagger::lexicalClass(all, w.offset);
            if (lexical && *lexical != platform::LexicalClass::other) {
                // Each occurrence takes its own placeholder, so "Period" and "period" in one text
                // both come back with their own capitals.
                std::string placeholder = encode(next++);
                out.restore.emplace_back(placeholder, std::move(piece));
                piece = std::move(placeholder);
            }
        }
        if (!out.masked.empty()) out.masked += ' ';
        out.masked += piece;
    }
    return out;
}

std::string unmask(std::string text, const Masked& masked) {
    for (const auto& [placeholder, word] : masked.restore) {
        std::string out;
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size();) {
            // Copying single bytes is sound for UTF-8: a placeholder begins with a lead byte, so
            // it cannot match in the middle of another character.
            if (text.compare(i, placeholder.size(), placeholder) == 0) {
                out += word;
                i += placeholder.size();
            } else {
                out += text[i++];
            }
        }
        text = std::move(out);
    }
    return text;
}

// The library's answer; none for a refused text and for a fault inside the library, which leaves the
// text as it was.
template <typename F>
std::optional<std::string> take(F&& entry) {
    try {
        return entry();
    } catch (const textnorm::Error&) {
        return std::nullopt;
    }
}

// Through the plain sentence entry without a span, else the entry with options.
std::optional<std::string> maskedSentence(const std::string& text, std::optional<std::uint32_t> maxSpanTokens) {
    const Masked masked = maskAmbiguousWords(text);
    const std::string& input = masked.masked;
    const auto normalized = take([&] {
        return maxSpanTokens ? textnorm::normalize_sentence(input, false, *maxSpanTokens, false)
                             : textnorm::normalize_sentence(input);
    });
    // An empty result tells the callers to keep their own original text, so placeholders do not
    // leak out after a refusal.
    if (!normalized) return std::nullopt;
    if (masked.restore.empty()) return normalized;
    return unmask(std::move(*normalized), masked);
}

}  // namespace

const TextNormalizer& TextNormalizer::shared() {
    static const TextNormalizer instance;
    return instance;
}

std::string TextNormalizer::normalize(const std::string& text) const {
    return take([&] { return textnorm::normalize(text); }).value_or(text);
}

std::string TextNormalizer::normalizeSentence(const std::string& text) const {
    return maskedSentence(text, std::nullopt).value_or(text);
}

std::string TextNormalizer::normalizeSentence(const std::string& text, std::uint32_t maxSpanTokens) const {
    return maskedSentence(text, maxSpanTokens).value_or(text);
}

std::string TextNormalizer::tnNormalize(const std::string& text) const {
    return take([&] { return textnorm::tn_normalize(text); }).value_or(text);
}

std::string TextNormalizer::tnNormalizeSentence(const std::string& text) const {
    return take([&] { return textnorm::tn_normalize_sentence(text); }).value_or(text);
}

ASRResult TextNormalizer::normalize(const ASRResult& result) const {
    const auto normalized = maskedSentence(result.text, std::nullopt);
    // A refused or unchanged text returns the result whole, metrics included. Only a real change
    // drops the metrics below; the other fields are copied as they were.
    if (!normalized || *normalized == result.text) return result;
    ASRResult copy = result;
    copy.text = *normalized;
    copy.performanceMetrics.reset();
    return copy;
}

void TextNormalizer::addRule(const std::string& spoken, const std::string& written) const {
    nemo_add_rule(spoken.c_str(), written.c_str());
}

bool TextNormalizer::removeRule(const std::string& spoken) const { return nemo_remove_rule(spoken.c_str()); }

void TextNormalizer::clearRules() const { nemo_clear_rules(); }

std::int64_t TextNormalizer::ruleCount() const { return static_cast<std::int64_t>(nemo_rule_count()); }

std::optional<std::string> TextNormalizer::version() const {
    const char* v = nemo_version();
    // The null test has to come first, since building a std::string from a null pointer is
    // undefined.
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

}  // namespace DuzudAdeve
