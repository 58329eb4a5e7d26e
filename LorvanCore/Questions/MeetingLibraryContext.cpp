/*
 * Builds the text about past meetings that goes with a question, within a budget of characters.
 * The question is first read for a period such as "last week", which narrows the meetings, and
 * then for search terms, which score them. The best-scoring meetings supply quoted transcript
 * lines, and these are built first because their length decides how much room the overview of
 * meetings gets. Scoring and quoting share the same shortened terms. The ids of the meetings that
 * were quoted come back as the sources.
 */
#include "LorvanCore/Questions/MeetingLibraryContext.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <memory>
#include <numeric>

#include "LorvanCore/Notes/MarkdownBlock.h"
#include "LorvanCore/Prompts/PromptText.h"
#include "LorvanCore/Notes/MeetingNoteLinks.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "platform/foundation/Text.h"

namespace LorvanCore {

namespace {

using Unit = platform::Calendar::Unit;
using Date = MeetingLibraryContext::Date;

constexpr std::size_t maxCandidates = 5;
// Caps what the transcript body can add for one term, so a long meeting that repeats a word does
// not outweigh matches in titles and names.
constexpr int maxBodyHits = 5;
constexpr std::size_t longTurn = 500;

// `offset` counts units from the current one, so -1 is the one before. The expressions are
// compared with words that were lower-cased and joined by single spaces, so they must be written
// in that form, without punctuation.
struct PeriodGroup {
    const char* label;
    Unit unit;
    int offset;
    std::vector<std::string_view> expressions;
};

// Tried in this order; the first group with a matching expression decides.
const std::array<PeriodGroup, 6>& periodGroups() {
    static const std::array<PeriodGroup, 6> groups{{
        {"last week",
         Unit::weekOfYear,
         -1,
         {"last week", "previous week", "past week", "letzte woche", "letzten woche", "letzter woche",
          "vergangene woche", "vergangenen woche", "vorige woche", "vorigen woche", "vorwoche"}},
        {"this week", Unit::weekOfYear, 0, {"this week", "diese woche", "dieser woche", "diesen woche"}},
        {"last month",
         Unit::month,
         -1,
         {"last month", "previous month", "letzten monat", "letzter monat", "vergangenen monat", "vorigen monat",
          "letztes monat"}},
        {"this month", Unit::month, 0, {"this month", "diesen monat", "diesem monat"}},
        {"yesterday", Unit::day, -1, {"yesterday", "gestern"}},
        {"today", Unit::day, 0, {"today", "heute", "heutigen"}},
    }};
    return groups;
}

// Words too common in questions to tell one meeting from another. Entries must be lower-case,
// because they are looked up with words that already are.
const std::set<std::string, std::less<>>& stopWords() {
    static const std::set<std::string, std::less<>> words{
        // English
        "what", "when", "where", "which", "who", "whom", "with", "that", "this", "there", "their", "they", "have",
        "from", "about", "does", "did", "were", "been", "will", "would", "should", "could", "still", "last", "week",
        "meeting", "meetings", "summarise", "summarize", "said", "tell", "please", "anything", "was",
        // German
        "wann", "wer", "wie", "welche", "welcher", "welches", "haben", "hatte", "wurde", "wurden", "noch", "letzte",
        "letzten", "woche", "gesagt", "bitte", "über", "nicht", "eine", "einen", "einem", "einer", "diese", "dieser",
        "dass", "warte", "warten", "zusammen", "fasse"};
    return words;
}

// Lower-cased and cut at every code point that is neither a letter, a mark nor a decimal digit.
std::vector<std::string> words(std::string_view question) {
    const std::string lower = PromptText::lowercased(question);
    std::vector<std::string> out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(lower.data());
    const auto length = static_cast<int32_t>(lower.size());
    int32_t i = 0, start = 0;
    auto flush = [&](int32_t end) {
        // Two separators in a row leave nothing between them, and such empty pieces are not added.
        if (end > start) out.emplace_back(lower.substr(std::size_t(start), std::size_t(end - start)));
    };
    while (i < length) {
        const int32_t here = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // Combining marks count as part of a word, so a letter written as base plus accent is not
        // cut in two. Malformed bytes are negative and separate words.
        const bool wordy = c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK)) != 0;
        if (!wordy) {
            flush(here);
            start = i;
        }
    }
    flush(length);
    return out;
}

// The space-separated words of a lower-cased name hold `term`, or the whole name is it.
bool nameHolds(std::string_view name, const std::string& term) {
    if (name == term) return true;
    std::size_t start = 0;
    // The name "anna maria berg" holds "maria" but not "mar", since whole words are compared.
    while (start <= name.size()) {
        const auto end = std::min(name.find(' ', start), name.size());
        if (name.substr(start, end - start) == term) return true;
        start = end + 1;
    }
    return false;
}

