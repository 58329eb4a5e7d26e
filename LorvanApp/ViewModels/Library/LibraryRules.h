#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "LorvanApp/ViewModels/Shell/AppStatus.h"
#include "LorvanCore/Meetings/MeetingFolders.h"
#include "LorvanCore/Reading/MeetingProgress.h"
#include "LorvanCore/Sync/MeetingSyncPlan.h"
#include "LorvanCore/Transcript/TranscriptStore.h"
#include "meet/Calls/MeetingWindow.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateFormat.h"

namespace LorvanApp {

// The meeting library's rules and texts over plain values: which meetings it lists and how they fall
// into days, the folder counts, what an empty list says, each row's tail and badge, the row's actions
// and folder menu, the delete dialog, and the start-meeting and detected-call bars.
struct LibraryRules {
    LibraryRules() = delete;
    using Date = std::chrono::system_clock::time_point;
    using Folder = LorvanCore::MeetingFolders::Folder;
    using FolderOf = std::function<std::optional<Folder>(const std::string& meetingID)>;
    using Stored = std::vector<LorvanCore::StoredTranscript>;

    // The store's search narrowed to one folder (none: every folder and the loose meetings), as
    // positions in the store's order.
    static std::vector<std::size_t> results(const LorvanCore::TranscriptStore& store, const std::string& query,
                                            const std::optional<platform::UUID>& folder, const FolderOf& folderOf);
    static std::vector<std::size_t> inFolder(const Stored& stored, std::vector<std::size_t> positions,
                                             const std::optional<platform::UUID>& folder, const FolderOf& folderOf);
    struct Day {
        Date start;
        std::vector<std::size_t> rows;  // positions in the store, newest first; equal starts in list order
    };
    // Newest day first.
    static std::vector<Day> days(const Stored& stored, const std::vector<std::size_t>& results,
                                 const platform::Calendar& calendar);
    // Every stored meeting, whatever is searched or chosen; meetings without a folder are not counted.
    static std::map<platform::UUID, int> folderCounts(const Stored& stored, const FolderOf& folderOf);
    // The listed meeting with that id, else the first listed; none for an empty list.
    static std::optional<std::size_t> previewed(const Stored& stored, const std::vector<std::size_t>& results,
                                                const std::optional<std::string>& previewID);

    static std::string countLine(std::size_t meetings);
    struct EmptyState {
        std::string title;
        std::string message;
        bool folder = false;  // the folder's explanation, centred and narrow
        bool operator==(const EmptyState&) const = default;
    };
    // `query` as typed: only an empty one explains the folder.
    static EmptyState emptyState(const std::optional<std::string>& folderName, const std::string& query,
                                 std::size_t storedCount);

    static bool hasNotes(const std::optional<std::string>& summary) { return summary && !summary->empty(); }
    enum class Tail { none, processing, generateSummary, noSummary };
    static Tail tail(bool processing, bool hasNotes, bool canAsk);
    static std::string progressText(const std::optional<LorvanCore::MeetingProgress::Step>& step);

    struct Badge {
        std::string symbol;
        bool warning = false;  // drawn in orange
        std::string help;      // also its accessible name
        bool operator==(const Badge&) const = default;
    };
    static Badge syncBadge(const LorvanCore::MeetingSyncState& state);

    static std::string serviceName(LorvanMeet::MeetingPlatform platform);
    struct DetectedCall {
        std::string title;
        std::string captures;
        std::string status;
        bool operator==(const DetectedCall&) const = default;
    };
    static bool offersCall(MeetingPhase state, std::size_t calls);
    static DetectedCall detectedCall(const LorvanMeet::MeetingWindow& call);

    enum class StartBar { record, live, working };
    static StartBar startBar(MeetingPhase state);
    static std::string elapsedText(double seconds);

    struct DeleteDialog {
        std::string title;
        std::string message;
        // Each {id, title}: "local" and "both" with a copy in the bucket, else "delete".
        std::vector<std::pair<std::string, std::string>> choices;
        bool operator==(const DeleteDialog&) const = default;
    };
    static DeleteDialog deleteDialog(const std::string& title, bool inBucket);
    static constexpr const char* bucketErrorTitle = "The copy in the bucket could not be deleted";

    struct Entry {
        std::string id;  // empty for a divider
        std::string title;
        std::string symbol;
        bool checked = false;
        bool destructive = false;
        bool operator==(const Entry&) const = default;
    };
    // The row's context menu and its "More" menu, in order; "move" and "export" open submenus.
    static std::vector<Entry> rowActions(bool hasNotes);
    // "Move to Folder": the folders ("folder:<id>"), a divider, "newFolder", "removeFromFolder".
    static std::vector<Entry> folderMenu(const std::vector<Folder>& ordered, const std::optional<Folder>& current);
    static std::vector<Entry> exportMenu();

    // The folder name editor's blank rule: spaces and tabs only at either end.
    static bool blankName(const std::string& name);
    static std::string askPlaceholder(bool showingChat, const std::optional<std::string>& folderName);

    // The preview column's day and time: "Today", "Yesterday" or the short weekday, day and month; " • "; the time.
    static std::string when(Date date, Date now, const platform::Calendar& calendar, const platform::DateFormat& day,
                            const platform::DateFormat& time);
    struct Overview {
        std::string text;
        bool placeholder = false;  // drawn muted
        bool operator==(const Overview&) const = default;
    };
    static Overview overview(const std::optional<std::string>& summary);
    // The library chat's line on which meetings answers draw from.
    static std::string chatScope(const std::optional<std::string>& folderName);
    // The library ask bar's suggestions: the folder's own question first when one is chosen.
    static std::vector<std::string> librarySuggestions(const std::optional<std::string>& folderName);
};

}  // namespace LorvanApp
