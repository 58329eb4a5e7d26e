/*
 * Judges audio by its peak and RMS levels, and text by patterns and word lists, to decide whether
 * there is anything worth keeping. The audio checks share one rule: a stretch is silent when it is
 * too short, or when either level falls below its floor. The text check first cuts out bracketed
 * notes, then looks for marker phrases in short texts, and last asks whether stock phrases account
 * for every word. speechOnly joins the two for timed segments, testing the audio before the text.
 * The only state kept between calls is the set of compiled patterns.
 */
#include "LorvanCore/Dictation/EmptyDictation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "LorvanCore/Services/Log.h"
#include "platform/foundation/NumberText.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/Text.h"

namespace LorvanCore {

namespace {

// A bracket, parenthesis or asterisk without its closing partner matches nothing here, so its text
// goes on to the word checks.
const std::array<const char*, 4> cutOutPatterns{R"(\[[^\]]*\])", R"(\([^\)]*\))", "\u266a", R"(\*[^\*]*\*)"};

// The fifth is the community subtitling site whose credit line the models reproduce.
const std::array<const char*, 10> markers{"untertitel",
                                          "untertitelung",
                                          "subtitles",
                                          "subtitle",
                                          "amara.org",
                                          "thanks for watching",
                                          "thank you for watching",
                                          "vielen dank f\u00fcrs zuschauen",
                                          "vielen dank f\u00fcr's zuschauen",
                                          "blank_audio"};

// Unlike the markers, which match anywhere inside a short text, these count as whole words and
// only when together they cover the entire text. "Stille" alone is dropped, while a sentence that
// merely contains the word is kept.
const std::array<const char*, 12> fillers{"zdf",
                                          "swr",
                                          "wdr",
                                          "no speech",
                                          "kein ton",
                                          "silence",
                                          "stille",
                                          "i'll see you next time",
                                          "see you next time",
                                          "see you in the next",
                                          "bis zum n\u00e4chsten mal",
                                          "tsch\u00fcss und bis"};

const std::vector<platform::Regex>& cutOuts() {
    static const std::vector<platform::Regex> compiled = [] {
        std::vector<platform::Regex> out;
        for (const char* p : cutOutPatterns) out.emplace_back(p);
        return out;
    }();
    return compiled;
}

// Moves i past the code point it returns, so callers save i first when they need the start. i must
// be below the length of s. An ill-formed sequence gives a negative value.
UChar32 codePointAt(std::string_view s, std::int32_t& i) {
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), i, static_cast<std::int32_t>(s.size()), c);
    return c;
}

// Punctuation, white space and line breaks, and symbols.
bool isTrimmed(UChar32 c) {
    return (U_GET_GC_MASK(c) & (U_GC_P_MASK | U_GC_S_MASK | U_GC_Z_MASK)) != 0 || u_isUWhiteSpace(c) ||
           (c >= 0x09 && c <= 0x0D) || c == 0x85;
}

