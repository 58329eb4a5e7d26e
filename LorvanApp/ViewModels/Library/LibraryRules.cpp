/*
 * Decides what the meeting library lists and says, from values handed in and without state of its
 * own. A list starts as positions in the store's order: the search is narrowed to a folder, the
 * rest is grouped into days, and previewed() picks one of the listed meetings. The other functions
 * turn a meeting's or recorder's state into a text, a badge, a menu or a dialog. Menu entries and
 * dialog choices carry ids, and LibraryViewModel acts on those ids, so both sides have to agree on
 * their spelling.
 */
#include "LorvanApp/ViewModels/Library/LibraryRules.h"

#include <algorithm>

#include "LorvanCore/Export/MeetingExport.h"
#include "LorvanCore/Notes/NotePresentation.h"
#include "LorvanCore/Prompts/MeetingQuestionPrompt.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "platform/foundation/PlatformWording.h"
#include "platform/foundation/Text.h"

namespace LorvanApp {

namespace {
// Both steps in this order: the whole text first, then apply() over the result. deleteDialog()
// uses it for the texts that name the Mac.
std::string said(std::string_view text) {
    return platform::PlatformWording::apply(platform::PlatformWording::text(text));
}
}  // namespace

// The positions point into store.transcripts(), so they hold only until the store's list changes.
std::vector<std::size_t> LibraryRules::results(const LorvanCore::TranscriptStore& store, const std::string& query,
                                               const std::optional<platform::UUID>& folder, const FolderOf& folderOf) {
    return inFolder(store.transcripts(), store.matching(query), folder, folderOf);
}

// Filters the positions in place and keeps their order: 0, 2, 5 with 2 filed elsewhere leaves 0,
// 5. Without a folder they come back untouched and folderOf is not asked.
std::vector<std::size_t> LibraryRules::inFolder(const Stored& stored, std::vector<std::size_t> positions,
                                                const std::optional<platform::UUID>& folder,
                                                const FolderOf& folderOf) {
    if (!folder) return positions;
    std::erase_if(positions, [&](std::size_t i) {
        const auto f = folderOf(stored[i].id);
        // A meeting without a folder is dropped as well once a folder is chosen.
        return !f || f->id != *folder;
    });
    return positions;
}

// Groups in one pass, then sorts. With results 4, 1, 7, where 4 and 7 started today and 1
// yesterday, the pass makes today {4, 7} and yesterday {1}; the sorts then put the newest day, and
// the newest meeting in it, first.
std::vector<LibraryRules::Day> LibraryRules::days(const Stored& stored, const std::vector<std::size_t>& results,
                                                  const platform::Calendar& calendar) {
    std::vector<Day> days;
    // From a day's start to its index in `days`. An index stays good while push_back moves the
    // vector's elements, where a pointer would not.
    std::map<Date, std::size_t> byStart;
    for (auto i : results) {
        const auto start = calendar.startOfDay(stored[i].date());
        // days.size() is the index the new day gets if it is added; for a day already known the
        // value is ignored and `at` leads to the existing one.
        auto [at, added] = byStart.try_emplace(start, days.size());
        if (added) days.push_back({start, {}});
        days[at->second].rows.push_back(i);
    }
    // Sorting moves the days, so the indexes in byStart are of no use from here on.
    std::stable_sort(days.begin(), days.end(), [](const Day& a, const Day& b) { return a.start > b.start; });
    for (auto& day : days)
        std::stable_sort(day.rows.begin(), day.rows.end(),
                         [&](std::size_t a, std::size_t b) { return stored[a].date() > stored[b].date(); });
    return days;
}

// A folder that holds no stored meeting gets no entry at all rather than a zero, so a caller has
// to handle a missing key.
std::map<platform::UUID, int> LibraryRules::folderCounts(const Stored& stored, const FolderOf& folderOf) {
    std::map<platform::UUID, int> counts;
    for (const auto& m : stored)
        if (const auto f = folderOf(m.id)) ++counts[f->id];
    return counts;
}

// Gives a position in the store, not a row of the list. An id that a search or a folder has
// filtered out counts as no choice, and the first listed meeting stands in.
std::optional<std::size_t> LibraryRules::previewed(const Stored& stored, const std::vector<std::size_t>& results,
                                                   const std::optional<std::string>& previewID) {
    if (results.empty()) return std::nullopt;
    if (previewID)
        for (auto i : results)
            if (stored[i].id == *previewID) return i;
    return results.front();
}

// Zero takes the plural form too: "0 conversations, ...".
std::string LibraryRules::countLine(std::size_t meetings) {
    if (meetings == 1) return "1 conversation, a little clearer.";
    return std::to_string(meetings) + " conversations, each a little clearer.";
}

// The order of the tests decides. A chosen folder with nothing typed explains the folder even when
// the whole store is empty; the same folder with "budget" typed and 5 meetings stored says "No
// matches". `storedCount` is the whole store, not what the folder holds.
LibraryRules::EmptyState LibraryRules::emptyState(const std::optional<std::string>& folderName,
                                                  const std::string& query, std::size_t storedCount) {
    if (folderName && query.empty())
        return {"Nothing in \u201C" + *folderName + "\u201D yet",
                "Drag meetings onto the folder, or choose Move to Folder from a meeting's menu. Meetings filed in "
                "Obsidian under \u201C" +
                    *folderName + "\u201D go in on their own.",
                true};
    if (storedCount > 0) return {"No matches", "Try a different search.", false};
    return {"No meeting notes yet", "Record a meeting and it appears here.", false};
}

// Processing wins over existing notes, so a meeting whose summary is being made again shows its
// progress. Only a meeting with neither asks whether a summary can be offered.
LibraryRules::Tail LibraryRules::tail(bool processing, bool hasNotes, bool canAsk) {
    if (processing) return Tail::processing;
    if (hasNotes) return Tail::none;
    return canAsk ? Tail::generateSummary : Tail::noSummary;
}

std::string LibraryRules::progressText(const std::optional<LorvanCore::MeetingProgress::Step>& step) {
    return step ? LorvanCore::MeetingProgress::label(*step) : "Working\u2026";
}

// A failed copy leaves the switch and takes the return below it, which is the one badge that warns
// and the one that shows the state's message.
LibraryRules::Badge LibraryRules::syncBadge(const LorvanCore::MeetingSyncState& state) {
    using Kind = LorvanCore::MeetingSyncState::Kind;
    switch (state.kind) {
        case Kind::synced:
            return {"checkmark.icloud", false, "In your storage bucket"};
        case Kind::pending:
            return {"icloud", false, "Waiting to be copied to your storage bucket"};
        case Kind::uploading:
            return {"icloud.and.arrow.up", false, "Copying to your storage bucket\u2026"};
        case Kind::failed:
            break;
    }
    return {"exclamationmark.icloud", true, "Not copied to your storage bucket: " + state.message};
}

// `other` has no name worth showing, so it gets a general word in place of its raw value.
std::string LibraryRules::serviceName(LorvanMeet::MeetingPlatform platform) {
    if (platform == LorvanMeet::MeetingPlatform::other) return "Meeting";
    return std::string(LorvanMeet::rawValue(platform));
}

// The view model asks this before it takes the first call of the list, so a true answer has to
// mean that there is at least one.
bool LibraryRules::offersCall(MeetingPhase state, std::size_t calls) {
    return calls > 0 && !meetingUnderWay(state);
}

LibraryRules::DetectedCall LibraryRules::detectedCall(const LorvanMeet::MeetingWindow& call) {
    return {call.title, "Captures all audio from " + call.appName + ", including other audible tabs.",
            serviceName(call.platform) +
                (call.isPlayingAudio ? " \u00B7 in a call right now" : " \u00B7 in a call, nobody speaking")};
}

// Every phase but these two leads to the record button, the error phase included: a meeting that
// failed can be followed by a new one.
LibraryRules::StartBar LibraryRules::startBar(MeetingPhase state) {
    if (state == MeetingPhase::recording) return StartBar::live;
    if (state == MeetingPhase::processing) return StartBar::working;
    return StartBar::record;
}

// Uses the transcript's own timestamp format, so the running time reads like the times in an
// exported transcript.
std::string LibraryRules::elapsedText(double seconds) {
    return LorvanCore::TranscriptExporter::timestamp(seconds);
}

// The ids in `choices` come back to LibraryViewModel::confirmDelete(), where "both" alone reaches
// the bucket; "local" and "delete" remove the same things.
LibraryRules::DeleteDialog LibraryRules::deleteDialog(const std::string& title, bool inBucket) {
    DeleteDialog d;
    d.title = "Delete \u201C" + title + "\u201D?";
    if (inBucket) {
        d.message = said(
            "The transcript and summary are removed from this Mac. A copy is in your storage bucket \u2014 keep it "
            "there as a backup, or delete it too.");
        d.choices = {{"local", said("Delete on this Mac only")}, {"both", "Delete here and in the bucket"}};
    } else {
        d.message = "The transcript and summary are removed. The audio recording stays in the Recordings folder.";
        d.choices = {{"delete", "Delete"}};
    }
    return d;
}

// "Copy summary" stands between the folder and export entries, and only when there is a summary to
// copy.
std::vector<LibraryRules::Entry> LibraryRules::rowActions(bool hasNotes) {
    std::vector<Entry> entries{{"open", "Open", "doc.text"},
                               {"ask", "Ask about it", "sparkles"},
                               {"rename", "Rename", "pencil"},
                               {"move", "Move to Folder", "folder"}};
    if (hasNotes) entries.push_back({"copy", "Copy summary", "doc.on.doc"});
    entries.push_back({"export", "Export", "square.and.arrow.up"});
    entries.push_back({"reveal", std::string(platform::PlatformWording::text("Show in Finder")), "folder"});
    // An entry with an empty id is the divider that sets Delete apart.
    entries.push_back({});
    // The two flags are `checked` and `destructive`, in that order.
    entries.push_back({"delete", "Delete\u2026", "trash", false, true});
    return entries;
}

// With two folders and the second one current, the menu has five entries: both folders, the second
// checked, a divider, "newFolder" and "removeFromFolder". With no folders and none current,
// "newFolder" stands alone.
std::vector<LibraryRules::Entry> LibraryRules::folderMenu(const std::vector<Folder>& ordered,
                                                          const std::optional<Folder>& current) {
    std::vector<Entry> entries;
    for (const auto& f : ordered) {
        const bool here = current && current->id == f.id;
        entries.push_back({"folder:" + f.id.uuidString(), f.name, here ? "checkmark" : "", here});
    }
    // Without folders above it the divider would open the menu, so it is left out.
    if (!ordered.empty()) entries.push_back({});
    entries.push_back({"newFolder", "New Folder\u2026", "folder.badge.plus"});
    if (current)
        entries.push_back(
            {"removeFromFolder", "Remove from \u201C" + current->name + "\u201D", "folder.badge.minus"});
    return entries;
}

// The part after "export:" is the format's raw value, which LibraryViewModel::runAction() turns
// back into the format.
std::vector<LibraryRules::Entry> LibraryRules::exportMenu() {
    std::vector<Entry> entries;
    for (auto format : LorvanCore::MeetingExport::allFormats)
        entries.push_back({"export:" + std::string(LorvanCore::MeetingExport::rawValue(format)),
                           std::string(LorvanCore::MeetingExport::title(format)) + "\u2026", ""});
    return entries;
}

// Drops the blank characters and sees whether anything is left: " \t" is blank, " a " is not, and
// an empty name is blank.
bool LibraryRules::blankName(const std::string& name) {
    // Unicode space separators and the tab; a line break is not blank here.
    return platform::text::choosingScalars(name, [](char32_t c) {
               const bool space = c == U'\t' || c == U' ' || c == 0xA0 || c == 0x1680 ||
                                  (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
               return space ? platform::text::ScalarChoice::drop : platform::text::ScalarChoice::keep;
           }).empty();
}

// An open chat wins over a chosen folder.
std::string LibraryRules::askPlaceholder(bool showingChat, const std::optional<std::string>& folderName) {
    if (showingChat) return "Ask a follow-up";
    if (!folderName) return "Ask anything across your meetings";
    return "Ask anything about the meetings in \u201C" + *folderName + "\u201D";
}

// Compares starts of days, not hours passed: a meeting at 23:50 reads "Yesterday" at 00:10. A day
// after today falls through to the `day` format, like one before yesterday.
std::string LibraryRules::when(Date date, Date now, const platform::Calendar& calendar, const platform::DateFormat& day,
                               const platform::DateFormat& time) {
    const auto today = calendar.startOfDay(now);
    const auto start = calendar.startOfDay(date);
    // An hour before today's start lies in yesterday on every day a zone can have.
    const auto yesterday = calendar.startOfDay(today - std::chrono::hours(1));
    const std::string dayPart = start == today ? "Today" : start == yesterday ? "Yesterday" : day.string(date);
    return dayPart + " \u2022 " + time.string(date);
}

LibraryRules::Overview LibraryRules::overview(const std::optional<std::string>& summary) {
    auto text = LorvanCore::NotePresentation::preview(summary.value_or(""));
    if (!text.empty()) return {std::move(text), false};
    if (summary && !summary->empty()) return {"The summary has no overview.", true};
    return {"No summary yet.", true};
}

std::string LibraryRules::chatScope(const std::optional<std::string>& folderName) {
    if (!folderName)
        return "Answers draw on every saved meeting \u2014 its summary, and the parts of the transcript that match. "
               "Name a time, like \u201Clast week\u201D, to keep to it.";
    return "Answers draw on the meetings in \u201C" + *folderName +
           "\u201D \u2014 their summaries, and the parts of the transcripts that match.";
}

// The fixed questions follow in their own order, with or without a folder.
std::vector<std::string> LibraryRules::librarySuggestions(const std::optional<std::string>& folderName) {
    std::vector<std::string> list;
    if (folderName) list.push_back("What is still open in " + *folderName + "?");
    const auto& fixed = LorvanCore::MeetingQuestionPrompt::librarySuggestions();
    list.insert(list.end(), fixed.begin(), fixed.end());
    return list;
}

}  // namespace LorvanApp
