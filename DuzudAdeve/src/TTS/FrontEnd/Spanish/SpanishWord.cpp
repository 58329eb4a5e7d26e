/*
 * Turns one Spanish word into phones by spelling rules. phonemizeWord lower-cases the word,
 * foldForeign reduces it to Spanish letters, segment maps letters to phones, and syllabify settles
 * which i and u are vowels and cuts syllables. stressedSyllable then picks the stressed one, and
 * nucleus splits a vowel group at the point where the mark goes. These last steps share the
 * segment vector, which syllabify changes in place, so it must come before the other two.
 */
#include "DuzudAdeve/src/TTS/FrontEnd/Spanish/SpanishG2PRules.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/foundation/Characters.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve::SpanishG2P {

namespace {
using Set = std::unordered_set<std::string_view>;

const Set& spanishLetters() {
    static const Set letters{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q",
                             "r", "s", "t", "u", "v", "w", "x", "y", "z", "á", "é", "í", "ó", "ú", "ü", "ñ"};
    return letters;
}

// Keyed by phones, not letters: cr is looked up as kɾ. ch and ll are already one phone and need no
// entry.
const Set& onsetClusters() {
    static const Set clusters{"pɾ", "bɾ", "tɾ", "dɾ", "kɾ", "ɡɾ", "fɾ", "pl", "bl", "kl", "ɡl", "fl", "tl"};
    return clusters;
}

const std::unordered_map<std::string_view, std::string_view>& fallingDiphthongs() {
    static const std::unordered_map<std::string_view, std::string_view> table{
        {"ai", "I"}, {"au", "W"}, {"ei", "A"}, {"oi", "oɪ"}, {"eu", "eʊ"}, {"ui", "uj"}, {"ou", "oʊ"}};
    return table;
}

bool isFrontVowel(std::string_view c) { return c == "e" || c == "i" || c == "é" || c == "í"; }

Segment consonant(std::string phone) { return {std::move(phone), SegmentKind::consonant, false}; }
}  // namespace

bool isVowelLetter(std::string_view c) {
    static const Set letters{"a", "e", "i", "o", "u", "á", "é", "í", "ó", "ú", "ü"};
    return letters.contains(c);
}

// A letter outside the Spanish set loses its diacritics, so ç becomes c; if what remains is still
// not Spanish, it is dropped whole.
std::string foldForeign(std::string_view word) {
    std::string result;
    for (const auto& c : platform::text::graphemes(word)) {
        if (spanishLetters().contains(c)) {
            result += c;
            continue;
        }
        std::string rest;
        for (char32_t s : platform::text::scalars(platform::text::nfd(c))) {
            if (!platform::text::isDiacritic(s)) rest += platform::text::utf8(s);
        }
        if (rest.empty()) continue;
        bool allSpanish = true;
        for (const auto& r : platform::text::graphemes(rest)) allSpanish = allSpanish && spanishLetters().contains(r);
        if (allSpanish) result += rest;
    }
    return result;
}

