/*
 * Converts Mandarin text into a phonetic string. phonemize drives the work: it reads numbers out,
 * normalises spaces and punctuation, splits the text into character views and has segment cut
 * these into punctuation, literals and readings from the custom lexicon or the dictionary. A lone
 * character with several dictionary readings first gets the first one and is noted as a target,
 * which disambiguate may answer better when a polyphone model is present. Syllables then gather
 * across neighbouring segments until punctuation or literal text ends the run, so erhua merging
 * and tone sandhi see the whole run. Segments and views point into the normalised text and the
 * dictionary, so both must outlive them.
 */
#include "DuzudAdeve/TTS/FrontEnd/MandarinG2P.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/TTS/KokoroAneError.h"
#include "DuzudAdeve/src/TTS/FrontEnd/Mandarin/MandarinInternals.h"
#include "platform/foundation/Characters.h"
#include "platform/foundation/Text.h"
#include "platform/neural/FeatureProvider.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

namespace pt = platform::text;
using MandarinPinyinNormalizer::Syllable;
using Internals = MandarinG2PInternals;
using Segment = Internals::Segment;
using SegmentKind = Internals::SegmentKind;

namespace {

// A function-local static is built on first use, so the logger does not depend on the
// initialisation order of other globals.
const AppLogger& mandarinLogger() {
    static const AppLogger instance("MandarinG2P");
    return instance;
}

constexpr std::string_view kErChar = "儿";

Segment mandarinTextSegment(SegmentKind kind, std::string text) {
    Segment segment;
    segment.kind = kind;
    segment.text = std::move(text);
    return segment;
}

// The characters of a text as views into it.
std::vector<std::string_view> characterViews(std::string_view text) {
    std::vector<std::string_view> views;
    // The views are cut from the caller's text, not from the graphemes result, so they stay valid
    // as long as that text does. The running offset needs the graphemes to cover the text in order
    // without gaps.
    std::size_t at = 0;
    for (const auto& character : pt::graphemes(text)) {
        views.push_back(text.substr(at, character.size()));
        at += character.size();
    }
    return views;
}

// Scalars that are a character on their own and never join a neighbour into one (no combining, joining,
// emoji, Hangul or line-ending property): between two of them a text always splits, so a text of only
// these is split by its scalars without the break rules.
bool standsAlone(char32_t c) {
    // The range ends matter: 0x3029 stops before the combining tone marks at U+302A, 0x3096 before
    // the combining voiced marks at U+3099, and 0x2027 before the line separator U+2028. Carriage
    // return is left out because CR and LF together form one character.
    return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == 0xA3 || c == 0xA5 || (c >= 0x2010 && c <= 0x2027) ||
           c == 0x20AC || (c >= 0x3000 && c <= 0x3029) || (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A0 && c <= 0x30FF) ||
           (c >= 0x3100 && c <= 0x312F) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xFF01 && c <= 0xFF5E);
}

// Gives the byte count of a character from its first byte, for example 0xE4, the lead byte of 你,
// gives 3. The offset must lie on a character start in valid UTF-8, since a continuation byte
// would count as length 1.
std::size_t utf8Length(unsigned char lead) { return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

// Spans several characters without copying, from the start of the first to the end of the last:
// from 2 and length 3 cover chars[2] to chars[4]. The views must lie back to back in one buffer,
// and length must be at least 1.
std::string_view joinedView(const std::vector<std::string_view>& chars, std::size_t from, std::size_t length) {
    const char* begin = chars[from].data();
    const auto& last = chars[from + length - 1];
    return {begin, static_cast<std::size_t>(last.data() + last.size() - begin)};
}

}  // namespace

// MARK: - Polyphone model

