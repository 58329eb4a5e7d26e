/*
 * Turns Japanese text into a phoneme string with spaces between words. phonemize normalises the
 * text, has the tokenizer cut it into words with readings, and converts those readings to
 * hiragana. romajiTokens then merges neighbouring words that the word list knows as one, spells
 * them through romajiWord and singleMapping, and decides where spaces go. Last come passes over
 * the joined string that tidy spaces, brackets and glottal stops, in an order that matters.
 */
#include "DuzudAdeve/src/TTS/FrontEnd/Japanese/JapaneseCutletRules.h"

#include <algorithm>
#include <unordered_map>

#include "DuzudAdeve/src/TTS/FrontEnd/Japanese/JapaneseNumberReader.h"
#include "DuzudAdeve/src/TTS/FrontEnd/Japanese/JapaneseTokenizer.h"
#include "platform/foundation/Characters.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve::JapaneseCutlet {

namespace {

using Table = std::unordered_map<std::string_view, std::string_view>;

// Keys are one or two hiragana, a few katakana that have no hiragana counterpart in the conversion
// below, and punctuation. The two combining voicing marks map to an empty string, so a key can be
// present and still have no sound.
const Table& kanaTable() {
    static const Table table = {
        // single kana
        {"ぁ", "a"}, {"あ", "a"}, {"ぃ", "i"}, {"い", "i"}, {"ぅ", "ɯ"}, {"う", "ɯ"},
        {"ぇ", "e"}, {"え", "e"}, {"ぉ", "o"}, {"お", "o"}, {"か", "ka"}, {"が", "ɡa"},
        {"き", "kʲi"}, {"ぎ", "ɡʲi"}, {"く", "kɯ"}, {"ぐ", "ɡɯ"}, {"け", "ke"}, {"げ", "ɡe"},
        {"こ", "ko"}, {"ご", "ɡo"}, {"さ", "sa"}, {"ざ", "ʣa"}, {"し", "ɕi"}, {"じ", "ʥi"},
        {"す", "sɨ"}, {"ず", "zɨ"}, {"せ", "se"}, {"ぜ", "ʣe"}, {"そ", "so"}, {"ぞ", "ʣo"},
        {"た", "ta"}, {"だ", "da"}, {"ち", "ʨi"}, {"ぢ", "ʥi"}, {"つ", "ʦɨ"}, {"づ", "zɨ"},
        {"て", "te"}, {"で", "de"}, {"と", "to"}, {"ど", "do"}, {"な", "na"}, {"に", "ɲi"},
        {"ぬ", "nɯ"}, {"ね", "ne"}, {"の", "no"}, {"は", "ha"}, {"ば", "ba"}, {"ぱ", "pa"},
        {"ひ", "çi"}, {"び", "bʲi"}, {"ぴ", "pʲi"}, {"ふ", "ɸɯ"}, {"ぶ", "bɯ"}, {"ぷ", "pɯ"},
        {"へ", "he"}, {"べ", "be"}, {"ぺ", "pe"}, {"ほ", "ho"}, {"ぼ", "bo"}, {"ぽ", "po"},
        {"ま", "ma"}, {"み", "mʲi"}, {"む", "mɯ"}, {"め", "me"}, {"も", "mo"}, {"ゃ", "ja"},
        {"や", "ja"}, {"ゅ", "jɯ"}, {"ゆ", "jɯ"}, {"ょ", "jo"}, {"よ", "jo"}, {"ら", "ɾa"},
        {"り", "ɾʲi"}, {"る", "ɾɯ"}, {"れ", "ɾe"}, {"ろ", "ɾo"}, {"ゎ", "βa"}, {"わ", "βa"},
        {"ゐ", "i"}, {"ゑ", "e"}, {"を", "o"}, {"ゔ", "vɯ"}, {"ゕ", "ka"}, {"ゖ", "ke"},
        {"ヷ", "va"}, {"ヸ", "vʲi"}, {"ヹ", "ve"}, {"ヺ", "vo"},
        // two-kana combinations
        {"いぇ", "je"}, {"うぃ", "βi"}, {"うぇ", "βe"}, {"うぉ", "βo"}, {"きぇ", "kʲe"}, {"きゃ", "kʲa"},
        {"きゅ", "kʲɨ"}, {"きょ", "kʲo"}, {"ぎゃ", "ɡʲa"}, {"ぎゅ", "ɡʲɨ"}, {"ぎょ", "ɡʲo"}, {"くぁ", "kᵝa"},
        {"くぃ", "kᵝi"}, {"くぇ", "kᵝe"}, {"くぉ", "kᵝo"}, {"ぐぁ", "ɡᵝa"}, {"ぐぃ", "ɡᵝi"}, {"ぐぇ", "ɡᵝe"},
        {"ぐぉ", "ɡᵝo"}, {"しぇ", "ɕe"}, {"しゃ", "ɕa"}, {"しゅ", "ɕɨ"}, {"しょ", "ɕo"}, {"じぇ", "ʥe"},
        {"じゃ", "ʥa"}, {"じゅ", "ʥɨ"}, {"じょ", "ʥo"}, {"ちぇ", "ʨe"}, {"ちゃ", "ʨa"}, {"ちゅ", "ʨɨ"},
        {"ちょ", "ʨo"}, {"ぢゃ", "ʥa"}, {"ぢゅ", "ʥɨ"}, {"ぢょ", "ʥo"}, {"つぁ", "ʦa"}, {"つぃ", "ʦʲi"},
        {"つぇ", "ʦe"}, {"つぉ", "ʦo"}, {"てぃ", "tʲi"}, {"てゅ", "tʲɨ"}, {"でぃ", "dʲi"}, {"でゅ", "dʲɨ"},
        {"とぅ", "tɯ"}, {"どぅ", "dɯ"}, {"にぇ", "ɲe"}, {"にゃ", "ɲa"}, {"にゅ", "ɲɨ"}, {"にょ", "ɲo"},
        {"ひぇ", "çe"}, {"ひゃ", "ça"}, {"ひゅ", "çɨ"}, {"ひょ", "ço"}, {"びゃ", "bʲa"}, {"びゅ", "bʲɨ"},
        {"びょ", "bʲo"}, {"ぴゃ", "pʲa"}, {"ぴゅ", "pʲɨ"}, {"ぴょ", "pʲo"}, {"ふぁ", "ɸa"}, {"ふぃ", "ɸʲi"},
        {"ふぇ", "ɸe"}, {"ふぉ", "ɸo"}, {"ふゅ", "ɸʲɨ"}, {"ふょ", "ɸʲo"}, {"みゃ", "mʲa"}, {"みゅ", "mʲɨ"},
        {"みょ", "mʲo"}, {"りゃ", "ɾʲa"}, {"りゅ", "ɾʲɨ"}, {"りょ", "ɾʲo"}, {"ゔぁ", "va"}, {"ゔぃ", "vʲi"},
        {"ゔぇ", "ve"}, {"ゔぉ", "vo"}, {"ゔゅ", "bʲɨ"}, {"ゔょ", "bʲo"},
        // punctuation and marks
        {"\u3002", "."}, {"\u3001", ","}, {"\uFF1F", "?"}, {"\uFF01", "!"}, {"\u300C", "\u201C"},
        {"\u300D", "\u201D"}, {"\u300E", "\u201C"}, {"\u300F", "\u201D"}, {"\uFF1A", ":"}, {"\uFF1B", ";"},
        {"\uFF08", "("}, {"\uFF09", ")"}, {"\u300A", "("}, {"\u300B", ")"}, {"\u3010", "["}, {"\u3011", "]"},
        {"\u30FB", " "}, {"\uFF0C", ","}, {"\uFF5E", "\u2014"}, {"\u301C", "\u2014"}, {"\u2014", "\u2014"},
        {"\u00AB", "\u201C"}, {"\u00BB", "\u201D"}, {"\u309A", ""}, {"\u3099", ""},
    };
    return table;
}

const std::unordered_set<std::string_view>& sutegana() {
    static const std::unordered_set<std::string_view> set = {"ゃ", "ゅ", "ょ", "ぁ", "ぃ", "ぅ", "ぇ", "ぉ"};
    return set;
}

const std::unordered_set<std::string_view>& odoriji() {
    static const std::unordered_set<std::string_view> set = {"\u3003", "\u3005", "\u309D", "\u309E", "\u30FD", "\u30FE"};
    return set;
}

// These small katakana lie outside the range that katakanaToHiragana converts, and NFKC leaves
// them alone. Without this step they would miss the kana table and fall silent.
const std::unordered_map<char32_t, char32_t>& katakanaPhoneticExtensions() {
    static const std::unordered_map<char32_t, char32_t> map = {
        {U'ㇰ', U'ク'}, {U'ㇱ', U'シ'}, {U'ㇲ', U'ス'}, {U'ㇳ', U'ト'}, {U'ㇴ', U'ヌ'}, {U'ㇵ', U'ハ'},
        {U'ㇶ', U'ヒ'}, {U'ㇷ', U'フ'}, {U'ㇸ', U'ヘ'}, {U'ㇹ', U'ホ'}, {U'ㇺ', U'ム'}, {U'ㇻ', U'ラ'},
        {U'ㇼ', U'リ'}, {U'ㇽ', U'ル'}, {U'ㇾ', U'レ'}, {U'ㇿ', U'ロ'},
    };
    return map;
}

// The result may be the fallback itself, so the text behind the fallback must outlive the use of
// the result.
std::string_view valueOr(std::string_view key, std::string_view fallback) {
    const auto value = kanaTableValue(key);
    return value ? *value : fallback;
}

// The string without its last scalar.
std::string_view withoutLastScalar(std::string_view text) {
    if (text.empty()) return text;
    // Walks back over UTF-8 continuation bytes to the start of the last scalar: "ɸɯ" has four
    // bytes and is cut after two, leaving "ɸ".
    std::size_t end = text.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

bool isWaveDash(std::string_view c) { return c == "\u301C" || c == "\uFF5E"; }

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::string_view> kanaTableValue(std::string_view key) {
    const auto& table = kanaTable();
    const auto it = table.find(key);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

std::size_t kanaTableSize() { return kanaTable().size(); }

// The longest entry is measured in bytes, the same unit in which romajiTokens adds up surfaces.
WordList::WordList(std::unordered_set<std::string> list) : words(std::move(list)) {
    for (const auto& w : words) longest = std::max(longest, w.size());
}

// Applies NFKC to runs of half-width forms and leaves the other text alone, apart from the range
// tilde.
std::string foldingHalfWidthForms(std::string_view text) {
    const auto scalars = platform::text::scalars(text);
    std::string out, pending;
    const auto flush = [&] {
        if (pending.empty()) return;
        out += platform::text::nfkc(pending);
        pending.clear();
    };
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        const char32_t c = scalars[i];
        // A run is collected before it is folded because a half-width voicing mark is a scalar of
        // its own: "ｶﾞ" becomes "ガ" only when both parts are normalised together.
        if (c >= 0xFF61 && c <= 0xFF9F) {
            pending += platform::text::utf8(c);
            continue;
        }
        flush();
        // NFKC would turn U+FF5E into a plain "~" but keeps U+301C, so a tilde before a digit is
        // changed to the form that survives: "～3" becomes "〜3".
        const bool rangeTilde =
            c == 0xFF5E && i + 1 < scalars.size() && platform::text::decimalDigitValue(scalars[i + 1]).has_value();
        out += platform::text::utf8(rangeTilde ? char32_t{0x301C} : c);
    }
    flush();
    return out;
}

bool isDecimalDigit(std::string_view character) {
    const auto scalars = platform::text::scalars(character);
    return scalars.size() == 1 && platform::text::decimalDigitValue(scalars[0]).has_value();
}

std::string normalize(std::string_view text) {
    const auto characters = platform::text::graphemes(text);
    std::string mapped;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const auto& c = characters[i];
        // A range is read with から, so "3〜5" becomes "3から5" before its digits are written out. This
        // has to come before NFKC, which would turn the full-width tilde into "~". A wave dash not
        // followed by a digit is kept.
        if (isWaveDash(c) && i + 1 < characters.size() && isDecimalDigit(characters[i + 1])) {
            mapped += "から";
            continue;
        }
        const auto scalars = platform::text::scalars(c);
        if (scalars.size() == 1) {
            const auto& extensions = katakanaPhoneticExtensions();
            if (const auto it = extensions.find(scalars[0]); it != extensions.end()) {
                mapped += platform::text::utf8(it->second);
                continue;
            }
        }
        mapped += c;
    }
    // NFKC also turns full-width digits into ASCII ones, so the loop below needs to look for ASCII
    // digits alone.
    const std::string composed = platform::text::nfkc(mapped);
    std::string out;
    for (std::size_t i = 0; i < composed.size();) {
        // Going byte by byte cannot split a character here, since no byte of a multi-byte UTF-8
        // sequence falls in the ASCII range.
        if (!isAsciiDigit(composed[i])) {
            out += composed[i++];
            continue;
        }
        // Numbers are written out in kanji and read by the dictionary with the words around them, as a text
        // that spells them reads: their kana alone would be cut into other words ("はち" a particle and "ち"),
        // and a counter after them would lose its number reading (年 "toɕi").
        std::size_t end = i;
        while (end < composed.size() && isAsciiDigit(composed[end])) ++end;
        out += JapaneseNumberReader::kanji(std::string_view(composed).substr(i, end - i));
        i = end;
    }
    return out;
}

std::string katakanaToHiragana(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : platform::text::scalars(text)) {
        // The two blocks lie 0x60 apart: カ (U+30AB) becomes か (U+304B). The long mark ー and ヷ to ヺ
        // lie above the range and stay as they are; singleMapping and the kana table know them in
        // that form.
        out += platform::text::utf8(c >= 0x30A1 && c <= 0x30F6 ? c - 0x60 : c);
    }
    return out;
}