// Unaccented i, u and ü enter as glides for syllabify to settle, while í and ú are vowels at once,
// which is why día has two syllables.
std::vector<Segment> segment(const std::vector<std::string>& letters) {
    std::vector<Segment> segments;
    const std::size_t n = letters.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::string_view c = letters[i];
        const bool last = i + 1 == n;
        // Empty at the end of the word, so comparisons with next fail there without a bounds
        // check.
        const std::string_view next = last ? std::string_view() : std::string_view(letters[i + 1]);
        const auto lastPhone = [&]() -> std::string_view {
            return segments.empty() ? std::string_view() : std::string_view(segments.back().phone);
        };
        if (c == "a" || c == "e" || c == "o") {
            segments.push_back({std::string(c), SegmentKind::vowel, false});
        } else if (c == "á" || c == "é" || c == "ó" || c == "í" || c == "ú") {
            static const std::unordered_map<std::string_view, std::string> plain{
                {"á", "a"}, {"é", "e"}, {"ó", "o"}, {"í", "i"}, {"ú", "u"}};
            segments.push_back({plain.at(c), SegmentKind::vowel, true});
        } else if (c == "i" || c == "u" || c == "ü") {
            segments.push_back({c == "i" ? "i" : "u", SegmentKind::glide, false});
        } else if (c == "y") {
            // In muy the u is the vowel and y closes the syllable, giving mˈuj; in rey the final y
            // is a glide that joins e in a diphthong.
            if (last && lastPhone() == "u") {
                segments.back().kind = SegmentKind::vowel;
                segments.push_back(consonant("j"));
            } else if (last) {
                segments.push_back({"i", SegmentKind::glide, false});
            } else if (isVowelLetter(next)) {
                segments.push_back(consonant("ʝ"));
            } else {
                segments.push_back({"i", SegmentKind::glide, false});
            }
        } else if (c == "c") {
            if (last) {
                segments.push_back(consonant("k"));
            } else if (next == "h") {
                segments.push_back(consonant("ʧ"));
                ++i;
            } else {
                segments.push_back(consonant(isFrontVowel(next) ? "θ" : "k"));
            }
        } else if (c == "q") {
            segments.push_back(consonant("k"));
            if (next == "u") ++i;
        } else if (c == "g") {
            if (last && lastPhone() == "n") {
                segments.back().phone = "ŋ";
            } else if (last) {
                segments.push_back(consonant("ɡ"));
            } else if (isFrontVowel(next)) {
                segments.push_back(consonant("x"));
            } else if (next == "u" && i + 2 < n && isFrontVowel(letters[i + 2])) {
                // The u in gue and gui only keeps g hard, so it is skipped: guerra gives ɡˈera. A
                // ü does not match and stays as a glide.
                segments.push_back(consonant("ɡ"));
                ++i;
            } else {
                segments.push_back(consonant("ɡ"));
            }
        } else if (c == "j") {
            segments.push_back(consonant("x"));
        } else if (c == "h") {
            // A silent consonant inside the word keeps the vowels around it in separate groups, so
            // the o and i of prohibir form no diphthong.
            if (i != 0 && !last) segments.push_back(consonant(""));
        } else if (c == "l") {
            if (next == "l") {
                segments.push_back(consonant("ʎ"));
                ++i;
            } else {
                segments.push_back(consonant("l"));
            }
        } else if (c == "r") {
            if (next == "r") {
                segments.push_back(consonant("r"));
                // The trill is written for rr, at the start of the word and after n, l or s, as in
                // honra; elsewhere r is a tap, as in pero.
                ++i;
            } else if (i == 0 || lastPhone() == "n" || lastPhone() == "l" || lastPhone() == "s") {
                segments.push_back(consonant("r"));
            } else {
                segments.push_back(consonant("ɾ"));
            }
        } else if (c == "ñ") {
            segments.push_back(consonant("ɲ"));
        } else if (c == "v") {
            segments.push_back(consonant("b"));
        } else if (c == "z") {
            segments.push_back(consonant("θ"));
        } else if (c == "x") {
            segments.push_back(consonant("k"));
            segments.push_back(consonant("s"));
        } else {
            segments.push_back(consonant(std::string(c)));
        }
    }
    return segments;
}