struct MandarinG2pwModel::Impl {
    Impl(std::shared_ptr<const platform::NeuralModel> model, MandarinBertTokenizer tokenizer,
         MandarinPolyphoneCatalog catalog, int maxLength)
        : model(std::move(model)), tokenizer(std::move(tokenizer)), catalog(std::move(catalog)), maxLength(maxLength) {}
    std::shared_ptr<const platform::NeuralModel> model;
    MandarinBertTokenizer tokenizer;
    MandarinPolyphoneCatalog catalog;
    // Passed to the tokenizer's encode as its length limit for each text.
    int maxLength;
    // Held by disambiguate for a whole text, so encoding and predictions on one model object run
    // for one caller at a time.
    std::mutex lock;
};

MandarinG2pwModel::MandarinG2pwModel(std::shared_ptr<const platform::NeuralModel> model, MandarinBertTokenizer tokenizer,
                                     MandarinPolyphoneCatalog catalog, int maxLength)
    : impl_(std::make_unique<Impl>(std::move(model), std::move(tokenizer), std::move(catalog), maxLength)) {}

// Defined here because the unique_ptr can only delete Impl where its type is complete.
MandarinG2pwModel::~MandarinG2pwModel() = default;

// Throws when the product of the dimensions differs from the number of values. Twelve values fit
// [1, 12], while [1, 10] reports 10 expected and 12 given. An empty shape has the product 1, so it
// needs exactly one value.
void MandarinG2pwModelInternals::checkShape(std::size_t values, const std::vector<std::int64_t>& shape) {
    std::int64_t count = 1;
    for (std::int64_t dimension : shape) count *= dimension;
    if (count == static_cast<std::int64_t>(values)) return;
    std::string written = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) written += (i ? ", " : "") + std::to_string(shape[i]);
    written += "]";
    throw InferenceError::shapeMismatch("expected " + std::to_string(count) + " elements for shape " + written +
                                        ", got " + std::to_string(values));
}

// Picks the candidate label with the highest score; on a tie the earlier candidate stays.
// Candidates outside the scores are skipped: with {4, 9} and 8 scores only 4 competes. If none
// beats minus infinity, the first candidate is returned. The list must not be empty, which
// disambiguate checks before calling.
int MandarinG2pwModelInternals::choose(const std::vector<int>& candidates, const std::vector<float>& scores) {
    int chosen = candidates.front();
    float best = -std::numeric_limits<float>::infinity();
    for (int candidate : candidates) {
        if (candidate < 0 || candidate >= static_cast<int>(scores.size())) continue;
        if (scores[candidate] > best) {
            best = scores[candidate];
            chosen = candidate;
        }
    }
    return chosen;
}

namespace {

platform::MultiArray makeG2pwInt32Array(std::vector<std::int32_t> values, std::vector<std::int64_t> shape) {
    // The count has to be checked before the moves below empty both vectors.
    MandarinG2pwModelInternals::checkShape(values.size(), shape);
    return platform::MultiArray::of(std::move(shape), std::move(values));
}

// The scores of a logits array of any element type, written into `out` (whose buffer is reused).
void flattenScores(const platform::MultiArray& array, std::vector<float>& out) {
    out.resize(static_cast<std::size_t>(array.count()));
    // The block copy holds only for float32 values lying without gaps; any other type or layout is
    // read by element index and converted.
    if (array.dataType() == platform::ArrayDataType::float32 && array.isDense()) {
        const auto* data = array.dataPointer<float>();
        std::copy(data, data + out.size(), out.begin());
    } else {
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(array.value(static_cast<std::int64_t>(i)));
    }
}

}  // namespace

