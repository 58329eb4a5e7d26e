/*
 * Settles on German or English by trying sources in a fixed order and stopping at the first that
 * gives an answer. The text is examined only when both the reported language and the setting are
 * automatic, so the recogniser is not run otherwise. resolve and ofMeeting share guess and the
 * fallback to the first preferred language; a meeting has no previous result to consult.
 */
#include "LorvanCore/Dictation/SpokenLanguage.h"

#include "platform/foundation/Text.h"

namespace LorvanCore {

namespace {

// Counts a word at its first non-blank byte, so runs of blanks add nothing. Only ASCII blanks
// separate words; a non-breaking space does not.
std::int64_t whitespaceWords(std::string_view text) {
    std::int64_t words = 0;
    bool inWord = false;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
        if (!blank && !inWord) ++words;
        inWord = !blank;
    }
    return words;
}

// Looks at the first entry alone and ignores region and case, so "en-GB" matches. An empty list
// gives false, which makes the callers fall back to German.
bool startsWithEnglish(const std::vector<std::string>& preferred) {
    return !preferred.empty() && platform::text::lowercased(preferred.front().substr(0, 2)) == "en";
}

}  // namespace

std::vector<platform::LanguageHypothesis> SpokenLanguage::recognize(std::string_view text) {
    platform::LanguageRecognizer recognizer;
    recognizer.setLanguageConstraints({"de", "en"});
    recognizer.processString(text);
    return recognizer.languageHypotheses(2);
}

// Texts under four words return before the recogniser runs. German is accepted as soon as it
// reaches the confidence, while English waits for the end of the loop, so German wins if both
// qualify, whatever their order. With 0.7 and 0.3 neither does, and the caller moves on.
std::optional<TranscriptionLanguage> SpokenLanguage::guess(std::string_view text, const Recognizer& recognizer) {
    if (whitespaceWords(text) < minimumWords) return std::nullopt;
    std::optional<double> english;
    for (const auto& h : recognizer(text)) {
        if (h.language == "de" && h.probability >= confidence) return TranscriptionLanguage::german;
        if (h.language == "en") english = h.probability;
    }
    if (english && *english >= confidence) return TranscriptionLanguage::english;
    return std::nullopt;
}

TranscriptionLanguage SpokenLanguage::resolve(std::string_view text, std::optional<TranscriptionLanguage> reported,
                                              TranscriptionLanguage setting,
                                              std::optional<TranscriptionLanguage> previous,
                                              const std::vector<std::string>& preferred, const Recognizer& recognizer) {
    if (reported && *reported != TranscriptionLanguage::automatic) return *reported;
    if (setting != TranscriptionLanguage::automatic) return setting;
    if (auto guessed = guess(text, recognizer)) return *guessed;
    if (previous && *previous != TranscriptionLanguage::automatic) return *previous;
    return startsWithEnglish(preferred) ? TranscriptionLanguage::english : TranscriptionLanguage::german;
}

TranscriptionLanguage SpokenLanguage::ofMeeting(const std::vector<TranscriptSegment>& segments,
                                                TranscriptionLanguage reported, TranscriptionLanguage setting,
                                                const std::vector<std::string>& preferred,
                                                const Recognizer& recognizer) {
    if (reported != TranscriptionLanguage::automatic) return reported;
    if (setting != TranscriptionLanguage::automatic) return setting;
    std::string joined;
    for (std::size_t i = 0; i < std::min(segments.size(), meetingSegments); ++i) {
        // The space keeps the last word of one segment from merging with the first of the next,
        // which would distort the word count and the guess.
        if (i > 0) joined += ' ';
        joined += segments[i].text;
    }
    if (auto guessed = guess(joined, recognizer)) return *guessed;
    return startsWithEnglish(preferred) ? TranscriptionLanguage::english : TranscriptionLanguage::german;
}

TranscriptionLanguage SpokenLanguage::ofMeeting(const MeetingTranscript& transcript, TranscriptionLanguage reported,
                                                TranscriptionLanguage setting) {
    std::vector<TranscriptSegment> segments;
    segments.reserve(transcript.segments.size());
    for (const auto& s : transcript.segments) segments.push_back({s.start, s.end, s.text});
    // The preferred languages and the recogniser come from the other overload's defaults.
    return ofMeeting(segments, reported, setting);
}

}  // namespace LorvanCore