// Marks count as well as letters and numbers, so a combining accent does not split its word.
bool isWordCharacter(UChar32 c) {
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// The result is a view into s and lives no longer than s does. One forward pass is enough because
// end moves up at every character that stays: "  ok. " gives begin 2 and end 4. If nothing stays,
// begin is still past end and the result is empty.
std::string_view trimmedText(std::string_view s) {
    std::int32_t i = 0;
    std::size_t begin = s.size();
    std::size_t end = 0;
    while (i < static_cast<std::int32_t>(s.size())) {
        std::int32_t at = i;
        if (!isTrimmed(codePointAt(s, i))) {
            if (begin == s.size()) begin = static_cast<std::size_t>(at);
            end = static_cast<std::size_t>(i);
        }
    }
    return begin < end ? s.substr(begin, end - begin) : std::string_view();
}

// Marks every place where the expression occurs as a run of whole words. Covered must be as long
// as words. Marks are only ever set, so the runs of several expressions add up and may overlap.
void cover(const std::vector<std::string>& expression, const std::vector<std::string>& words,
           std::vector<bool>& covered) {
    const std::size_t k = expression.size();
    if (k == 0 || words.size() < k) return;
    for (std::size_t i = 0; i + k <= words.size(); ++i) {
        if (std::equal(expression.begin(), expression.end(), words.begin() + static_cast<std::ptrdiff_t>(i)))
            std::fill(covered.begin() + static_cast<std::ptrdiff_t>(i),
                      covered.begin() + static_cast<std::ptrdiff_t>(i + k), true);
    }
}

// At 16000 samples a second the limit is 5600 samples: 5599 are short, 5600 are not.
bool isShort(std::size_t count, double sampleRate) {
    return count == 0 || static_cast<double>(count) / sampleRate < EmptyDictation::minimumSeconds;
}

// One low level is enough. A single sample of 0.5 among 160000 otherwise zero ones has a high peak
// but an RMS of 0.00125, which is quiet under the meeting floor and not under the dictation floor.
bool isQuiet(const EmptyDictation::Levels& l, float rmsFloor) {
    return l.peak < EmptyDictation::silencePeak || l.rms < rmsFloor;
}

bool isSilence(std::span<const float> samples, double sampleRate, float rmsFloor) {
    return isShort(samples.size(), sampleRate) || isQuiet(EmptyDictation::levels(samples), rmsFloor);
}

}  // namespace

EmptyDictation::Levels EmptyDictation::levels(std::span<const float> samples) {
    if (samples.empty()) return {};
    // Eight running sums instead of one: a single chain of dependent additions ran the live
    // transcriber's segment checks at a quarter of the memory's pace. Written as four-wide vectors,
    // which the compiler would not form from the per-lane loop; lane j still sums samples j, j + 8, …
    // in order, so the result is the same to the bit.
    using Floats = float __attribute__((vector_size(16)));
    using Doubles = double __attribute__((vector_size(16)));
    using Bits = std::uint32_t __attribute__((vector_size(16)));
    constexpr std::size_t lanes = 8;
    const float* p = samples.data();
    // Rounded down to a multiple of eight: of 19 samples, 16 go through the vector loop and 3
    // through the loop after it.
    const std::size_t whole = samples.size() / lanes * lanes;
    Floats peaksLow{}, peaksHigh{};
    Doubles sums01{}, sums23{}, sums45{}, sums67{};
    for (std::size_t i = 0; i < whole; i += lanes) {
        Floats low, high;
        // Copied rather than read through a vector pointer, since the samples need not be aligned
        // to 16 bytes.
        std::memcpy(&low, p + i, sizeof low);
        std::memcpy(&high, p + i + 4, sizeof high);
        const Doubles d01{low[0], low[1]}, d23{low[2], low[3]}, d45{high[0], high[1]}, d67{high[2], high[3]};
        sums01 += d01 * d01;
        sums23 += d23 * d23;
        sums45 += d45 * d45;
        sums67 += d67 * d67;
        // The magnitude is the sample without its sign bit; a NaN never replaces a peak.
        low = reinterpret_cast<Floats>(reinterpret_cast<Bits>(low) & 0x7fffffffu);
        high = reinterpret_cast<Floats>(reinterpret_cast<Bits>(high) & 0x7fffffffu);
        peaksLow = peaksLow < low ? low : peaksLow;
        peaksHigh = peaksHigh < high ? high : peaksHigh;
    }
    std::array<double, lanes> sums{sums01[0], sums01[1], sums23[0], sums23[1],
                                   sums45[0], sums45[1], sums67[0], sums67[1]};
    float peak = 0;
    for (int j = 0; j < 4; ++j) peak = std::max({peak, peaksLow[j], peaksHigh[j]});
    for (std::size_t i = whole; i < samples.size(); ++i) {
        peak = std::max(peak, std::fabs(p[i]));
        sums[0] += static_cast<double>(p[i]) * static_cast<double>(p[i]);
    }
    double sum = 0;
    for (double lane : sums) sum += lane;
    return {peak, static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())))};
}

bool EmptyDictation::isSilent(std::span<const float> samples, double sampleRate) {
    return isSilence(samples, sampleRate, silenceRMS);
}