// Returns the chosen bopomofo label by character index. The text is encoded once and the model
// runs once per usable target. A target without a token position, candidates or a label is simply
// absent from the result, which lets the caller keep its dictionary reading.
std::map<int, std::string> MandarinG2pwModelInternals::disambiguate(const MandarinG2pwModel& g2pw,
                                                                    const std::vector<std::string_view>& chars,
                                                                    const std::vector<int>& targets) {
    auto& impl = *g2pw.impl_;
    std::map<int, std::string> answers;
    if (targets.empty()) return answers;
    std::lock_guard guard(impl.lock);
    auto encoded = MandarinBertTokenizerInternals::encode(impl.tokenizer, chars, impl.maxLength);
    // Taken before inputIds is moved into the inputs below, which would leave no length to read.
    const std::int64_t n = static_cast<std::int64_t>(encoded.inputIds.size());
    // The inputs are built once for every target of the text: only the position's one value changes.
    const auto targetPosition = makeG2pwInt32Array({0}, {1});
    const platform::DictionaryFeatureProvider inputs(
        {{"input_ids", makeG2pwInt32Array(std::move(encoded.inputIds), {1, n})},
         {"attention_mask", makeG2pwInt32Array(std::move(encoded.attentionMask), {1, n})},
         {"token_type_ids", makeG2pwInt32Array(std::move(encoded.tokenTypeIds), {1, n})},
         {"target_position", targetPosition}},
        impl.model->name());
    std::vector<float> scores;
    for (int target : targets) {
        // These bounds guard both the character lookup and the token position lookup below, as the
        // encoding may hold fewer positions than there are characters.
        if (target < 0 || target >= static_cast<int>(chars.size()) ||
            target >= static_cast<int>(encoded.tokenPositionForChar.size()))
            continue;
        const auto* candidates = MandarinPolyphoneCatalogInternals::candidates(impl.catalog, chars[target]);
        if (!candidates || candidates->empty()) continue;
        // The inputs were built before this write, so it relies on the array placed in them
        // sharing its storage with targetPosition. It must come before each prediction.
        targetPosition.dataPointer<std::int32_t>()[0] = encoded.tokenPositionForChar[target];
        // input_ids, attention_mask, token_type_ids: int32 [1, N]; target_position: int32 [1]
        //   -> logits: any numeric type, one score per catalogue label in storage order.
        const auto output = impl.model->prediction(inputs);
        const auto logits = output.featureValue("logits");
        // The throw discards answers already found for earlier targets, so a text gets its model
        // answers together or not at all.
        if (!logits) throw InferenceError::missingOutput("logits");
        flattenScores(*logits, scores);
        const int chosen = choose(*candidates, scores);
        if (const auto label = MandarinPolyphoneCatalogInternals::bopomofo(impl.catalog, chosen))
            answers.emplace(target, *label);
    }
    return answers;
}

// MARK: - Phonemizer

namespace {

// Records, for each possible first scalar below 0x10000, the scalar count of the longest phrase
// starting with it, so that segment can skip hopeless phrase lookups. Phrases of 2 and 4 scalars
// with the same start leave 4; zero means that no phrase starts there.
std::shared_ptr<const std::vector<std::uint8_t>> phraseLengthsByFirstScalar(const MandarinPinyinDict& dict) {
    auto lengths = std::make_shared<std::vector<std::uint8_t>>(0x10000, 0);
    for (const auto& [phrase, readings] : dict.phrases()) {
        const char32_t first = pt::firstScalar(phrase);
        // Scalars past the table are not recorded; segment falls back to the dictionary's longest
        // phrase length for them.
        if (first >= 0x10000) continue;
        const std::size_t count = std::min<std::size_t>(pt::scalars(phrase).size(), 255);
        auto& longest = (*lengths)[first];
        longest = std::max(longest, static_cast<std::uint8_t>(count));
    }
    return lengths;
}

}  // namespace

// The length table is built from *dict_, not from the parameter, which has been moved from by
// then. dict_ must therefore be declared before phraseLengthByFirst_, because members are
// initialised in declaration order.
MandarinG2P::MandarinG2P(MandarinPinyinDict dict, std::optional<MandarinJiebaHmm> jiebaHmm,
                         std::shared_ptr<MandarinG2pwModel> g2pw)
    : dict_(std::make_shared<const MandarinPinyinDict>(std::move(dict))),
      jiebaHmm_(jiebaHmm ? std::make_shared<const MandarinJiebaHmm>(std::move(*jiebaHmm)) : nullptr),
      g2pw_(std::move(g2pw)),
      customLexicon_(std::make_shared<const MandarinCustomLexicon>()),
      phraseLengthByFirst_(phraseLengthsByFirstScalar(*dict_)) {}

