#include "LorvanCore/Analysis/SpeakerOverview.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "LorvanCore/Analysis/MeetingTalkShare.h"
#include "LorvanCore/Prompts/PromptText.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/Text.h"

namespace LorvanCore {

namespace {

constexpr std::array<std::string_view, 25> determiners{
    "der", "die", "das",   "den",    "dem",  "des",   "ein", "eine", "einen", "einem", "einer", "eines", "the",
    "a",   "an",  "unser", "unsere", "kein", "keine", "zum", "zur",  "im",    "am",    "vom",   "beim"};

UChar32 firstCodePoint(std::string_view text, int64_t* length = nullptr) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int64_t i = 0;
    UChar32 c;
    U8_NEXT(bytes, i, static_cast<int64_t>(text.size()), c);
    if (length) *length = i;
    return c;
}

// A lower-case character: one code point with the Lowercase property, or a cased character that
// lower-casing leaves as it is.
bool isLowerCase(std::string_view character) {
    int64_t length = 0;
    const UChar32 c = firstCodePoint(character, &length);
    if (c >= 0 && static_cast<std::size_t>(length) == character.size() && u_hasBinaryProperty(c, UCHAR_LOWERCASE))
        return true;
    const std::string lower = platform::text::lowercased(character);
    return lower == character && platform::text::uppercased(character) != character;
}

// The words of one text: maximal runs of characters whose first code point is alphabetic.
template <class Visit>
void eachWord(std::string_view text, Visit&& visit) {
    if (platform::text::isASCII(text)) {
        std::size_t start = 0;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            const bool letter = i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]));
            if (letter) continue;
            if (i > start) visit(text.substr(start, i - start));
            start = i + 1;
        }
        return;
    }
    const auto bounds = PromptText::graphemeBoundaries(text);
    std::size_t start = 0;
    for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
        const UChar32 c = firstCodePoint(text.substr(bounds[k]));
        if (c >= 0 && u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) continue;
        if (bounds[k] > start) visit(text.substr(start, bounds[k] - start));
        start = bounds[k + 1];
    }
    if (text.size() > start) visit(text.substr(start));
}

std::string firstCharacter(std::string_view word) {
    if (static_cast<unsigned char>(word.front()) < 0x80) return std::string(1, word.front());
    const auto bounds = PromptText::graphemeBoundaries(word);
    return std::string(word.substr(0, bounds.size() > 1 ? bounds[1] : word.size()));
}

const platform::Regex& openingVocative() {
    static const platform::Regex pattern(
        "(?:^|[.!?]\\s+)([A-Z\u00C4\u00D6\u00DC][a-z\u00E4\u00F6\u00FC\u00DF]{2,11})\\b,");
    return pattern;
}
const platform::Regex& closingVocative() {
    static const platform::Regex pattern(
        ",\\s+([A-Z\u00C4\u00D6\u00DC][a-z\u00E4\u00F6\u00FC\u00DF]{2,11})\\b\\s*[?!.]");
    return pattern;
}

std::vector<SpeakerOverview::Suggestion> suggestionsFor(const std::string& speaker,
                                                        const std::vector<const AttributedSegment*>& segments,
                                                        const std::set<std::string>& taken,
                                                        const std::unordered_set<std::string>& ordinary) {
    std::map<std::string, int> counts;
    std::set<std::string> closing;
    for (std::size_t i = 1; i < segments.size(); ++i) {
        const AttributedSegment& answer = *segments[i];
        const AttributedSegment& previous = *segments[i - 1];
        if (answer.speaker != speaker || previous.speaker == speaker) continue;
        if (!(answer.start - previous.end < SpeakerOverview::answerWithinSeconds)) continue;
        for (auto& vocative : SpeakerOverview::vocatives(previous.text)) {
            if (taken.count(vocative.name) || ordinary.count(PromptText::lowercased(vocative.name))) continue;
            ++counts[vocative.name];
            if (vocative.closing) closing.insert(vocative.name);
        }
    }
    std::vector<SpeakerOverview::Suggestion> out;
    for (const auto& [name, count] : counts)
        if (count >= 2 || closing.count(name)) out.emplace_back(name, count);
    // The map gave names in code-point order; the stable sort keeps it among equal counts.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (out.size() > 2) out.resize(2);
    return out;
}

std::vector<const AttributedSegment*> sortedByStart(const std::vector<AttributedSegment>& segments) {
    std::vector<const AttributedSegment*> sorted;
    sorted.reserve(segments.size());
    for (const auto& segment : segments) sorted.push_back(&segment);
    std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->start < b->start; });
    return sorted;
}

}  // namespace

const std::unordered_set<std::string>& SpeakerOverview::notNames() {
    static const std::unordered_set<std::string> words{
        "also",     "aber",  "and",      "auch",    "bitte",  "but",      "danke",    "dann",     "das",
        "dass",     "dein",  "der",      "die",     "doch",   "einfach",  "eben",     "egal",     "eigentlich",
        "exactly",  "fine",  "freilich", "genau",   "gerne",  "good",     "great",    "gut",      "guten",
        "hallo",    "halt",  "hello",    "herr",    "frau",   "hey",      "hmm",      "ich",      "ihr",
        "jetzt",    "klar",  "leute",    "moment",  "nein",   "nee",      "nicht",    "noch",     "now",
        "nun",      "okay",  "perfect",  "perfekt", "prima",  "richtig",  "right",    "schon",    "sehr",
        "sie",      "sorry", "super",    "sure",    "thanks", "the",      "toll",     "und",      "warte",
        "was",      "weil",  "well",     "wie",     "wir",    "wirklich", "yeah",     "yes",      "zusammen",
        "oder",     "gell",  "ne",       "nicht",   "stimmt", "thank",    "you",      "achso",    "ach",
        "naja",     "yep",   "yup",      "oui",     "mama",   "ok",       "jo",       "jep",      "tja",
        "aha",      "oh",    "cool",     "nice",    "alles",  "danach",   "trotzdem", "deswegen", "garantiert",
        "eventuell"};
    return words;
}