// The two lists are parallel, so an index in one is the voiced partner in the other: ひ gives び.
// Kana already voiced, or without a voiced form, give nothing.
std::optional<std::string> addDakuten(std::string_view kana) {
    static const std::vector<std::string> plain = platform::text::graphemes("かきくけこさしすせそたちつてとはひふへほ");
    static const std::vector<std::string> voiced = platform::text::graphemes("がぎぐげござじずぜぞだぢづでどばびぶべぼ");
    const auto it = std::find(plain.begin(), plain.end(), kana);
    if (it == plain.end()) return std::nullopt;
    return voiced[static_cast<std::size_t>(it - plain.begin())];
}

// Gives the sound of c between its neighbours p and n, which are absent at the ends of a word. The
// order of the tests matters: repeat marks come first, then pairs from the table, then small kana,
// and the plain table value last.
std::string singleMapping(std::optional<std::string_view> p, std::string_view c, std::optional<std::string_view> n) {
    // The repeat mark sounds like the kana before it: in "すゝめ" it gives "sɨ". The voiced mark
    // below goes through addDakuten, so in "みすゞ" す becomes ず and gives "zɨ".
    if (c == "ゝ" || c == "ヽ") return p ? std::string(valueOr(*p, "")) : "";
    if (c == "ゞ" || c == "ヾ") {
        if (!p) return "";
        const auto voiced = addDakuten(*p);
        return voiced ? std::string(valueOr(*voiced, "")) : "";
    }
    // Four of the six marks have returned by now; the two left, U+3003 and U+3005, are silent.
    if (odoriji().contains(c)) return "";
    // A pair is spoken by its second kana. In "きゃ" the き finds the pair with n and gives nothing,
    // then ゃ finds it with p and gives "kʲa". Both tests must use the same table, or the sound
    // would be lost or doubled.
    if (p) {
        if (const auto pair = kanaTableValue(std::string(*p) + std::string(c))) return std::string(*pair);
    }
    if (n) {
        if (kanaTableValue(std::string(c) + std::string(*n))) return "";
        if (sutegana().contains(*n)) {
            if (c == "っ") return "";
            // A small kana that forms no pair in the table replaces the vowel of the kana before
            // it: "ふゃ" takes "ɸɯ", drops "ɯ" and adds "ja", giving "ɸja".
            return std::string(withoutLastScalar(valueOr(c, ""))) + std::string(valueOr(*n, ""));
        }
    }
    // The kana before it has already spoken for this one, so it must not sound again. At the start
    // of a word it is silent.
    if (sutegana().contains(c)) return "";
    if (c == "ー") return "ː";
    if (c == "っ") return "ʔ";
    if (c == "ん") {
        // ん takes its place of articulation from the first sound of the next kana: "m" before ぽ,
        // "ŋ" before か, "ɲ" before に, "n" before た. The neighbour comes from the same merged word,
        // so a final ん stays "ɴ" whatever word follows. The empty check protects the [0] below
        // from the combining marks, whose value is empty.
        const auto value = n ? kanaTableValue(*n) : std::nullopt;
        if (!value || value->empty()) return "ɴ";
        const auto first = platform::text::scalars(*value)[0];
        if (first == U'm' || first == U'p' || first == U'b') return "m";
        if (first == U'k' || first == U'ɡ') return "ŋ";
        if (first == U'ɲ' || first == U'ʨ' || first == U'ʥ') return "ɲ";
        if (first == U'n' || first == U't' || first == U'd' || first == U'ɾ' || first == U'z') return "n";
        return "ɴ";
    }
    // A character that the table lacks, such as a kanji left in the reading, adds nothing.
    return std::string(valueOr(c, ""));
}