bool EmptyDictation::isMeetingSilence(std::span<const float> samples, double sampleRate) {
    return isSilence(samples, sampleRate, meetingSilenceRMS);
}

// Count must be the number of samples the levels were taken from, because Levels does not carry
// its length.
bool EmptyDictation::isMeetingSilence(const Levels& levels, std::size_t count, double sampleRate) {
    return isShort(count, sampleRate) || isQuiet(levels, meetingSilenceRMS);
}

std::vector<std::string> EmptyDictation::words(std::string_view text) {
    const std::string lower = platform::text::lowercased(text);
    std::vector<std::string> out;
    std::string current;
    std::int32_t i = 0;
    while (i < static_cast<std::int32_t>(lower.size())) {
        std::int32_t at = i;
        if (isWordCharacter(codePointAt(lower, i))) {
            current.append(lower, static_cast<std::size_t>(at), static_cast<std::size_t>(i - at));
        } else if (!current.empty()) {
            out.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

bool EmptyDictation::isMeaningless(std::string_view text) {
    std::string cut(text);
    // A space takes the place of each cut, so that the words on either side do not run together.
    for (const auto& pattern : cutOuts()) cut = pattern.replaceAll(cut, " ");
    const std::string_view left = trimmedText(cut);
    if (left.empty()) return true;

    const std::string lower = platform::text::lowercased(left);
    const auto textWords = words(lower);
    if (textWords.size() <= 12) {
        for (const char* marker : markers)
            if (lower.find(marker) != std::string::npos) return true;
    }
    // Text can survive the trimming and still hold no word character. Without this return, all_of
    // over an empty list would call it meaningless.
    if (textWords.empty()) return false;
    std::vector<bool> covered(textWords.size(), false);
    // Phrases may share words: in "Stille. Tschüss und bis zum nächsten Mal" two of them overlap
    // on "bis", and with "stille" all seven words are covered.
    for (const char* filler : fillers) cover(words(filler), textWords, covered);
    return std::all_of(covered.begin(), covered.end(), [](bool b) { return b; });
}

std::vector<TranscriptSegment> EmptyDictation::speechOnly(const std::vector<TranscriptSegment>& segments,
                                                          std::span<const float> samples, double offset,
                                                          double sampleRate) {
    std::vector<TranscriptSegment> kept;
    const auto count = static_cast<double>(samples.size());
    for (const auto& segment : segments) {
        // Sample positions within the track: a start of 12 s with an offset of 10 s at 16000 Hz is
        // sample 32000.
        const double from = (segment.start - offset) * sampleRate;
        const double to = (segment.end - offset) * sampleRate;
        if (!std::isfinite(from) || !std::isfinite(to)) continue;
        // Truncated toward zero, then clamped; clamping as doubles keeps huge times in range.
        const double first = std::max(0.0, std::trunc(from));
        const double end = std::min(count, std::trunc(to));
        // Leaves out segments that lie outside the track or span no whole sample, without a log
        // line. It must precede the subspan, whose unsigned length would wrap if end were below
        // first.
        if (end <= first) continue;
        auto slice = samples.subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(end - first));
        if (isSilence(slice, sampleRate, meetingSilenceRMS)) {
            Log::file("dropped segment at " + platform::text::shortestDecimal(segment.start) +
                      "s: below the speech threshold");
            continue;
        }
        if (isMeaningless(segment.text)) {
            // Counted in graphemes so that the logged excerpt never ends in the middle of a
            // character.
            const auto characters = platform::text::graphemes(segment.text);
            std::string head;
            for (std::size_t i = 0; i < std::min<std::size_t>(50, characters.size()); ++i) head += characters[i];
            Log::file("dropped segment at " + platform::text::shortestDecimal(segment.start) +
                      "s as subtitle boilerplate: " + head);
            continue;
        }
        // Kept with its own times, even where the slice was clamped to the track.
        kept.push_back(segment);
    }
    return kept;
}

}  // namespace LorvanCore