// Leaves jiebaHmm_ and g2pw_ at their defaults; segment and phonemize test them before use.
MandarinG2P::MandarinG2P(MandarinPinyinDict dict, MandarinCustomLexicon customLexicon)
    : dict_(std::make_shared<const MandarinPinyinDict>(std::move(dict))),
      customLexicon_(std::make_shared<const MandarinCustomLexicon>(std::move(customLexicon))),
      phraseLengthByFirst_(phraseLengthsByFirstScalar(*dict_)) {}

// Replaces the whole lexicon instead of adding to it. segment picks up the current one at the
// start of its scan.
void MandarinG2P::setCustomLexicon(MandarinCustomLexicon lexicon) {
    customLexicon_ = std::make_shared<const MandarinCustomLexicon>(std::move(lexicon));
}

// True as soon as one scalar is an ideograph or the zero sign U+3007. Kana, Latin letters or
// punctuation alone give false, and so does an empty text.
bool MandarinG2P::looksLikeHanzi(std::string_view text) {
    for (char32_t s : pt::scalars(text)) {
        if ((s >= 0x4E00 && s <= 0x9FFF) || (s >= 0x3400 && s <= 0x4DBF) || (s >= 0xF900 && s <= 0xFAFF) ||
            (s >= 0x20000 && s <= 0x2FA1F) || (s >= 0x30000 && s <= 0x3134F) || s == 0x3007)
            return true;
    }
    return false;
}

