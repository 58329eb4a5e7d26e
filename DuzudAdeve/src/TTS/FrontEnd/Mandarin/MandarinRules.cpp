/*
 * Turns Mandarin readings into the symbols of the voices' alphabet and rewrites digits in text as
 * Chinese numerals. Marked pinyin, digit-form pinyin and bopomofo each become a Syllable, with v
 * for ü and a numeric tone. Erhua merging and tone sandhi edit lists of these in place, and encode
 * spells one as initial, final, optional ㄦ and tone digit. Sandhi reads neighbouring tones, so it
 * needs the list before encoding, and an er folded before it no longer counts as a neighbour. The
 * number part works on raw text through an ordered rule list. The pinyin and bopomofo tables and
 * the rule list are function-local statics, built on first use and constant afterwards.
 */
#include "DuzudAdeve/src/TTS/FrontEnd/Mandarin/MandarinRules.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

#include "platform/foundation/Characters.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

using MandarinPinyinNormalizer::Syllable;
namespace pt = platform::text;

// MARK: - Pinyin syllables

namespace MandarinPinyinNormalizer {

namespace {

struct ToneMark {
    char base;
    int tone;  // 0: no tone
};

// Keys are single composed scalars in lower case only, so normalize passes a marked capital
// through as it stands. ü maps to v, the spelling finalMap and the sandhi code expect.
const std::unordered_map<char32_t, ToneMark>& toneMarks() {
    static const std::unordered_map<char32_t, ToneMark> table{
        {U'ā', {'a', 1}}, {U'á', {'a', 2}}, {U'ǎ', {'a', 3}}, {U'à', {'a', 4}},
        {U'ē', {'e', 1}}, {U'é', {'e', 2}}, {U'ě', {'e', 3}}, {U'è', {'e', 4}},
        {U'ī', {'i', 1}}, {U'í', {'i', 2}}, {U'ǐ', {'i', 3}}, {U'ì', {'i', 4}},
        {U'ō', {'o', 1}}, {U'ó', {'o', 2}}, {U'ǒ', {'o', 3}}, {U'ò', {'o', 4}},
        {U'ū', {'u', 1}}, {U'ú', {'u', 2}}, {U'ǔ', {'u', 3}}, {U'ù', {'u', 4}},
        {U'ǖ', {'v', 1}}, {U'ǘ', {'v', 2}}, {U'ǚ', {'v', 3}}, {U'ǜ', {'v', 4}},
        {U'ü', {'v', 0}}, {U'ń', {'n', 2}}, {U'ň', {'n', 3}}, {U'ǹ', {'n', 4}},
        {U'ḿ', {'m', 2}},
    };
    return table;
}

// Standard bopomofo finals (medial included) as pinyin, written after an initial and alone.
struct BopomofoFinal {
    // Null where the final cannot follow an initial, as with ㄦ; fromBopomofo then answers nullopt.
    const char* afterInitial;
    const char* alone;
};

// The two spellings differ because pinyin contracts after an initial: ㄨㄟ is ui in gui but wei
// alone, and ㄨㄥ is ong in zhong but weng alone. The empty key serves an initial with no final
// written after it.
const std::unordered_map<std::string, BopomofoFinal>& bopomofoFinals() {
    static const std::unordered_map<std::string, BopomofoFinal> table{
        {"", {"i", nullptr}},  // zhi chi shi ri zi ci si
        {"ㄚ", {"a", "a"}}, {"ㄛ", {"o", "o"}}, {"ㄜ", {"e", "e"}}, {"ㄝ", {"ie", "ê"}},
        {"ㄞ", {"ai", "ai"}}, {"ㄟ", {"ei", "ei"}}, {"ㄠ", {"ao", "ao"}}, {"ㄡ", {"ou", "ou"}},
        {"ㄢ", {"an", "an"}}, {"ㄣ", {"en", "en"}}, {"ㄤ", {"ang", "ang"}}, {"ㄥ", {"eng", "eng"}},
        {"ㄦ", {nullptr, "er"}},
        {"ㄧ", {"i", "yi"}}, {"ㄧㄚ", {"ia", "ya"}}, {"ㄧㄛ", {nullptr, "yo"}}, {"ㄧㄝ", {"ie", "ye"}},
        {"ㄧㄠ", {"iao", "yao"}}, {"ㄧㄡ", {"iu", "you"}}, {"ㄧㄢ", {"ian", "yan"}}, {"ㄧㄣ", {"in", "yin"}},
        {"ㄧㄤ", {"iang", "yang"}}, {"ㄧㄥ", {"ing", "ying"}},
        {"ㄨ", {"u", "wu"}}, {"ㄨㄚ", {"ua", "wa"}}, {"ㄨㄛ", {"uo", "wo"}}, {"ㄨㄞ", {"uai", "wai"}},
        {"ㄨㄟ", {"ui", "wei"}}, {"ㄨㄢ", {"uan", "wan"}}, {"ㄨㄣ", {"un", "wen"}}, {"ㄨㄤ", {"uang", "wang"}},
        {"ㄨㄥ", {"ong", "weng"}},
        {"ㄩ", {"v", "yu"}}, {"ㄩㄝ", {"ve", "yue"}}, {"ㄩㄢ", {"van", "yuan"}}, {"ㄩㄣ", {"vn", "yun"}},
        {"ㄩㄥ", {"iong", "yong"}},
    };
    return table;
}

const std::unordered_map<std::string, std::string>& bopomofoInitials() {
    static const std::unordered_map<std::string, std::string> table{
        {"ㄅ", "b"}, {"ㄆ", "p"}, {"ㄇ", "m"}, {"ㄈ", "f"}, {"ㄉ", "d"}, {"ㄊ", "t"}, {"ㄋ", "n"},
        {"ㄌ", "l"}, {"ㄍ", "g"}, {"ㄎ", "k"}, {"ㄏ", "h"}, {"ㄐ", "j"}, {"ㄑ", "q"}, {"ㄒ", "x"},
        {"ㄓ", "zh"}, {"ㄔ", "ch"}, {"ㄕ", "sh"}, {"ㄖ", "r"}, {"ㄗ", "z"}, {"ㄘ", "c"}, {"ㄙ", "s"},
    };
    return table;
}

}  // namespace

// Splits the tone off the vowel that carries it: lüè gives base lve and tone 4. A reading without
// a mark keeps the tone a new Syllable starts with, and if several vowels are marked the last one
// decides.
Syllable normalize(std::string_view reading) {
    Syllable syllable;
    const auto& marks = toneMarks();
    // Only a combining mark (U+0300 to U+036F, lead bytes 0xCC and 0xCD) can compose into a row of the table.
    const bool decomposed = reading.find_first_of("\xCC\xCD") != std::string_view::npos;
    for (char32_t scalar : pt::scalars(decomposed ? std::string_view(pt::nfc(reading)) : reading)) {
        if (auto found = marks.find(scalar); found != marks.end()) {
            syllable.base += found->second.base;
            // ü has a row only for its letter, so its 0 must not wipe out a tone already found.
            if (found->second.tone != 0) syllable.tone = found->second.tone;
        } else {
            syllable.base += pt::utf8(scalar);
        }
    }
    return syllable;
}

// Reads forms such as hao3, giving base hao and tone 3. The digit is required and must be 1 to 5,
// so plain hao and hao0 are both refused rather than given a default tone.
std::optional<Syllable> parseDigitForm(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const char last = text.back();
    if (last < '1' || last > '5') return std::nullopt;
    // Lower-casing and composing first lets LÜ4 in, even with ü as u plus a combining mark; it
    // becomes lv with tone 4.
    const std::string rest = pt::lowercased(pt::nfc(text.substr(0, text.size() - 1)));
    if (rest.empty()) return std::nullopt;
    Syllable syllable{.base = {}, .tone = last - '0', .erhua = false};
    // Only a to z and ü pass, so a reading that has both a tone mark and a digit is refused.
    for (char32_t scalar : pt::scalars(rest)) {
        if (scalar == U'ü') syllable.base += 'v';
        else if (scalar >= U'a' && scalar <= U'z') syllable.base += static_cast<char>(scalar);
        else return std::nullopt;
    }
    return syllable;
}

// Works inwards from the tone: ㄏㄠˇ loses ˇ for tone 3, ㄏ gives h, and the remaining ㄠ gives ao, so
// the result is hao with tone 3. Without a mark the tone stays 1, as bopomofo leaves the first
// tone unwritten.
std::optional<Syllable> fromBopomofo(std::string_view reading) {
    std::string text = pt::nfc(reading);
    int tone = 1;
    // Strips the mark and sets the tone only when the mark is there, and reports whether it did,
    // so that the chain below stops at the first hit.
    auto dropMark = [&](std::string_view mark, int markTone, bool atFront) {
        if (atFront ? text.starts_with(mark) : text.ends_with(mark)) {
            text = atFront ? text.substr(mark.size()) : text.substr(0, text.size() - mark.size());
            tone = markTone;
            return true;
        }
        return false;
    };
    // At most one mark is removed. A second one stays in the text, fails the finals lookup and
    // makes the whole reading nullopt. The neutral dot is also tried at the front, where it is
    // often written.
    if (!dropMark("ˊ", 2, false) && !dropMark("ˇ", 3, false) && !dropMark("ˋ", 4, false) &&
        !dropMark("˙", 5, false))
        dropMark("˙", 5, true);
    if (text.empty()) return std::nullopt;
    std::string initial;
    const auto& initials = bopomofoInitials();
    const auto first = pt::utf8(pt::firstScalar(text));
    if (auto found = initials.find(first); found != initials.end()) {
        initial = found->second;
        text = text.substr(first.size());
    }
    // The text may be empty by now, which selects the row for a bare initial: ㄓˋ becomes zh plus i
    // with tone 4.
    const auto found = bopomofoFinals().find(text);
    if (found == bopomofoFinals().end()) return std::nullopt;
    if (initial.empty()) {
        if (!found->second.alone) return std::nullopt;
        return Syllable{found->second.alone, tone, false};
    }
    if (!found->second.afterInitial) return std::nullopt;
    // A copy, because the spelling may change below: ㄒㄩㄝ gives x and ve and ends as xue, while ㄋㄩ
    // stays nv.
    std::string final = found->second.afterInitial;
    const bool sibilant = initial == "zh" || initial == "ch" || initial == "sh" || initial == "r" ||
                          initial == "z" || initial == "c" || initial == "s";
    // Only these seven initials form a syllable without a written final. Without the check a lone
    // ㄅ would come out as bi.
    if (text.empty() && !sibilant) return std::nullopt;
    // ü is written u after j, q and x.
    if ((initial == "j" || initial == "q" || initial == "x") && final.starts_with('v')) final[0] = 'u';
    return Syllable{initial + final, tone, false};
}

}  // namespace MandarinPinyinNormalizer