// Returns nothing when no segment can be a nucleus. The passes over the glides depend on their
// order, since the later ones read kinds set by the earlier.
std::optional<std::vector<Syllable>> syllabify(std::vector<Segment>& segments) {
    using enum SegmentKind;
    const std::size_t n = segments.size();
    if (n == 0) return std::nullopt;
    if (segments[0].kind == glide && (n == 1 || segments[1].kind == consonant)) segments[0].kind = vowel;
    for (std::size_t i = 1; i < n; ++i) {
        // A glide with no vowel or glide beside it becomes the vowel of its syllable, like the i
        // of sin.
        if (segments[i].kind == glide && segments[i - 1].kind == consonant &&
            (i + 1 == n || segments[i + 1].kind == consonant)) {
            segments[i].kind = vowel;
        }
    }
    // After a consonant plus l or a tap, i and u are full vowels before another vowel: criar is
    // cri-ar. In diario a vowel stands before the tap, so the second i stays a glide.
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const auto& before = segments[i - 1].phone;
        if (segments[i].kind == glide && segments[i + 1].kind == vowel &&
            (before == "l" || before == "r" || before == "ɾ") &&
            (i == 1 || segments[i - 2].kind == consonant || before == "r")) {
            segments[i].kind = vowel;
        }
    }
    if (n >= 2) {
        // Of two adjacent glides the second becomes the vowel, as in ciudad. This must follow the
        // pass above: in triunfo that pass still sees a glide after i and leaves i alone, giving
        // tɾjun, not tri-un.
        for (std::size_t i = 1; i < n; ++i) {
            if (segments[i - 1].kind == glide && segments[i].kind == glide) segments[i].kind = vowel;
        }
    }

    std::vector<std::vector<std::size_t>> groups;
    bool inRun = false;
    bool groupHasVowel = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (segments[i].kind == consonant) {
            inRun = false;
            continue;
        }
        const bool isVowel = segments[i].kind == vowel;
        // A group holds at most one vowel, so a second vowel in the run opens a new one: caer
        // gives two groups, causa one for its au.
        if (!inRun || (isVowel && groupHasVowel)) {
            groups.emplace_back();
            groupHasVowel = false;
        }
        inRun = true;
        groups.back().push_back(i);
        groupHasVowel = groupHasVowel || isVowel;
    }
    if (groups.empty()) return std::nullopt;

    std::vector<Syllable> syllables(groups.size());
    for (std::size_t k = 0; k < groups.size(); ++k) syllables[k].nucleus = groups[k];
    for (std::size_t i = 0; i < groups.front().front(); ++i) syllables.front().onset.push_back(i);
    for (std::size_t k = 0; k + 1 < groups.size(); ++k) {
        std::vector<std::size_t> cluster;
        for (std::size_t i = groups[k].back() + 1; i < groups[k + 1].front(); ++i) cluster.push_back(i);
        std::size_t onsetSize = cluster.size();
        // The next syllable takes the last two consonants if they can start one, else just the
        // last: hombre splits om-bre, pasta splits pas-ta. A single consonant goes to the next
        // syllable.
        if (cluster.size() >= 2) {
            const auto pair = segments[cluster[cluster.size() - 2]].phone + segments[cluster.back()].phone;
            onsetSize = onsetClusters().contains(pair) ? 2 : 1;
        }
        const std::size_t split = cluster.size() - onsetSize;
        syllables[k].coda.assign(cluster.begin(), cluster.begin() + static_cast<std::ptrdiff_t>(split));
        syllables[k + 1].onset.assign(cluster.begin() + static_cast<std::ptrdiff_t>(split), cluster.end());
    }
    for (std::size_t i = groups.back().back() + 1; i < n; ++i) syllables.back().coda.push_back(i);
    return syllables;
}

// A written accent wins. Otherwise a final vowel, n or s puts the stress on the last syllable but
// one, as in casa, and other endings on the last, as in comer. The list is lower case, so word
// must be too.
std::size_t stressedSyllable(std::string_view word, const std::vector<Segment>& segments,
                             const std::vector<Syllable>& syllables) {
    if (syllables.empty()) return 0;
    for (std::size_t k = 0; k < syllables.size(); ++k) {
        for (std::size_t i : syllables[k].nucleus) {
            if (segments[i].accented) return k;
        }
    }
    if (syllables.size() == 1) return 0;
    const auto characters = platform::text::graphemes(word);
    const std::string_view lastLetter = characters.empty() ? std::string_view() : std::string_view(characters.back());
    static const Set penultimate{"a", "e", "i", "o", "u", "n", "s"};
    return penultimate.contains(lastLetter) ? syllables.size() - 2 : syllables.size() - 1;
}