std::vector<SpeakerOverview::Voice> SpeakerOverview::voices(const std::vector<AttributedSegment>& segments) {
    const auto sorted = sortedByStart(segments);
    std::set<std::string> taken;
    std::vector<std::string_view> texts;
    texts.reserve(sorted.size());
    for (const auto* segment : sorted) {
        taken.insert(segment->speaker);
        texts.push_back(segment->text);
    }
    // The ordinary words are the meeting's, so they are found once for every speaker.
    const auto ordinary = ordinaryWords(texts);
    std::vector<AttributedSegment> ordered;
    ordered.reserve(sorted.size());
    for (const auto* segment : sorted) ordered.push_back(*segment);
    std::vector<Voice> out;
    for (const auto& share : MeetingTalkShare::shares(ordered)) {
        std::vector<const AttributedSegment*> own;
        int turns = 0;
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            if (sorted[i]->speaker != share.speaker) continue;
            own.push_back(sorted[i]);
            if (i == 0 || sorted[i - 1]->speaker != share.speaker) ++turns;
        }
        out.push_back(Voice{share.speaker, share.seconds, share.fraction, quote(own), sample(own),
                            suggestionsFor(share.speaker, sorted, taken, ordinary), turns});
    }
    return out;
}

std::vector<SpeakerOverview::Suggestion> SpeakerOverview::suggestions(const std::string& speaker,
                                                                      const std::vector<AttributedSegment>& segments,
                                                                      const std::set<std::string>& taken) {
    std::vector<const AttributedSegment*> list;
    std::vector<std::string_view> texts;
    for (const auto& segment : segments) {
        list.push_back(&segment);
        texts.push_back(segment.text);
    }
    return suggestionsFor(speaker, list, taken, ordinaryWords(texts));
}

std::vector<SpeakerOverview::Vocative> SpeakerOverview::vocatives(std::string_view text) {
    std::vector<Vocative> out;
    auto collect = [&](const platform::Regex& pattern, bool closing) {
        for (const auto& match : pattern.allMatches(text)) {
            if (match.groups.size() < 2 || !match.groups[1]) continue;
            const std::string& name = *match.groups[1];
            if (notNames().count(PromptText::lowercased(name))) continue;
            if (std::any_of(out.begin(), out.end(), [&](const Vocative& v) { return v.name == name; })) continue;
            out.push_back(Vocative{name, closing});
        }
    };
    // Either pattern needs a comma; most remarks have none.
    if (text.find(',') == std::string_view::npos) return out;
    collect(openingVocative(), false);
    collect(closingVocative(), true);
    return out;
}

std::vector<std::string> SpeakerOverview::addressed(std::string_view text) {
    std::vector<std::string> names;
    for (auto& vocative : vocatives(text)) names.push_back(std::move(vocative.name));
    return names;
}

std::unordered_set<std::string> SpeakerOverview::ordinaryWords(const std::vector<std::string_view>& texts) {
    std::unordered_set<std::string> words;
    for (std::string_view text : texts) {
        bool afterDeterminer = false;
        eachWord(text, [&](std::string_view word) {
            const bool ascii = static_cast<unsigned char>(word.front()) < 0x80;
            if (ascii ? (word.front() >= 'a' && word.front() <= 'z') : isLowerCase(firstCharacter(word)))
                words.emplace(word);
            const std::string lower = PromptText::lowercased(word);
            if (afterDeterminer) words.insert(lower);
            afterDeterminer = std::find(determiners.begin(), determiners.end(), lower) != determiners.end();
        });
    }
    return words;
}

std::string SpeakerOverview::quote(const std::vector<const AttributedSegment*>& segments) {
    if (segments.empty()) return "";
    const AttributedSegment* longest = nullptr;
    std::size_t longestLength = 0;
    for (const auto* segment : segments) {
        const std::size_t length = PromptText::characterCount(segment->text);
        if (!longest || length > longestLength) {
            longest = segment;
            longestLength = length;
        }
    }
    std::string text = platform::text::trimmed(longest->text);
    if (PromptText::characterCount(text) <= quoteLength) return text;
    std::string cut = PromptText::graphemePrefix(text, quoteLength);
    if (const auto space = cut.rfind(' '); space != std::string::npos) cut.resize(space);
    return cut + " \u2026";
}

std::optional<SpeakerOverview::Sample> SpeakerOverview::sample(const std::vector<const AttributedSegment*>& segments) {
    std::vector<const AttributedSegment*> candidates;
    for (const auto* segment : segments)
        if (segment->end - segment->start >= sampleMinimumSeconds) candidates.push_back(segment);
    if (candidates.empty()) candidates = segments;
    if (candidates.empty()) return std::nullopt;
    const AttributedSegment* best = candidates.front();
    for (const auto* segment : candidates)
        if (std::abs(segment->end - segment->start - sampleIdealSeconds) <
            std::abs(best->end - best->start - sampleIdealSeconds))
            best = segment;
    return Sample{best->start, std::min(best->start + sampleMaximumSeconds, best->end)};
}

}  // namespace LorvanCore