// MARK: - The voices' alphabet

namespace MandarinBopomofoMap {

// The two-letter initials must stay ahead of z, c and s, because encode takes the first prefix
// that fits. Otherwise zhong would split into z and hong, and hong is not a final.
const std::vector<std::string>& initials() {
    static const std::vector<std::string> list{"zh", "ch", "sh", "b", "p", "m", "f", "d", "t", "n", "l",
                                               "g",  "k",  "h",  "j", "q", "x", "r", "z", "c", "s"};
    return list;
}

// Needs a row for each entry of initials(); encode answers nullopt for an initial it finds there
// but not here.
const std::unordered_map<std::string, std::string>& initialMap() {
    static const std::unordered_map<std::string, std::string> table{
        {"b", "ㄅ"}, {"p", "ㄆ"}, {"m", "ㄇ"}, {"f", "ㄈ"}, {"d", "ㄉ"}, {"t", "ㄊ"}, {"n", "ㄋ"},
        {"l", "ㄌ"}, {"g", "ㄍ"}, {"k", "ㄎ"}, {"h", "ㄏ"}, {"j", "ㄐ"}, {"q", "ㄑ"}, {"x", "ㄒ"},
        {"zh", "ㄓ"}, {"ch", "ㄔ"}, {"sh", "ㄕ"}, {"r", "ㄖ"}, {"z", "ㄗ"}, {"c", "ㄘ"}, {"s", "ㄙ"},
    };
    return table;
}

// Each final maps to exactly one character, for many compound finals an ordinary ideograph used
// purely as a symbol. The keys are the full forms iou, uei and uen, which encode restores from iu,
// ui and un, and ii and iii come only from sibilantIFix.
const std::unordered_map<std::string, std::string>& finalMap() {
    static const std::unordered_map<std::string, std::string> table{
        {"a", "ㄚ"},   {"o", "ㄛ"},    {"e", "ㄜ"},  {"ie", "ㄝ"},  {"ai", "ㄞ"},  {"ei", "ㄟ"},   {"ao", "ㄠ"},
        {"ou", "ㄡ"},  {"an", "ㄢ"},   {"en", "ㄣ"}, {"ang", "ㄤ"}, {"eng", "ㄥ"}, {"er", "ㄦ"},   {"i", "ㄧ"},
        {"u", "ㄨ"},   {"v", "ㄩ"},    {"ii", "ㄭ"}, {"iii", "十"}, {"ve", "月"},  {"ia", "压"},   {"ian", "言"},
        {"iang", "阳"}, {"iao", "要"}, {"in", "阴"}, {"ing", "应"}, {"iong", "用"}, {"iou", "又"}, {"ong", "中"},
        {"ua", "穵"},  {"uai", "外"},  {"uan", "万"}, {"uang", "王"}, {"uei", "为"}, {"uen", "文"}, {"ueng", "瓮"},
        {"uo", "我"},  {"van", "元"},  {"vn", "云"},
    };
    return table;
}

const std::unordered_set<std::string>& allowedPunctuation() {
    static const std::unordered_set<std::string> set{";", "?", "(", ":", "/", ")", ",", "\u2014",
                                                     "\u201C", ".", "\u2026", "\u201D", "!", "\"", " "};
    return set;
}

// Expects one whole character, not a string of several. The views point into the strings of
// allowedPunctuation(), which is never changed and outlives them.
bool isAllowedPunctuation(std::string_view character) {
    // Asked for every character of a text: looked up without making a string of it.
    static const std::unordered_set<std::string_view> views(allowedPunctuation().begin(), allowedPunctuation().end());
    return views.contains(character);
}

// Undoes the y and w spellings of syllables without an initial, as neither letter is in
// initials(): yuan becomes van and wei becomes uei. Only whole syllables are matched, and others
// come back unchanged.
std::string normalizePinyinForLookup(std::string_view syllable) {
    static const std::unordered_map<std::string_view, std::string_view> table{
        {"yi", "i"},    {"ya", "ia"},     {"ye", "ie"},     {"yao", "iao"},   {"you", "iou"}, {"yan", "ian"},
        {"yin", "in"},  {"yang", "iang"}, {"ying", "ing"},  {"yong", "iong"}, {"wu", "u"},    {"wa", "ua"},
        {"wo", "uo"},   {"wai", "uai"},   {"wei", "uei"},   {"wan", "uan"},   {"wen", "uen"}, {"wang", "uang"},
        {"weng", "ueng"}, {"yu", "v"},    {"yue", "ve"},    {"yuan", "van"},  {"yun", "vn"},
    };
    const auto found = table.find(syllable);
    return std::string(found == table.end() ? syllable : found->second);
}

// The i of zi, ci and si and the i of zhi, chi, shi and ri are different sounds from the i of ji,
// so they get keys of their own. Finals that merely begin with i are left alone.
void sibilantIFix(const std::string& initial, std::string& final) {
    if (final != "i") return;
    if (initial == "z" || initial == "c" || initial == "s") final = "ii";
    else if (initial == "zh" || initial == "ch" || initial == "sh" || initial == "r") final = "iii";
}

// Builds the symbols in a fixed order: hua with tone 1 and erhua gives ㄏ穵ㄦ1. An initial or final
// without a symbol makes the whole result nullopt, so a caller never gets half a syllable.
std::optional<std::string> encode(std::string_view syllable, int tone, bool erhua) {
    if (syllable.empty()) return std::nullopt;
    const std::string s = normalizePinyinForLookup(syllable);
    std::string initial;
    std::string final = s;
    for (const auto& candidate : initials()) {
        if (s.starts_with(candidate)) {
            initial = candidate;
            final = s.substr(candidate.size());
            break;
        }
    }
    sibilantIFix(initial, final);
    // Must precede the expansion of un below: jun becomes j and vn here, whereas un would turn
    // into uen and pick the wrong symbol.
    if ((initial == "j" || initial == "q" || initial == "x") && final.starts_with('u')) final[0] = 'v';
    std::string out;
    // The contracted finals occur only after an initial, so liu needs iou here, while you was
    // already turned into iou by the lookup.
    if (!initial.empty()) {
        if (final == "ui") final = "uei";
        else if (final == "un") final = "uen";
        else if (final == "iu") final = "iou";
        const auto found = initialMap().find(initial);
        if (found == initialMap().end()) return std::nullopt;
        out = found->second;
    }
    // An initial alone is accepted, so m with tone 2 gives ㄇ2. By contrast hm fails, since m is
    // not a final.
    if (!final.empty()) {
        const auto found = finalMap().find(final);
        if (found == finalMap().end()) return std::nullopt;
        out += found->second;
    }
    if (erhua) out += "ㄦ";
    // A tone outside 1 to 5 is not an error; the symbols are then returned without a digit.
    if (tone >= 1 && tone <= 5) out += static_cast<char>('0' + tone);
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace MandarinBopomofoMap

// MARK: - Erhua

namespace MandarinErhua {

// The placeholder list has one entry per syllable only so that the erasures in the full version
// stay in range; it is then discarded.
void merge(std::vector<Syllable>& syllables, std::vector<bool>& foldable) {
    std::vector<std::string_view> characters(syllables.size());
    merge(syllables, foldable, characters);
}

// Folds an er into the syllable before it, which keeps its own tone while that of er is lost. The
// three lists run in parallel and must have equal lengths on entry; each erasure removes the same
// index from all of them.
void merge(std::vector<Syllable>& syllables, std::vector<bool>& foldable, std::vector<std::string_view>& characters) {
    if (syllables.size() < 2) return;
    // Going backwards keeps the indices still to be visited valid after an erasure. The index is
    // signed because the step of two can take it from 1 to -1.
    for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(syllables.size()) - 1; i >= 1;) {
        auto& before = syllables[i - 1];
        // An er at the head of the list, after another er or after an empty base stays a syllable.
        // In hua er er only the middle er folds, leaving hua with erhua and then er.
        if (syllables[i].base == "er" && foldable[i] && !before.base.empty() && before.base != "er") {
            before.erhua = true;
            syllables.erase(syllables.begin() + i);
            foldable.erase(foldable.begin() + i);
            characters.erase(characters.begin() + i);
            // The syllable that took the er is known not to be er itself, so it needs no visit of
            // its own.
            i -= 2;
        } else {
            i -= 1;
        }
    }
}

// For callers that cannot tell where an er comes from: each one is allowed to fold.
void merge(std::vector<Syllable>& syllables) {
    std::vector<bool> foldable(syllables.size(), true);
    merge(syllables, foldable);
}

}  // namespace MandarinErhua

// MARK: - Tone sandhi

namespace {

// Judges by sound alone, so 部 counts as much as 不. The overload of apply that takes characters
// tells them apart.
bool isBuSyllable(const Syllable& s) { return s.base == "bu"; }
bool isYiSyllable(const Syllable& s) { return s.base == "yi"; }

// 一 before tone 1, 2, 3 reads 4, before 4 reads 2, before the neutral tone stays 1.
void yiBefore(Syllable& yi, const Syllable& next) {
    if (next.tone >= 1 && next.tone <= 3) yi.tone = 4;
    else if (next.tone == 4) yi.tone = 2;
}

// Every syllable of a run of third tones but the last reads 2, within [first, last).
void thirdToneRuns(std::vector<Syllable>& syllables, std::size_t first, std::size_t last) {
    std::size_t i = first;
    while (i < last) {
        if (syllables[i].tone != 3) {
            ++i;
            continue;
        }
        // Ends up one past the run, so tones 3 3 3 become 2 2 3 and a lone third tone is left as
        // it is.
        std::size_t end = i;
        while (end < last && syllables[end].tone == 3) ++end;
        for (std::size_t k = i; k + 1 < end; ++k) syllables[k].tone = 2;
        i = end;
    }
}

}  // namespace

namespace MandarinToneSandhi {

// Works from readings alone. A list of fewer than two syllables has no neighbour to react to and
// is left untouched.
void apply(std::vector<Syllable>& syllables) {
    if (syllables.size() < 2) return;
    // Going left to right lets each syllable see the unchanged tone of the next: bu4 bu4 shi4
    // becomes 2 2 4, while the other direction would leave the first bu at 4.
    for (std::size_t p = 0; p + 1 < syllables.size(); ++p) {
        auto& current = syllables[p];
        const auto& next = syllables[p + 1];
        if (isBuSyllable(current) && current.tone == 4 && next.tone == 4) current.tone = 2;
        else if (isYiSyllable(current) && current.tone == 1) yiBefore(current, next);
    }
    thirdToneRuns(syllables, 0, syllables.size());
}

// Changes 不 and 一 only where the character itself is known, so 医 keeps its first tone. Third tones
// are still handled by tone alone, across the whole list.
void apply(std::vector<Syllable>& syllables, const std::vector<std::string_view>& characters) {
    if (syllables.size() < 2) return;
    // The character list may be shorter than the syllables; a position beyond its end matches
    // nothing.
    const auto is = [&](std::size_t i, std::string_view character) {
        return i < characters.size() && characters[i] == character;
    };
    for (std::size_t p = 0; p + 1 < syllables.size(); ++p) {
        auto& current = syllables[p];
        const auto& next = syllables[p + 1];
        if (is(p, "不") && current.tone == 4 && next.tone == 4) current.tone = 2;
        else if (is(p, "一") && current.tone == 1) yiBefore(current, next);
    }
    thirdToneRuns(syllables, 0, syllables.size());
}

}  // namespace MandarinToneSandhi

namespace MandarinToneSandhiPOS {

// Word ranges are half-open syllable indices, and tags[w] belongs to words[w], though the tags may
// be fewer. Words have to be listed in text order, because neighbours in that list are treated as
// touching.
void apply(std::vector<Syllable>& syllables, const std::vector<WordRange>& words, const std::vector<std::string>& tags) {
    const std::size_t count = syllables.size();
    if (count < 2) return;
    // Syllables outside every range keep no word. Where ranges overlap, the later one wins.
    std::vector<std::optional<std::size_t>> wordOf(count);
    for (std::size_t w = 0; w < words.size(); ++w)
        for (std::size_t i = words[w].first; i < words[w].second && i < count; ++i) wordOf[i] = w;
    for (std::size_t p = 0; p + 1 < count; ++p) {
        auto& current = syllables[p];
        const auto& next = syllables[p + 1];
        if (isBuSyllable(current) && current.tone == 4 && next.tone == 4) {
            // In a pattern such as 是不是 the syllables on both sides of bu share a base, and bu then
            // keeps its fourth tone. Tones are not compared.
            const bool question = p > 0 && syllables[p - 1].base == next.base;
            if (!question) current.tone = 2;
        } else if (isYiSyllable(current) && current.tone == 1) {
            if (const auto w = wordOf[p]) {
                const auto& range = words[*w];
                // A 一 that is a word by itself, tagged m, is read as a number and keeps tone 1.
                // Inside a longer word it changes as usual. The first comparison keeps the
                // unsigned subtraction from wrapping.
                const bool numeral = range.second > range.first && range.second - range.first == 1 &&
                                     *w < tags.size() && tags[*w] == "m";
                if (numeral) continue;
            }
            yiBefore(current, next);
        }
    }
    // Ranges reaching past the list are cut at its end, as the step above ignores those indices.
    auto clipped = [&](const WordRange& range) {
        return WordRange{std::min(range.first, count), std::min(range.second, count)};
    };
    // Runs are settled inside each word before the borders are looked at. Two words of tones 3 3
    // and 3 3 become 2 3 and 2 3, and the border then needs no change; one run over the whole list
    // would give 2 2 2 3.
    for (const auto& word : words) {
        const auto [first, last] = clipped(word);
        if (first < last) thirdToneRuns(syllables, first, last);
    }
    for (std::size_t w = 0; w + 1 < words.size(); ++w) {
        const auto [firstA, lastA] = clipped(words[w]);
        const auto [firstB, lastB] = clipped(words[w + 1]);
        // An empty range has no last syllable, and lastA - 1 could wrap below zero.
        if (firstA >= lastA || firstB >= lastB) continue;
        if (syllables[lastA - 1].tone == 3 && syllables[firstB].tone == 3) syllables[lastA - 1].tone = 2;
    }
}

}  // namespace MandarinToneSandhiPOS

// MARK: - Numbers

namespace MandarinNumberNormalizer {

namespace {

constexpr std::array<const char*, 10> kDigits{"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
// One unit for each group of four decimal digits, lowest first; cardinal indexes it by group
// number.
constexpr std::array<const char*, 4> kGroupUnits{"", "万", "亿", "兆"};

// A signed 64-bit integer: an optional ASCII sign, then decimal digits of any script read by their value.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const auto scalars = pt::scalars(text);
    // Covers the empty text and a sign with nothing after it.
    if (scalars.empty()) return std::nullopt;
    // Accumulated as a negative number so that the smallest value fits.
    std::int64_t value = 0;
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    for (char32_t scalar : scalars) {
        const auto digit = pt::decimalDigitValue(scalar);
        if (!digit) return std::nullopt;
        // Tests for overflow before it can happen. With value at -922337203685477580 a digit 8
        // still fits and gives the smallest integer, while a 9 is refused.
        if (value < (lowest + *digit) / 10) return std::nullopt;
        value = value * 10 - *digit;
    }
    if (!negative) {
        // The smallest value has no positive counterpart in 64 bits, so 9223372036854775808
        // without a minus is refused.
        if (value == lowest) return std::nullopt;
        value = -value;
    }
    return value;
}

// decimalDigitValue without the property lookup for ASCII and CJK, most of what this reader meets.
std::optional<int> digitValue(char32_t scalar) {
    // Must accept the same scalars as decimalDigitValue, since mayBeMatched and replaceDigitRuns
    // rely on it to find what \d would. Full-width digits lie above the CJK range and reach the
    // lookup below.
    if (scalar < 0x80) return scalar >= '0' && scalar <= '9' ? std::optional<int>(scalar - '0') : std::nullopt;
    if (scalar >= 0x3000 && scalar <= 0x9FFF) return std::nullopt;  // CJK marks, kana and ideographs: no digits
    return pt::decimalDigitValue(scalar);
}

bool hasDecimalDigit(std::string_view text) {
    // Steps byte by byte: continuation bytes fall between the two tests and are passed over, so no
    // sequence length is needed.
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= '0' && byte <= '9') return true;
        // Every other decimal digit lies past U+0660; a lead byte starts each scalar outside ASCII.
        if (byte >= 0xC0 && digitValue(pt::firstScalar(text.substr(at, 4)))) return true;
    }
    return false;
}

using Groups = std::vector<std::optional<std::string>>;
using Transform = std::string (*)(const Groups&);

// Gives an empty string for a group that is absent or took no part in the match, so transforms
// need no checks. Index 0 is the whole match.
std::string group(const Groups& groups, std::size_t index) {
    return index < groups.size() && groups[index] ? *groups[index] : std::string();
}

// The year is read digit by digit, month and day as numbers: 2024-05-12 gives 二零二四年五月十二日, the
// leading zero vanishing in the parse. A date written with 号 also ends in 日.
std::string fullDate(const Groups& g) {
    return digitString(group(g, 1)) + "年" + intToHanzi(group(g, 2)) + "月" + intToHanzi(group(g, 3)) + "日";
}

struct Rule {
    platform::Regex pattern;
    Transform transform;
    // A match holds one of these (none: any text with a digit may match).
    std::vector<std::string_view> marks;
    // The pattern is \d+: its matches are the runs of decimal digits, found without the regex engine.
    bool digitRuns = false;
};

// The patterns are constants, so one that does not compile is a programming error and surfaces as
// logic_error on the first use of pipeline().
Rule rule(const char* pattern, Transform transform, std::vector<std::string_view> marks = {}, bool digitRuns = false) {
    try {
        return {platform::Regex(pattern), transform, std::move(marks), digitRuns};
    } catch (const std::invalid_argument&) {
        throw std::logic_error(std::string("MandarinNumberNormalizer: invalid regex ") + pattern);
    }
}

// Order matters, since each rule sees the output of those before it and numerals already written
// out hold no decimal digits to match again. Longer forms come first. A new pattern's marks must
// name something each of its matches contains, or applyRule would skip text that matches.
const std::vector<Rule>& pipeline() {
    static const std::vector<Rule> rules = [] {
        std::vector<Rule> list;
        list.push_back(rule(R"((\d{4})年(\d{1,2})月(\d{1,2})[日号])", fullDate, {"年"}));
        list.push_back(rule(R"((\d{4})年(\d{1,2})月)", [](const Groups& g) {
            return digitString(group(g, 1)) + "年" + intToHanzi(group(g, 2)) + "月";
        }, {"年"}));
        // Has to run before the fraction rule, which would take 2024/5 out of 2024/5/12. The
        // closing \b rejects a day that runs on into further digits, as in 2024-5-123.
        list.push_back(rule(R"((\d{4})[-/](\d{1,2})[-/](\d{1,2})\b)", fullDate, {"-", "/"}));
        list.push_back(rule(R"((\d{4})年)", [](const Groups& g) { return digitString(group(g, 1)) + "年"; }, {"年"}));
        // Ahead of the two-part time, which would turn 10:20:30 into 十点二十分 with :30 left over.
        list.push_back(rule(R"((\d{1,2}):(\d{2}):(\d{2}))", [](const Groups& g) {
            return intToHanzi(group(g, 1)) + "点" + intToHanzi(group(g, 2)) + "分" + intToHanzi(group(g, 3)) + "秒";
        }, {":"}));
        list.push_back(rule(R"((\d{1,2}):(\d{2}))", [](const Groups& g) {
            return intToHanzi(group(g, 1)) + "点" + intToHanzi(group(g, 2)) + "分";
        }, {":"}));
        // The currency sign stands before the amount but its name is spoken after it, so ¥5.5
        // becomes 五点五元. These rules need the sign still next to the digits and therefore precede
        // the plain decimal rule.
        list.push_back(rule(R"([¥￥](\d+(?:\.\d+)?))", [](const Groups& g) { return decimal(group(g, 1)) + "元"; },
                            {"¥", "￥"}));
        list.push_back(rule(R"(\$(\d+(?:\.\d+)?))", [](const Groups& g) { return decimal(group(g, 1)) + "美元"; }, {"$"}));
        list.push_back(rule(R"(€(\d+(?:\.\d+)?))", [](const Groups& g) { return decimal(group(g, 1)) + "欧元"; }, {"€"}));
        list.push_back(rule(R"(£(\d+(?:\.\d+)?))", [](const Groups& g) { return decimal(group(g, 1)) + "英镑"; }, {"£"}));
        list.push_back(rule(R"((\d+(?:\.\d+)?)%)", [](const Groups& g) { return "百分之" + decimal(group(g, 1)); }, {"%"}));
        // The denominator is spoken first: 3/4 becomes 四分之三.
        list.push_back(rule(R"((\d+)/(\d+))", [](const Groups& g) {
            return intToHanzi(group(g, 2)) + "分之" + intToHanzi(group(g, 1));
        }, {"/"}));
        list.push_back(rule(R"(\d+\.\d+)", [](const Groups& g) { return decimal(group(g, 0)); }, {"."}));
        // Takes whatever digits are left. Run before the decimal rule, it would split 3.14 into 三
        // and 十四 around the point.
        list.push_back(rule(R"(\d+)", [](const Groups& g) { return intToHanzi(group(g, 0)); }, {}, true));
        return list;
    }();
    return rules;
}

// Takes the length from the lead byte, cut at the end of the text. A stray continuation byte
// counts as one, so the scanning loops always advance. The position must lie inside the text.
std::size_t utf8Step(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    return std::min<std::size_t>(lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4, text.size() - at);
}

// The scalar of the `step` bytes at `at`, decoded here for ASCII and the three-byte forms that are always valid.
char32_t scalarAt(std::string_view text, std::size_t at, std::size_t step) {
    const auto b0 = static_cast<unsigned char>(text[at]);
    if (b0 < 0x80) return b0;
    // Lead bytes 0xE0 and 0xED are left to firstScalar, because some of their second bytes would
    // make an overlong form or a surrogate.
    if (step == 3 && b0 >= 0xE1 && b0 <= 0xEF && b0 != 0xED) {
        const auto b1 = static_cast<unsigned char>(text[at + 1]), b2 = static_cast<unsigned char>(text[at + 2]);
        if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80)
            return static_cast<char32_t>((b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F));
    }
    return pt::firstScalar(text.substr(at, step));
}