namespace {

const std::unordered_map<std::string_view, std::string_view>& punctuationReplacements() {
    // Every replacement is a single scalar that stands alone, which the fast path needs to keep
    // scalars equal to characters. Both kinds of corner bracket map to the same pair of curly
    // quotes.
    static const std::unordered_map<std::string_view, std::string_view> table{
        {"，", ","}, {"、", ","}, {"。", "."}, {"！", "!"}, {"？", "?"}, {"；", ";"}, {"：", ":"},
        {"（", "("}, {"）", ")"}, {"／", "/"}, {"「", "\u201C"}, {"『", "\u201C"}, {"」", "\u201D"}, {"』", "\u201D"},
    };
    return table;
}

// normalizeText and the characters of its result in one pass, for a valid text whose every scalar stands
// alone (none when it has another one). Punctuation is replaced by one scalar and a space run by one space,
// so the result's scalars are its characters.
std::optional<std::string> normalizeStandaloneText(std::string_view text) {
    // The byte lengths below come from lead bytes alone, so invalid UTF-8 has to leave for the
    // grapheme path first.
    if (!pt::isValidUTF8(text)) return std::nullopt;
    const auto& replacements = punctuationReplacements();
    std::string out;
    out.reserve(text.size());
    bool inSpace = false;
    for (std::size_t at = 0; at < text.size();) {
        const auto character = text.substr(at, utf8Length(static_cast<unsigned char>(text[at])));
        at += character.size();
        // A one-byte character in valid UTF-8 is ASCII, so widening the char directly cannot turn
        // negative.
        const char32_t scalar = character.size() == 1 ? static_cast<char32_t>(character[0]) : pt::firstScalar(character);
        if (!standsAlone(scalar)) return std::nullopt;
        // No ideograph is white space: most characters skip the property lookup.
        const bool ideograph = (scalar >= 0x3400 && scalar <= 0x4DBF) || (scalar >= 0x4E00 && scalar <= 0x9FFF);
        if (scalar < 0x80 ? (scalar == ' ' || scalar == '\t' || scalar == '\n') : !ideograph && pt::isWhiteSpace(scalar)) {
            // Nothing is written for leading space, and one space stands for a whole run: " 你  好，
            // " becomes "你 好,".
            if (!inSpace && !out.empty()) out += ' ';
            inSpace = true;
            continue;
        }
        inSpace = false;
        // The replaced marks are all CJK or full-width punctuation.
        const bool mark = (scalar >= 0x3000 && scalar <= 0x303F) || (scalar >= 0xFF00 && scalar <= 0xFFEF);
        // The range test decides whether the table is consulted at all. A new table key outside
        // these two ranges would be replaced by normalizeText but missed here.
        const auto found = mark ? replacements.find(character) : replacements.end();
        out += found == replacements.end() ? character : found->second;
    }
    // Runs were already collapsed, so at most one trailing space can be left.
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace

// The general path for text that normalizeStandaloneText declines. It applies the same space and
// punctuation rules, but to whole graphemes, so a mark followed by a combining scalar does not
// match the table.
std::string Internals::normalizeText(std::string_view text) {
    const auto& replacements = punctuationReplacements();
    std::string out;
    bool inSpace = false;
    for (const auto& character : pt::graphemes(text)) {
        if (pt::isWhiteSpaceCharacter(character)) {
            if (!inSpace && !out.empty()) out += ' ';
            inSpace = true;
            continue;
        }
        inSpace = false;
        const auto found = replacements.find(character);
        out += found == replacements.end() ? std::string_view(character) : found->second;
    }
    return pt::trimmed(out);
}

// Scans left to right and at each position tries punctuation or ASCII, then the custom lexicon,
// then the longest dictionary phrase. What matches none of them joins a run that flushHanziRun
// resolves later. The targets pair a segment index with a character position, so segments must not
// be inserted or removed while they are in use.
Internals::SegmentResult Internals::segment(const MandarinG2P& g2p, const std::vector<std::string_view>& chars) {
    SegmentResult result;
    auto& segments = result.segments;
    segments.reserve(chars.size());  // a text gives about one segment per character at most
    const auto& dict = *g2p.dict_;
    // The floor of 2 equals the shortest phrase length tried below, so runs of one or two
    // characters never go to the word cutter.
    const std::size_t longestPhrase = std::max<std::size_t>(2, dict.maxPhraseCharCount());
    std::string literal;
    std::size_t runStart = 0, runLength = 0;

    auto flushLiteral = [&] {
        if (literal.empty()) return;
        segments.push_back(mandarinTextSegment(SegmentKind::literal, std::move(literal)));
        // A moved-from string has an unspecified value, so it is cleared before reuse.
        literal.clear();
    };
    auto appendPhrase = [&](std::span<const std::string> readings, std::size_t from, std::size_t length) {
        Segment& segment = segments.emplace_back();
        segment.kind = SegmentKind::pinyin;
        segment.firstChar = static_cast<std::uint32_t>(from);
        segment.charCount = static_cast<std::uint32_t>(length);
        segment.readings = readings;
    };
    // Pending literal text always comes before the pending run, since ASCII and punctuation flush
    // the run before they are handled. Writing the literal out first therefore keeps the segments
    // in text order.
    auto flushHanziRun = [&] {
        if (runLength == 0) return;
        flushLiteral();
        std::vector<std::size_t> wordLengths;
        // Every phrase starting in the run was looked up already and is absent, so the cut matters only when
        // a word of it can be longer than the longest phrase.
        if (g2p.jiebaHmm_ && runLength > longestPhrase) {
            wordLengths = MandarinJiebaHmmInternals::cut(
                *g2p.jiebaHmm_, std::span<const std::string_view>(chars).subspan(runStart, runLength));
        } else {
            wordLengths.assign(runLength, 1);
        }
        std::size_t consumed = 0;
        for (std::size_t n : wordLengths) {
            // Keeps a word from reaching past the run: with 5 characters and word lengths 3 and 4,
            // the second is cut to 2.
            n = std::min(n, runLength - consumed);
            const std::size_t at = runStart + consumed;
            // A word no longer than the longest phrase was looked up where it starts, and is absent.
            if (n > longestPhrase) {
                if (const auto found = dict.phrases().find(joinedView(chars, at, n)); found != dict.phrases().end()) {
                    appendPhrase(found->second, at, n);
                    consumed += n;
                    continue;
                }
            }
            for (std::size_t k = 0; k < n; ++k) {
                const std::size_t p = at + k;
                const auto found = dict.singles().find(pt::firstScalar(chars[p]));
                if (!chars[p].empty() && found != dict.singles().end() && !found->second.empty()) {
                    // segments.size() is the index that the segment appended next will get, so the
                    // target must be recorded before appendPhrase. The first reading is the
                    // default that stays if the model gives no answer.
                    if (found->second.size() >= 2) result.targets.push_back({segments.size(), p});
                    appendPhrase(std::span(found->second).first(1), p, 1);
                } else {
                    // A character without a reading is kept as its own text, which phonemize
                    // copies to the output unchanged.
                    segments.push_back(mandarinTextSegment(SegmentKind::literal, std::string(chars[p])));
                }
            }
            consumed += n;
        }
        runLength = 0;
    };

    const auto& lexicon = *g2p.customLexicon_;
    std::size_t i = 0;
    while (i < chars.size()) {
        const auto c = chars[i];
        const char32_t first = pt::firstScalar(c);
        // An ideograph is never punctuation: most characters skip the lookup.
        const bool punctuation = !(first >= 0x4E00 && first <= 0x9FFF) && MandarinBopomofoMap::isAllowedPunctuation(c);
        // This test precedes the lexicon lookup, so no lexicon match can start at punctuation or
        // an ASCII character. ASCII that is not allowed punctuation gathers in the literal.
        if (punctuation || first < 0x80) {
            flushHanziRun();
            if (punctuation) {
                flushLiteral();
                segments.push_back(mandarinTextSegment(SegmentKind::punctuation, std::string(c)));
            } else {
                literal += c;
            }
            ++i;
            continue;
        }
        // Looked up before the dictionary, so a lexicon entry wins even over a longer phrase
        // starting at the same character.
        if (const auto match = lexicon.longestMatch(chars, i)) {
            flushHanziRun();
            flushLiteral();
            // Consecutive syllable tokens are one run; consecutive bopomofo tokens one literal text.
            const auto& tokens = *match->tokens;
            // Only the inner loops advance t, so a further token kind would need its own branch
            // for this loop to move on.
            for (std::size_t t = 0; t < tokens.size();) {
                if (tokens[t].kind == MandarinCustomLexicon::Token::Kind::syllable) {
                    Segment segment;
                    segment.kind = SegmentKind::syllables;
                    segment.fromLexicon = true;
                    for (; t < tokens.size() && tokens[t].kind == MandarinCustomLexicon::Token::Kind::syllable; ++t)
                        segment.syllables.push_back(tokens[t].syllable);
                    segments.push_back(std::move(segment));
                } else {
                    std::string text;
                    for (; t < tokens.size() && tokens[t].kind == MandarinCustomLexicon::Token::Kind::bopomofo; ++t)
                        text += tokens[t].bopomofo;
                    segments.push_back(mandarinTextSegment(SegmentKind::literal, std::move(text)));
                }
            }
            i += match->length;
            continue;
        }
        bool matched = false;
        // A phrase starting here has at most as many characters as scalars.
        const std::size_t startsPhrase = first < 0x10000 ? (*g2p.phraseLengthByFirst_)[first] : longestPhrase;
        if (chars.size() - i >= 2 && startsPhrase >= 2) {
            // Longest first, so a short phrase cannot hide a longer one. With 3 characters left
            // and a recorded length of 4, lengths 3 and 2 are tried.
            for (std::size_t length = std::min({chars.size() - i, longestPhrase, startsPhrase}); length >= 2; --length) {
                const auto found = dict.phrases().find(joinedView(chars, i, length));
                if (found == dict.phrases().end()) continue;
                flushHanziRun();
                flushLiteral();
                appendPhrase(found->second, i, length);
                i += length;
                matched = true;
                break;
            }
        }
        if (matched) continue;
        // Only the first character sets the start. Every other path flushes the run before moving
        // on, so its characters are always adjacent.
        if (runLength == 0) runStart = i;
        ++runLength;
        ++i;
    }
    // The run goes first because its flush also writes the literal before it; the second call
    // covers a text that ends in a literal with no run.
    flushHanziRun();
    flushLiteral();
    return result;
}

// Throws when nothing is left after normalising or when no output results. A failure in the
// polyphone model is only logged, and the dictionary readings are used.
std::string MandarinG2P::phonemize(std::string_view text) const {
    const std::string numbersRead = MandarinNumberNormalizer::normalize(text);
    auto standalone = normalizeStandaloneText(numbersRead);
    const bool split = standalone.has_value();
    // chars holds views into this string, so it has to stay alive and unchanged until the output
    // is complete.
    const std::string normalized = split ? std::move(*standalone) : Internals::normalizeText(numbersRead);
    if (normalized.empty()) throw KokoroAneError::inputProcessingFailed("(empty input)");
    std::vector<std::string_view> chars;
    if (split) {
        // Most ideographs take 3 bytes in UTF-8, so this estimate fits Chinese text; ASCII merely
        // makes the vector grow.
        chars.reserve(normalized.size() / 3 + 1);
        for (std::size_t at = 0; at < normalized.size();) {
            chars.push_back(std::string_view(normalized).substr(at, utf8Length(static_cast<unsigned char>(normalized[at]))));
            at += chars.back().size();
        }
    } else {
        chars = characterViews(normalized);
    }
    auto [segments, targets] = Internals::segment(*this, chars);

    if (g2pw_ && !targets.empty()) {
        std::vector<int> positions;
        for (const auto& target : targets) positions.push_back(static_cast<int>(target.charPos));
        // disambiguate hands over its answers only on success, so if it throws, no segment has
        // been touched yet.
        try {
            const auto answers = MandarinG2pwModelInternals::disambiguate(*g2pw_, chars, positions);
            for (const auto& target : targets) {
                const auto found = answers.find(static_cast<int>(target.charPos));
                if (found == answers.end()) continue;
                // The chosen reading joins its neighbours as a syllable, spelt as a dictionary reading is;
                // a label that spells no syllable is copied as it stands.
                auto& segment = segments[target.segmentIdx];
                if (const auto syllable = MandarinPinyinNormalizer::fromBopomofo(found->second)) {
                    // Resetting drops the old dictionary reading. Replacing the segment in place
                    // keeps the other targets' indexes right, and the character position set below
                    // lets sandhi and the 儿 test still see the source character.
                    segment = Segment{};
                    segment.kind = SegmentKind::syllables;
                    segment.syllables = {*syllable};
                    segment.firstChar = static_cast<std::uint32_t>(target.charPos);
                    segment.charCount = 1;
                } else {
                    // An override is written like literal text and ends the pending run, so no
                    // sandhi or erhua crosses it.
                    segment = mandarinTextSegment(SegmentKind::bopomofoOverride,
                                          MandarinPolyphoneCatalogInternals::toneDigitForm(found->second));
                }
            }
        } catch (const std::exception& error) {
            mandarinLogger().warning(std::string("g2pW disambiguation failed (") + error.what() + ") \u2014 " +
                             "falling back to dict pick");
        }
    }

    std::string out;
    // pending, foldable and pendingChars are parallel: each syllable adds one entry to all three,
    // and they are cleared together.
    std::vector<Syllable> pending;
    std::vector<bool> foldable;
    std::vector<std::string_view> pendingChars;  // the character each pending syllable was read from, or empty
    // The k-th syllable of a segment comes from its k-th character when it has one syllable per character.
    auto characterOf = [&](const Segment& segment, std::size_t k, std::size_t syllableCount) {
        // A 3-character phrase with 2 readings offers no sure pairing, so each of its syllables
        // gets an empty view instead of a wrong character.
        return syllableCount == segment.charCount && k < segment.charCount ? chars[segment.firstChar + k]
                                                                         : std::string_view();
    };
    // Unlike characterOf, this compares by position even when syllable and character counts
    // differ.
    auto readFromEr = [&](const Segment& segment, std::size_t k) {
        return k < segment.charCount && chars[segment.firstChar + k] == kErChar;
    };
    // A text repeats few syllables: each reading is read and each spelling written once per call.
    std::unordered_map<const std::string*, Syllable> readSyllables;
    std::unordered_map<std::string, std::optional<std::string>> spellings;
    auto flushPending = [&] {
        if (pending.empty()) return;
        // Merging comes first, so that sandhi works on the syllables as they stand after folding.
        MandarinErhua::merge(pending, foldable, pendingChars);
        MandarinToneSandhi::apply(pending, pendingChars);
        for (const auto& syllable : pending) {
            // The key holds all that encode depends on: base "ma" with tone 3 gives "ma3-", or
            // "ma3r" with erhua. A tone of one digit keeps the keys distinct.
            std::string key = syllable.base;
            key += static_cast<char>('0' + syllable.tone);
            key += syllable.erhua ? 'r' : '-';
            auto spelt = spellings.find(key);
            if (spelt == spellings.end())
                spelt = spellings
                            .emplace(std::move(key),
                                     MandarinBopomofoMap::encode(syllable.base, syllable.tone, syllable.erhua))
                            .first;
            // A failed spelling is cached as an empty optional, so it is encoded once but warned
            // about at each occurrence.
            if (const auto& encoded = spelt->second)
                out += *encoded;
            else
                mandarinLogger().warning("Mandarin G2P dropped untranslatable syllable '" + syllable.base +
                                 std::to_string(syllable.tone) + "'");
        }
        pending.clear();
        foldable.clear();
        pendingChars.clear();
    };
    for (const auto& segment : segments) {
        switch (segment.kind) {
            case SegmentKind::pinyin:
                for (std::size_t k = 0; k < segment.readings.size(); ++k) {
                    // Readings are the dictionary's own strings: their addresses name them.
                    const std::string& reading = segment.readings[k];
                    auto read = readSyllables.find(&reading);
                    if (read == readSyllables.end())
                        read = readSyllables.emplace(&reading, MandarinPinyinNormalizer::normalize(reading)).first;
                    pending.push_back(read->second);
                    foldable.push_back(readFromEr(segment, k));
                    pendingChars.push_back(characterOf(segment, k, segment.readings.size()));
                }
                break;
            case SegmentKind::syllables:
                pending.insert(pending.end(), segment.syllables.begin(), segment.syllables.end());
                for (std::size_t k = 0; k < segment.syllables.size(); ++k) {
                    // Lexicon syllables may all fold, whatever their characters; other syllables
                    // only where the character is 儿.
                    foldable.push_back(segment.fromLexicon || readFromEr(segment, k));
                    pendingChars.push_back(characterOf(segment, k, segment.syllables.size()));
                }
                break;
            case SegmentKind::punctuation:
            case SegmentKind::literal:
            case SegmentKind::bopomofoOverride:
                // Pending syllables precede this text, so they must be written out before it.
                flushPending();
                out += segment.text;
                break;
        }
    }
    flushPending();
    // Reached, for example, when every syllable was dropped as untranslatable and there was no
    // other text to copy.
    if (out.empty())
        throw KokoroAneError::inputProcessingFailed("Mandarin G2P produced no phonemes for input '" + std::string(text) + "'");
    return out;
}

}  // namespace DuzudAdeve
