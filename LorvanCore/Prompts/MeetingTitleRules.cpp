/*
 * Recognises placeholder meeting titles, builds the instructions and material for asking a model
 * for a better one, and turns the reply into a title or rejects it. The functions share no state
 * and do not call the model; the caller takes the output of instructions and material to it and
 * passes the reply to clean. The length rule for naming a meeting is the one used for summaries.
 */
#include "LorvanCore/Prompts/MeetingTitleRules.h"

#include <unicode/uchar.h>

#include <array>
#include <vector>

#include "LorvanCore/Prompts/MeetingSummaryEligibility.h"
#include "LorvanCore/Prompts/PromptText.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"

namespace LorvanCore {

namespace {

// Entries here and in browserNames must be lower case, because isAutomatic lowers the title before
// comparing. The array size has to match the number of entries: a larger one adds empty views, and
// an empty browser name would match a blank title part.
constexpr std::array<std::string_view, 10> automaticTitles{
    "new note", "meeting", "in-person meeting", "google meet",      "zoom", "microsoft teams",
    "teams",    "webex",   "untitled",          "recovered meeting"};
constexpr std::array<std::string_view, 9> browserNames{
    "google chrome", "chromium", "microsoft edge", "brave", "safari", "mozilla firefox", "firefox", "arc", "vivaldi"};

// Splits at "-", "–", "—" and "|".
std::vector<std::string_view> titleParts(std::string_view text) {
    // The parts are views into text, which must outlive them. They are not trimmed, and there is
    // always at least one: "a - b" gives "a " and " b".
    std::vector<std::string_view> parts;
    std::size_t start = 0, i = 0;
    while (i < text.size()) {
        // Width is the separator's length in bytes. The two long dashes take three bytes each in
        // UTF-8, and substr stops at the end of the text, so a shorter tail simply does not match.
        std::size_t width = 0;
        if (text[i] == '-' || text[i] == '|') width = 1;
        else if (text.substr(i, 3) == "–" || text.substr(i, 3) == "—") width = 3;
        if (width == 0) {
            ++i;
            continue;
        }
        parts.push_back(text.substr(start, i - start));
        i += width;
        start = i;
    }
    parts.push_back(text.substr(start));
    return parts;
}

bool isTitleJunk(char32_t c) {
    static constexpr std::u32string_view junk = U"\"'`*#.,;:";
    return u_isUWhiteSpace(static_cast<UChar32>(c)) || junk.find(c) != std::u32string_view::npos;
}

}  // namespace

bool MeetingTitleRules::isAutomatic(std::string_view title) {
    const std::string lower = platform::text::lowercased(PromptText::trimmedView(title));
    if (lower.empty()) return true;
    for (auto automatic : automaticTitles)
        if (lower == automatic) return true;
    // Also covers titles with something after these words, such as "Recovered meeting 2", which
    // the exact comparison misses.
    if (lower.starts_with("recovered meeting")) return true;
    // "Weekly Sync - Google Chrome" splits into "weekly sync" and "google chrome", and the second
    // part makes the title automatic. A browser name has to fill a whole part, so "Arc design
    // review" does not match.
    for (auto part : titleParts(lower)) {
        const auto trimmed = PromptText::trimmedView(part);
        for (auto browser : browserNames)
            if (trimmed == browser) return true;
        // The space at the end keeps words such as "profiling" from matching.
        if (trimmed.starts_with("profil ") || trimmed.starts_with("profile ")) return true;
    }
    return false;
}

std::optional<std::string> MeetingTitleRules::clean(std::string_view reply) {
    std::string_view text = PromptText::trimmedView(reply);
    // The first non-empty line; after the trim the first line is never empty unless the text is.
    text = text.substr(0, text.find('\n'));
    // Trimmed before the label is looked for, so that quotes or asterisks do not hide it. **Title:
    // "Budget Plan"** becomes Title: "Budget Plan, then loses the label, and the second trim takes
    // the space and quote left in front.
    text = platform::text::trimmingCodePoints(text, isTitleJunk);
    std::string lower = platform::text::lowercased(text);
    // Lower-casing keeps these ASCII prefixes at the same byte length.
    if (lower.starts_with("title:")) {
        text.remove_prefix(6);
        lower.erase(0, 6);
    }
    if (lower.starts_with("titel:")) text.remove_prefix(6);
    text = platform::text::trimmingCodePoints(text, isTitleJunk);
    // The instructions ask for at most 40 characters and five words. The limits here are looser,
    // 80 graphemes and 12 words, so a reply slightly over the request is still accepted.
    if (text.empty() || platform::text::graphemeCount(text) > 80) return std::nullopt;
    std::size_t words = 0;
    // Between two spaces end equals start, so no word is counted. For "Data  Center", start goes
    // 0, 5, 6 and then 13, past the size of 12, which ends the loop with two words.
    for (std::size_t start = 0; start <= text.size();) {
        const auto space = text.find(' ', start);
        const auto end = space == std::string_view::npos ? text.size() : space;
        if (end > start) ++words;
        start = end + 1;
    }
    if (words > 12) return std::nullopt;
    return std::string(text);
}

std::string MeetingTitleRules::instructions(TranscriptionLanguage language, const Vocabulary& vocabulary) {
    std::string text =
        language == TranscriptionLanguage::german
            ? "Gib dieser Besprechung einen kurzen Titel wie eine Überschrift: das Thema als eine knappe Wortgruppe, "
              "zum Beispiel „Kundenportal Login-Relaunch“, „Rechenzentrum-Migration Planung“ oder „Multi-Region "
              "Failover-Planung“. Zwei bis fünf Wörter, höchstens 40 Zeichen. Kein Doppelpunkt, kein Untertitel, "
              "keine Aufzählung. Nenne, was diese Besprechung von anderen unterscheidet: Projekt, Kunde, Produkt "
              "oder Vorhaben. Keine Zahlen, Beträge oder Bewertungen; Ergebnisse stehen in den Notizen. Allgemeine "
              "Wörter wie Besprechung, Meeting, Abstimmung oder Update reichen allein nicht. In der Sprache der "
              "Besprechung. Antworte nur mit dem Titel, ohne Anführungszeichen und ohne Punkt."
            : "Give this meeting a short headline-style title: its topic as one compact phrase in Title Case, for "
              "example \"Customer Portal Login Relaunch\", \"Data Center Migration Planning\" or \"Multi-Region "
              "Failover Planning\". Two to five words, at most 40 characters. No colon, no subtitle, no list. Name "
              "what sets this meeting apart: the project, customer, product or plan. No numbers, amounts or "
              "verdicts; results are in the notes. Generic words such as meeting, sync, catch-up or update are not "
              "enough on their own. In the language of the meeting. Answer with the title alone, no quotation "
              "marks and no full stop.";
    if (auto clause = vocabulary.promptClause(language)) text += " " + *clause;
    return text;
}

std::string MeetingTitleRules::material(const std::optional<std::string>& summary, std::string_view transcript,
                                        TranscriptionLanguage language, std::optional<std::size_t> limit) {
    // The limit applies to the transcript and the notes separately, so together they can reach
    // about twice the limit plus headings. The transcript is sampled in four places, while the
    // notes keep their beginning.
    const std::string part = limit ? excerpt(transcript, *limit, 4) : std::string(transcript);
    const std::string_view notes = summary ? PromptText::trimmedView(*summary) : std::string_view{};
    // Without notes the transcript part is returned bare, with no heading.
    if (notes.empty()) return part;
    const bool german = language == TranscriptionLanguage::german;
    std::string out = german ? "Notizen zur Besprechung:\n" : "Notes of the meeting:\n";
    out += limit ? PromptText::graphemePrefix(notes, *limit) : std::string(notes);
    out += german ? "\n\nTranskript der Besprechung:\n" : "\n\nTranscript of the meeting:\n";
    out += part;
    return out;
}

bool MeetingTitleRules::shouldName(long wordCount, double duration) {
    return !MeetingSummaryEligibility::tooShort(wordCount, duration);
}

std::string MeetingTitleRules::excerpt(std::string_view text, std::size_t limit, std::size_t pieces) {
    // Cutting by grapheme instead of byte keeps a piece from ending inside a character.
    const std::vector<std::string> characters = platform::text::graphemes(text);
    auto slice = [&](std::size_t from, std::size_t count) {
        std::string out;
        for (std::size_t i = from; i < std::min(characters.size(), from + count); ++i) out += characters[i];
        return out;
    };
    // Fewer than two pieces means the start of the text alone; this also keeps the division by
    // pieces - 1 below from dividing by zero.
    if (characters.size() <= limit || pieces < 2) return slice(0, limit);
    const std::size_t pieceLength = limit / pieces;
    // Spreads the pieces from the start to the end of the text. With 1000 characters, a limit of
    // 400 and 4 pieces, pieceLength is 100 and step is 900 / 3 = 300, so they start at 0, 300, 600
    // and 900. They never overlap, because the text is longer than the limit here.
    const std::size_t step = (characters.size() - pieceLength) / (pieces - 1);
    std::string out;
    for (std::size_t i = 0; i < pieces; ++i) {
        // The marks between pieces are not counted in the limit, so the result can be slightly
        // longer than it.
        if (i > 0) out += "\n[…]\n";
        out += slice(i * step, pieceLength);
    }
    return out;
}

}  // namespace LorvanCore