// The matches of \d+ (each longest run of decimal digits), each replaced by the rule's transform.
std::string replaceDigitRuns(const Rule& rule, const std::string& text) {
    std::string out;
    std::size_t copied = 0;
    Groups groups(1);
    for (std::size_t at = 0; at < text.size();) {
        std::size_t step = utf8Step(text, at);
        if (!digitValue(scalarAt(text, at, step))) {
            at += step;
            continue;
        }
        const std::size_t begin = at;
        while (at < text.size() && digitValue(scalarAt(text, at, step = utf8Step(text, at)))) at += step;
        out.append(text, copied, begin - copied);
        // The pattern \d+ has no capture groups, so the whole run as group 0 is all the transform
        // can ask for.
        groups[0] = text.substr(begin, at - begin);
        out += rule.transform(groups);
        copied = at;
    }
    // A run ends at byte 1 or later, so zero means that none was found.
    if (copied == 0) return text;
    out.append(text, copied);
    return out;
}

std::string applyRule(const Rule& rule, const std::string& text) {
    if (!rule.marks.empty() &&
        std::none_of(rule.marks.begin(), rule.marks.end(), [&](std::string_view mark) { return text.find(mark) != std::string::npos; }))
        return text;
    // The engine reads a damaged sequence its own way: such a text keeps it.
    if (rule.digitRuns && pt::isValidUTF8(text)) return replaceDigitRuns(rule, text);
    // Match positions are used as byte offsets into the text, and the stretches between matches
    // are copied unchanged.
    const auto matches = rule.pattern.allMatches(text);
    if (matches.empty()) return text;
    std::string out;
    std::size_t copied = 0;
    for (const auto& match : matches) {
        out.append(text, copied, match.begin - copied);
        out += rule.transform(match.groups);
        copied = match.end;
    }
    out.append(text, copied);
    return out;
}

}  // namespace