std::string romajiWord(const Word& word) {
    // ASCII surfaces, such as Latin words, pass through unchanged whatever their type or reading.
    if (platform::text::isASCII(word.surface)) return word.surface;
    std::string out;
    if (word.charType == symbolType) {
        // Symbols that the table lacks are kept as written, unlike unknown characters in a
        // reading.
        for (const auto& c : platform::text::graphemes(word.surface)) out += valueOr(c, c);
        return out;
    }
    // Words of the remaining types are silent; phonemize leaves such a type on unknown words that
    // are not katakana.
    if (word.charType != readingType) return "";
    const auto k = platform::text::graphemes(word.hira);
    for (std::size_t i = 0; i < k.size(); ++i) {
        const std::optional<std::string_view> previous =
            i > 0 ? std::optional<std::string_view>(k[i - 1]) : std::nullopt;
        const std::optional<std::string_view> next =
            i + 1 < k.size() ? std::optional<std::string_view>(k[i + 1]) : std::nullopt;
        out += singleMapping(previous, k[i], next);
    }
    return out;
}

std::vector<Token> romajiTokens(const std::vector<Word>& words, const WordList& dictionaryWords) {
    std::vector<Word> merged;
    for (std::size_t i = 0; i < words.size();) {
        std::size_t run = i + 1;
        while (run < words.size() && words[run].charType == words[i].charType) ++run;
        // The longest prefix of the run that the list holds; prefixes longer than its longest entry are
        // skipped unread, which keeps a long run of one category linear.
        std::size_t length = 0, end = i;
        while (end < run && length + words[end].surface.size() <= dictionaryWords.longest)
            length += words[end++].surface.size();
        std::size_t group = 1;
        // Tries the longest group first and stops at two words; if nothing matches, the word stays
        // alone. With 東, 京 and 駅 at three bytes each and a longest entry of six, the scan above
        // stops after 京, and "東京" is merged if it is listed.
        for (std::size_t last = end; last > i + 1; --last) {
            std::string joined;
            for (std::size_t j = i; j < last; ++j) joined += words[j].surface;
            if (dictionaryWords.contains(joined)) {
                group = last - i;
                break;
            }
        }
        Word w{words[i].surface, words[i].hira, words[i].charType};
        // The readings are joined as well, so that pairs, repeat marks and ん can see across the
        // former word borders.
        for (std::size_t j = i + 1; j < i + group; ++j) {
            w.surface += words[j].surface;
            w.hira += words[j].hira;
        }
        merged.push_back(std::move(w));
        i += group;
    }
    std::vector<Token> tokens;
    for (const auto& word : merged) {
        std::string r = romajiWord(word);
        // Japanese quotes are recognised by their surface because they are already curly quotes in
        // r, while several kinds of bracket share one result and are recognised by that.
        const bool opener = word.surface == "「" || word.surface == "『" || word.surface == "«" || r == "(" || r == "[";
        const bool closer = word.surface == "」" || word.surface == "』" || word.surface == "»" || r == "]" ||
                            r == ")" || r == "." || r == "," || r == "?" || r == "!" || r == ":";
        if (opener) {
            // An opening mark is separated from the word before it and attached to the one after
            // it; a closing mark does the reverse.
            if (!tokens.empty()) tokens.back().space = true;
            tokens.push_back({std::move(r), false});
        } else if (closer) {
            if (!tokens.empty()) tokens.back().space = false;
            tokens.push_back({std::move(r), true});
        } else {
            // A middle dot is already a space in r and needs no second one.
            const bool space = r != " ";
            tokens.push_back({std::move(r), space});
        }
    }
    for (auto& token : tokens) {
        // The search resumes at the same position after an erase, so a doubled っ is removed
        // completely.
        for (auto at = token.surface.find("っ"); at != std::string::npos; at = token.surface.find("っ", at))
            token.surface.erase(at, std::string_view("っ").size());
    }
    return tokens;
}