// Returns the part before the stress mark and the part from it on. The nucleus must not be empty,
// as m - 1 would wrap; syllabify puts at least one index in each.
std::pair<std::string, std::string> nucleus(const Syllable& syllable, const std::vector<Segment>& segments) {
    const auto& indices = syllable.nucleus;
    const auto written = [&](std::size_t i) -> std::string {
        const auto& s = segments[i];
        if (s.kind != SegmentKind::glide) return s.phone;
        return s.phone == "i" ? "j" : "w";
    };
    const std::size_t m = indices.size();
    // A vowel and glide at the end become one diphthong symbol: in buey, u goes before the mark as
    // w and ei becomes A, so the result is {w, A}.
    if (m >= 2 && segments[indices[m - 1]].kind == SegmentKind::glide &&
        segments[indices[m - 2]].kind == SegmentKind::vowel) {
        const auto pair = segments[indices[m - 2]].phone + segments[indices[m - 1]].phone;
        if (const auto it = fallingDiphthongs().find(pair); it != fallingDiphthongs().end()) {
            std::string before;
            for (std::size_t k = 0; k + 2 < m; ++k) before += written(indices[k]);
            return {before, std::string(it->second)};
        }
    }
    std::size_t v = m - 1;
    for (std::size_t k = 0; k < m; ++k) {
        if (segments[indices[k]].kind == SegmentKind::vowel) {
            v = k;
            break;
        }
    }
    std::pair<std::string, std::string> result;
    for (std::size_t k = 0; k < m; ++k) (k < v ? result.first : result.second) += written(indices[k]);
    return result;
}

std::string phonemizeWord(std::string_view word, Stress stress) {
    const std::string w = platform::text::lowercased(platform::text::nfc(word));
    constexpr std::string_view mente = "mente";
    // The stem of a word in -mente keeps a stress of its own: lentamente gives lˈɛnta plus mˈente.
    // Seven characters leave a stem of at least two, and the byte arithmetic holds because mente
    // is ASCII.
    if (stress == Stress::primary && w.ends_with(mente) && platform::text::graphemeCount(w) >= 7) {
        return phonemizeWord(std::string_view(w).substr(0, w.size() - mente.size()), Stress::primary) + "mˈente";
    }
    auto segments = segment(platform::text::graphemes(foldForeign(w)));
    const auto syllables = syllabify(segments);
    // Without a nucleus there is no place for a mark, so the bare phones are returned.
    if (!syllables) {
        std::string phones;
        for (const auto& s : segments) phones += s.phone;
        return phones;
    }
    const std::size_t s = stressedSyllable(w, segments, *syllables);
    std::string result;
    for (std::size_t i = 0; i < syllables->size(); ++i) {
        const auto& syllable = (*syllables)[i];
        for (std::size_t k : syllable.onset) result += segments[k].phone;
        auto [before, from] = nucleus(syllable, segments);
        std::string_view mark;
        if (i == s) {
            mark = stress == Stress::primary ? "ˈ" : stress == Stress::secondary ? "ˌ" : "";
        } else if (stress == Stress::primary && i + 1 < s && i % 2 == 0) {
            // Counting from 0, even syllables at least two before the stressed one get a secondary
            // mark: universidad, stressed on syllable 4, is marked on 0 and 2.
            mark = "ˌ";
        }
        // A stressed e before n closing a syllable that another consonant follows is open.
        if (i == s && stress == Stress::primary && from == "e" && !syllable.coda.empty() &&
            segments[syllable.coda.front()].phone == "n" &&
            (syllable.coda.size() > 1 || (i + 1 < syllables->size() && !(*syllables)[i + 1].onset.empty()))) {
            // So lento has ɛ, while ven, with nothing after its n, keeps e.
            from = "ɛ";
        }
        // The mark stands right before the vowel, after the onset and any glide: tierra gives
        // tjˈera.
        result += before;
        result += mark;
        result += from;
        for (std::size_t k : syllable.coda) result += segments[k].phone;
    }
    return result;
}

}  // namespace DuzudAdeve::SpanishG2P