// A character a rule's match can hold: every match lies in a run of them that holds a digit.
bool mayBeMatched(char32_t c) {
    // Has to contain each non-digit character that a pattern in pipeline() can consume. A rule
    // using another character needs it added here, or normalize would cut its matches apart.
    static constexpr std::u32string_view marks = U".:/-\u00A5\uFFE5$\u20AC\u00A3%\u5E74\u6708\u65E5\u53F7";
    return digitValue(c).has_value() || marks.find(c) != std::u32string_view::npos;
}

std::string normalize(std::string_view text) {
    if (!hasDecimalDigit(text)) return std::string(text);
    // The rules see only the runs that can match, each with the characters on both sides (which no match takes,
    // but a word boundary reads), joined by a byte the text lacks: the same result as over the whole text.
    constexpr char separator = '\x01';
    // With the separator already in the text the pieces could not be told apart again, so each
    // rule runs over the full text instead.
    if (text.find(separator) != std::string_view::npos) {
        std::string out(text);
        for (const auto& rule : pipeline()) out = applyRule(rule, out);
        return out;
    }
    struct Run {
        std::size_t begin, end, before, after;  // bytes: the run, and the context around it
    };
    std::vector<Run> runs;
    std::size_t previous = 0;  // where the scalar before `at` starts
    for (std::size_t at = 0; at < text.size();) {
        std::size_t step = utf8Step(text, at);
        if (!mayBeMatched(scalarAt(text, at, step))) {
            previous = at;
            at += step;
            continue;
        }
        // The context is the single scalar before the run; at the start of the text it is empty.
        const std::size_t begin = at, before = at == 0 ? 0 : previous;
        bool digit = false;
        for (; at < text.size(); at += step) {
            step = utf8Step(text, at);
            const char32_t scalar = scalarAt(text, at, step);
            if (!mayBeMatched(scalar)) break;
            if (digitValue(scalar)) digit = true;
            previous = at;
        }
        // A run without a digit, such as a lone 年 or a full stop, is dropped, and its text is
        // copied unchanged at the end. The context after the run is again one scalar. Two runs may
        // share it, as 个 in 5个6, which is harmless because only the run itself is written back.
        if (digit) runs.push_back({begin, at, before, at < text.size() ? at + utf8Step(text, at) : at});
    }
    // Each rule runs once, over the pieces that hold one of its marks (a digit for the rule without marks)
    // joined by the separator: the other pieces cannot match it, and a piece changes only by its own matches.
    std::vector<std::string> pieces;
    pieces.reserve(runs.size());
    for (const auto& run : runs) pieces.emplace_back(text.substr(run.before, run.after - run.before));
    std::string subject;
    std::vector<std::size_t> chosen;
    for (const auto& rule : pipeline()) {
        subject.clear();
        chosen.clear();
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            const auto& piece = pieces[k];
            const bool candidate =
                rule.marks.empty() ? hasDecimalDigit(piece)
                                   : std::any_of(rule.marks.begin(), rule.marks.end(),
                                                 [&](std::string_view mark) { return piece.find(mark) != std::string::npos; });
            if (!candidate) continue;
            chosen.push_back(k);
            // Ending each piece with a separator also keeps matches from reaching into the next
            // one.
            subject.append(piece).push_back(separator);
        }
        if (chosen.empty()) continue;
        const std::string result = applyRule(rule, subject);
        std::size_t from = 0;
        for (std::size_t k : chosen) {
            // Always found: no pattern consumes the separator and no transform writes one, so the
            // result holds as many as there are chosen pieces.
            const auto end = result.find(separator, from);
            pieces[k].assign(result, from, end - from);
            from = end + 1;
        }
    }
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    std::size_t copied = 0;
    for (std::size_t k = 0; k < runs.size(); ++k) {
        const auto& run = runs[k];
        // The context cannot change, so its original byte lengths still locate the rewritten run.
        // In 买5个 the piece becomes 买五个, 9 bytes; with head and tail 3 each, the 3 bytes of 五 are
        // taken.
        const std::size_t head = run.begin - run.before, tail = run.after - run.end;
        out.append(text.substr(copied, run.begin - copied));
        out.append(pieces[k], head, pieces[k].size() - head - tail);
        copied = run.end;
    }
    out.append(text.substr(copied));
    return out;
}