std::string removingSpacesAroundGlottalStop(std::string_view text) {
    static const std::unordered_set<std::string_view> punctuation = {
        "!", "\"", ",", ".", ":", ";", "?", "\u00BB", "\u2014", "\u2026", "\u201D"};
    const auto characters = platform::text::graphemes(text);
    std::string out;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const auto& c = characters[i];
        if (c != " ") {
            out += c;
            continue;
        }
        const std::string* p = i > 0 ? &characters[i - 1] : nullptr;
        const std::string* n = i + 1 < characters.size() ? &characters[i + 1] : nullptr;
        bool keep;
        // A space before "ʔ" is kept at the start of the text or after punctuation. A space after
        // it is kept only before an opening quote. So "a ʔ b" becomes "aʔb". The tests look at the
        // input, not at what has been written so far.
        if (n && *n == "ʔ") {
            keep = !p || punctuation.contains(*p);
        } else {
            keep = !p || *p != "ʔ" || (n && (*n == "\"" || *n == "\u00AB" || *n == "\u201C"));
        }
        if (keep) out += c;
    }
    return out;
}

std::string phonemize(std::string_view text, const JapaneseTokenizer& tokenizer, const WordList& words) {
    if (text.empty()) return "";
    std::vector<Word> cutletWords;
    for (auto& w : tokenizer.tokenize(normalize(text))) {
        const std::string& reading = !w.pron.empty() ? w.pron : !w.kana.empty() ? w.kana : w.surface;
        // The reading may refer to w.surface itself, so it has to be converted before the surface
        // is moved out below.
        std::string hira = katakanaToHiragana(reading);
        // Known words and all katakana are spelled by their reading. Other unknown words keep
        // their own type, which lets romajiWord copy symbols and silence the rest.
        const std::int64_t type = w.isUnknown && w.charType != katakanaType ? w.charType : readingType;
        cutletWords.push_back({std::move(w.surface), std::move(hira), type});
    }
    std::string joined;
    for (const auto& token : romajiTokens(cutletWords, words)) {
        joined += token.surface;
        if (token.space) joined += ' ';
    }
    std::string spaced;
    // Silent words still bring their space along, so runs of spaces are reduced to one and the
    // ends are trimmed: "a  b " becomes "a b".
    for (std::size_t at = 0; at < joined.size();) {
        const auto end = std::min(joined.find(' ', at), joined.size());
        if (end > at) {
            if (!spaced.empty()) spaced += ' ';
            spaced.append(joined, at, end - at);
        }
        at = end + 1;
    }
    std::string bracketed;
    // Brackets must become guillemets before the last step, whose rules for spaces know "«" and
    // "»" but not round brackets.
    for (char c : spaced) {
        if (c == '(') {
            bracketed += "\u00AB";
        } else if (c == ')') {
            bracketed += "\u00BB";
        } else {
            bracketed += c;
        }
    }
    return removingSpacesAroundGlottalStop(bracketed);
}

}  // namespace DuzudAdeve::JapaneseCutlet