// Counts matches that do not overlap and stops at `most`. The needle must not be empty, or the
// search would stay on one spot until the count is full.
int occurrences(std::string_view text, std::string_view needle, int most) {
    int count = 0;
    for (auto at = text.find(needle); at != std::string_view::npos && count < most;
         at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

}  // namespace

std::optional<MeetingLibraryContext::Period> MeetingLibraryContext::period(std::string_view question, Date now,
                                                                           const platform::Calendar& calendar) {
    // The spaces at both ends let an expression match at the start or end of the question, and
    // just as whole words. "What happened last week?" becomes " what happened last week ", which
    // contains " last week ".
    std::string text = " ";
    text.append(platform::text::joined(words(question), " ")).append(" ");
    for (const auto& group : periodGroups()) {
        const bool matches = std::any_of(group.expressions.begin(), group.expressions.end(), [&](auto expression) {
            std::string spaced = " ";
            spaced.append(expression).append(" ");
            return text.find(spaced) != std::string::npos;
        });
        if (!matches) continue;
        const auto current = calendar.interval(group.unit, now);
        if (!current) return std::nullopt;
        // The step is taken from the start of the current unit, not from `now`. Asked on 31 March,
        // "last month" goes from 1 March to 1 February, and the interval around that day is the
        // whole of February.
        const auto moved = calendar.adding(group.unit, group.offset, current->start);
        if (!moved) return std::nullopt;
        const auto interval = calendar.interval(group.unit, *moved);
        if (!interval) return std::nullopt;
        return Period{*interval, group.label};
    }
    return std::nullopt;
}

std::set<std::string> MeetingLibraryContext::terms(std::string_view question) {
    std::set<std::string> out;
    // Short words are dropped by their length in characters, not bytes, so an umlaut counts once.
    for (auto& word : words(question))
        if (PromptText::characterCount(word) >= 4 && !stopWords().contains(word)) out.insert(std::move(word));
    return out;
}

std::string MeetingLibraryContext::stem(const std::string& word) {
    const auto count = PromptText::characterCount(word);
    // Cutting the last two characters lets other endings match: "budgets" has 7 characters and
    // becomes "budge", which also finds "budget". Words of up to 6 characters stay whole, so that
    // the stem does not become too general.
    return count < 7 ? word : PromptText::graphemePrefix(word, count - 2);
}

int MeetingLibraryContext::score(const MeetingTranscript& transcript, const std::set<std::string>& terms) {
    // No terms means no points, and the caller takes meetings from one point upwards, so such a
    // question gets an overview without passages.
    if (terms.empty()) return 0;
    const std::string title = PromptText::lowercased(transcript.title);
    const std::string summary = PromptText::lowercased(transcript.summary.value_or(""));
    std::vector<std::string> names;
    for (const auto& name : transcript.participants) names.push_back(PromptText::lowercased(name));

    int total = 0;
    std::vector<std::string> stems;
    for (const auto& term : terms) {
        const std::string s = stem(term);
        // One term can bring at most 14 points: 3 for the title, 2 for the summary, 4 for a
        // participant and 5 from the body.
        if (title.find(s) != std::string::npos) total += 3;
        if (summary.find(s) != std::string::npos) total += 2;
        // Names are compared with the full term and as whole words, because a shortened term
        // inside a name would match the wrong people.
        if (std::any_of(names.begin(), names.end(), [&](const auto& name) { return nameHolds(name, term); }))
            total += 4;
        stems.push_back(s);
    }
    // The body is the segments joined by spaces; a stem holds no space, so counting segment by segment
    // finds the same occurrences without building the joined text, and stops once every stem has its most.
    std::vector<int> hits(stems.size(), 0);
    std::size_t satisfied = 0;
    std::string lower;
    for (const auto& segment : transcript.segments) {
        // The buffer is reused from segment to segment, which saves an allocation for each.
        PromptText::lowercase(segment.text, lower);
        for (std::size_t i = 0; i < stems.size(); ++i) {
            if (hits[i] == maxBodyHits) continue;
            // Passing what is left of the maximum keeps the count at or below it: after 3 hits, at
            // most 2 more are counted.
            hits[i] += occurrences(lower, stems[i], maxBodyHits - hits[i]);
            // A stem is counted here once, since a full one is skipped at the top of the loop.
            if (hits[i] == maxBodyHits) ++satisfied;
        }
        if (satisfied == stems.size()) break;
    }
    return std::accumulate(hits.begin(), hits.end(), total);
}

std::vector<std::string> MeetingLibraryContext::sentences(std::string_view text) {
    // The length is checked before the cast below, because ICU takes lengths as 32-bit numbers.
    platform::text::requireUnicodeLibraryLength(text.size());
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
    // Without a sentence iterator the whole trimmed text counts as one sentence.
    if (U_FAILURE(status)) return {std::string(PromptText::trimmedView(text))};
    breaks->setText(unicode);
    std::vector<std::string> out;
    // The iterator's positions are UTF-16 units of `unicode`, not bytes of `text`, so each piece
    // is cut from the converted string and turned back into UTF-8.
    for (int32_t start = breaks->first(), end = breaks->next(); end != icu::BreakIterator::DONE;
         start = end, end = breaks->next()) {
        std::string piece;
        unicode.tempSubStringBetween(start, end).toUTF8String(piece);
        const auto trimmed = PromptText::trimmedView(piece);
        if (!trimmed.empty()) out.emplace_back(trimmed);
    }
    return out;
}

std::vector<std::string> MeetingLibraryContext::matchingLines(const MeetingTranscript& transcript,
                                                              const std::set<std::string>& terms) {
    // A set, because two terms can shorten to the same stem and one search for it is enough.
    std::set<std::string> stems;
    for (const auto& term : terms) stems.insert(stem(term));
    auto holdsStem = [&](const std::string& text) {
        const std::string lower = PromptText::lowercased(text);
        return std::any_of(stems.begin(), stems.end(),
                           [&](const auto& s) { return lower.find(s) != std::string::npos; });
    };
    // `chosen` points into this list, so it must stay alive and unchanged until the lines are
    // written.
    const auto turns = TranscriptExporter::turns(transcript.segments);
    std::vector<const TranscriptExporter::Turn*> chosen;
    for (const auto& turn : turns)
        if (holdsStem(turn.text)) chosen.push_back(&turn);
    // Taken before the fallback below adds turns to the same list, since it later decides how a
    // long turn is shortened. Speakers are searched just when no turn's text matches, as in a
    // question about what a person said.
    const bool byText = !chosen.empty();
    if (!byText)
        for (const auto& turn : turns) {
            const std::string speaker = PromptText::lowercased(turn.speaker);
            if (std::any_of(terms.begin(), terms.end(), [&](const auto& term) { return nameHolds(speaker, term); }))
                chosen.push_back(&turn);
        }

    std::vector<std::string> lines;
    for (const auto* turn : chosen) {
        std::string text = turn->text;
        if (PromptText::characterCount(text) > longTurn) {
            // A long turn found by its text is reduced to the sentences that hold a stem, joined
            // by ellipses. One found by its speaker has no such sentences to pick, so its first
            // 500 characters are quoted.
            if (byText) {
                std::vector<std::string> kept;
                for (auto& sentence : sentences(text))
                    if (holdsStem(sentence)) kept.push_back(std::move(sentence));
                text = platform::text::joined(kept, " \u2026 ");
            } else {
                text = PromptText::graphemePrefix(text, longTurn) + " \u2026";
            }
        }
        std::string line = "[";
        line.append(TranscriptExporter::timestamp(turn->start)).append("] ").append(turn->speaker).append(": ");
        lines.push_back(line.append(text));
    }
    return lines;
}

std::string MeetingLibraryContext::day(Date date, const platform::Calendar& calendar) {
    return calendar.format(date, "EEE d MMM yyyy");
}

MeetingLibraryContext::Built MeetingLibraryContext::build(const std::string& question,
                                                          const std::vector<Entry>& meetings, int limit, Date now,
                                                          const platform::Calendar& calendar) {
    std::vector<const Entry*> ordered;
    for (const auto& entry : meetings) ordered.push_back(&entry);
    // Newest first. The order matters twice: it breaks ties between equal scores later, and it
    // decides which meetings are left out when the overview runs full.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Entry* a, const Entry* b) { return a->transcript.startedAt > b->transcript.startedAt; });

    std::string header;
    std::vector<const Entry*> working = ordered;
    if (const auto asked = period(question, now, calendar)) {
        std::vector<const Entry*> inPeriod;
        for (const auto* entry : ordered)
            if (asked->contains(entry->transcript.startedAt)) inPeriod.push_back(entry);
        // The interval ends where the next one starts, so one second is taken off to show the last
        // day that belongs to it: a week from Monday to Monday reads as Monday to Sunday.
        const std::string range = day(asked->interval.start, calendar) + " to " +
                                  day(asked->interval.end - std::chrono::seconds(1), calendar);
        if (!inPeriod.empty()) {
            header = "The question is about " + asked->label + " (" + range + "); these are the " +
                     std::to_string(inPeriod.size()) + " meetings from then.\n";
            working = std::move(inPeriod);
        } else {
            // `working` still holds the full list here, so the question is answered from all
            // meetings and the header tells the model so.
            header = "No meetings were recorded " + asked->label + " (" + range +
                     "). The overview below is of all meetings.\n";
        }
    }

    const auto questionTerms = terms(question);
    std::vector<std::pair<int, const Entry*>> candidates;
    for (const auto* entry : working)
        if (const int points = score(entry->transcript, questionTerms); points >= 1)
            candidates.emplace_back(points, entry);
    // The stable sort keeps the newer meeting ahead when two have the same points.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    if (candidates.size() > maxCandidates) candidates.resize(maxCandidates);

    // Every length below counts characters, kept as running sums so that no text is counted twice.
    const long long passageBudget = static_cast<long long>(limit) * 45 / 100;
    // Passages may take up to 45 percent of the limit: 9000 characters of 20000.
    std::string passages;
    long long passagesLength = 0;
    std::vector<std::string> sources;
    for (const auto& [points, entry] : candidates) {
        const auto lines = matchingLines(entry->transcript, questionTerms);
        // A meeting can score through its title or summary alone. It then has no lines to quote
        // and does not become a source.
        if (lines.empty()) continue;
        std::string block = "\n### Passages from \"" + entry->transcript.title + "\" (" +
                            day(entry->transcript.startedAt, calendar) + ")\n";
        long long blockLength = static_cast<long long>(PromptText::characterCount(block));
        for (const auto& line : lines) {
            const auto lineLength = static_cast<long long>(PromptText::characterCount(line));
            // The 1 is the line feed after the line. Stopping at the first line that does not fit
            // keeps the quoted lines a run from the first match on, without a gap in the middle.
            if (passagesLength + blockLength + lineLength + 1 > passageBudget) break;
            block.append(line).append("\n");
            blockLength += lineLength + 1;
        }
        // Each passage line carries "] " after its timestamp. A block without that text is left
        // out, and its meeting is not named as a source.
        if (passagesLength + blockLength <= passageBudget && block.find("] ") != std::string::npos) {
            passages += block;
            passagesLength += blockLength;
            sources.push_back(entry->id);
        }
    }

    std::string overview = "## Overview\n" + header;
    long long overviewLength = static_cast<long long>(PromptText::characterCount(overview));
    // What the passages did not use goes to the overview, so it gets the full limit when nothing
    // was quoted.
    const long long overviewBudget = static_cast<long long>(limit) - passagesLength;
    // Divides the room evenly and holds back 200 characters per meeting. With 15000 characters
    // left, 10 meetings get 1300 each (1500 - 200); 50 would get 100 and are raised to 700. The
    // maximum with 1 avoids a division by zero when there are no meetings.
    const long long share = std::clamp(
        overviewBudget / std::max<long long>(1, static_cast<long long>(working.size())) - 200, 700LL, 4000LL);
    for (const auto* entry : working) {
        const auto& t = entry->transcript;
        const std::string cleaned = MarkdownBlock::cleanedSummary(t.summary.value_or(""));
        // A meeting without a usable summary is shown by the beginning of its transcript, at half
        // the share: 650 characters where a summary could have 1300.
        const std::string body =
            !cleaned.empty() ? PromptText::graphemePrefix(cleaned, std::size_t(share))
                             : PromptText::graphemePrefix(TranscriptExporter::plainText(t), std::size_t(share / 2));
        const std::string item = "\n### " + t.title + " \u2014 " + day(t.startedAt, calendar) + ", " +
                                 TranscriptExporter::timestamp(t.duration) + ", with " +
                                 platform::text::joined(t.participants, ", ") +
                                 "\nOpen note: " + MeetingNoteLinks::url(entry->id) + "\n" + body + "\n";
        const auto itemLength = static_cast<long long>(PromptText::characterCount(item));
        // The lower bound of the share can promise more than there is room for, so the total is
        // checked for each entry. Since the newest come first, the older meetings are the ones
        // left out.
        if (overviewLength + itemLength > overviewBudget) break;
        overview += item;
        overviewLength += itemLength;
    }

    // The passages were built first but stand last, and their heading appears just when there is
    // something under it.
    if (!passages.empty()) overview += "\n## Passages\n" + passages;
    return {std::move(overview), std::move(sources)};
}

}  // namespace LorvanCore