// Reads 1 to 9999; zero and below give nothing, and larger values would index past kDigits.
// isHighest says that no group has been written before this one.
std::string fourDigitChunk(int n, bool isHighest) {
    if (n <= 0) return {};
    const int a = n / 1000, b = n / 100 % 10, c = n / 10 % 10, d = n % 10;
    std::string out;
    if (a > 0) out += std::string(kDigits[a]) + "千";
    // A gap is voiced as one 零 when something lower follows: 1050 is 一千零五十 from the branch below,
    // and 1005 gets its 零 after the tens. Trailing zeros stay silent, so 1500 is 一千五百.
    if (b > 0) out += std::string(kDigits[b]) + "百";
    else if (a > 0 && c > 0) out += "零";
    if (c > 0) {
        // Ten drops its 一 only at the very start of a number: 12 is 十二, but 112 is 一百一十二 and 10012
        // is 一万零一十二.
        if (a == 0 && b == 0 && c == 1 && isHighest) out += "十";
        else out += std::string(kDigits[c]) + "十";
    } else if ((a > 0 || b > 0) && d > 0) {
        out += "零";
    }
    if (d > 0) out += kDigits[d];
    return out;
}

std::string cardinal(std::int64_t value) {
    if (value == 0) return "零";
    // This value cannot be negated in 64 bits, so its digits are read one by one instead of going
    // through the next line.
    if (value == std::numeric_limits<std::int64_t>::min()) return "负" + digitString("9223372036854775808");
    if (value < 0) return "负" + cardinal(-value);
    // From ten to the sixteenth on, four groups no longer suffice, so the digits are read singly.
    if (value >= 10'000'000'000'000'000LL) return digitString(std::to_string(value));
    std::array<int, 4> groups{};
    for (int i = 0; i < 4; ++i) {
        groups[i] = static_cast<int>(value % 10000);
        value /= 10000;
    }
    std::string out;
    bool written = false;
    for (int i = 3; i >= 0; --i) {
        if (groups[i] == 0) continue;
        // A lower group with fewer than four digits needs a 零 after what was written: 10050
        // becomes 一万零五十, and 100000005, whose middle group is skipped, becomes 一亿零五.
        if (written && groups[i] < 1000) out += "零";
        out += fourDigitChunk(groups[i], !written) + kGroupUnits[i];
        written = true;
    }
    return out;
}

// Reads character by character without place values: -3.05 becomes 负三点零五. Characters other than a
// minus, a point or a single-digit value are dropped.
std::string digitString(std::string_view text) {
    std::string out;
    for (char32_t scalar : pt::scalars(text)) {
        if (scalar == U'-') {
            out += "负";
        } else if (scalar == U'.') {
            out += "点";
        } else {
            // The value is a double because some characters stand for fractions such as ½; only
            // whole values from 0 to 9 have an entry in kDigits.
            const double value = u_getNumericValue(static_cast<UChar32>(scalar));
            if (value != U_NO_NUMERIC_VALUE && value >= 0 && value <= 9 && value == static_cast<int>(value))
                out += kDigits[static_cast<int>(value)];
        }
    }
    return out;
}

// Text that is no integer or does not fit in 64 bits comes back unchanged, unlike decimal, which
// reads such an integer part digit by digit.
std::string intToHanzi(std::string_view text) {
    const auto value = parseInteger(text);
    return value ? cardinal(*value) : std::string(text);
}

// The integer part is read with place values and the fraction digit by digit: 12.05 becomes 十二点零五.
// Without a point the whole text is the integer part.
std::string decimal(std::string_view text) {
    const auto point = text.find('.');
    const std::string_view integer = text.substr(0, point);
    auto readInteger = [&] {
        const auto value = parseInteger(integer);
        return value ? cardinal(*value) : digitString(integer);
    };
    if (point == std::string_view::npos) return readInteger();
    // Trailing zeros are removed but one digit is always kept: 3.50 is read 三点五, while 3.00
    // shrinks to a single zero, which the test below drops, leaving 三.
    auto fraction = pt::scalars(text.substr(point + 1));
    while (fraction.size() >= 2 && pt::decimalDigitValue(fraction.back()) == 0) fraction.pop_back();
    const std::string reading = readInteger();
    if (fraction.empty() || (fraction.size() == 1 && pt::decimalDigitValue(fraction[0]) == 0)) return reading;
    std::string fractionText;
    for (char32_t scalar : fraction) fractionText += pt::utf8(scalar);
    return reading + "点" + digitString(fractionText);
}

}  // namespace MandarinNumberNormalizer

}  // namespace DuzudAdeve
