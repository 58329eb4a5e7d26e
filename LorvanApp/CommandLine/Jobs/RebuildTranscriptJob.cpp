/*
 * Reads a meeting's turns from its database, runs the echo filter over them and lists what was
 * dropped, then renders the transcript as Markdown through a reader on the same open database. The
 * filter's result feeds just the listing; the reader gets the database itself, not the kept turns.
 * The session description is optional and supplies title, start and mode when it loads. Failing to
 * read the turns or to render the transcript ends the job with 1.
 */
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>

#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "LorvanCore/Database/MeetingDatabase.h"
#include "LorvanCore/Live/CrossTalkFilter.h"
#include "LorvanCore/Prompts/PromptText.h"
#include "LorvanCore/Reading/MeetingTimelineReader.h"
#include "LorvanCore/Recordings/RecordingSession.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"

namespace LorvanApp::CLI {

// `--rebuild-transcript <recording folder>`: the transcript the meeting's database gives today, after
// the turns the speaker-echo filter drops. Reads only: neither the database nor a transcript changes.
int rebuildTranscriptJob(const JobCall& call) {
    namespace fs = std::filesystem;
    const fs::path folder = call.arguments[2];
    // The last path component doubles as the meeting id, so /rec/abc gives abc. A path with a
    // trailing slash has an empty filename(), so the folder has to be named without one.
    const std::string meetingID = folder.filename().string();
    std::shared_ptr<LorvanCore::MeetingDatabase> database;
    std::vector<LorvanCore::TurnRecord> turns;
    try {
        database = existingMeetingDatabase(folder, meetingID);
        turns = database->turns();
    } catch (const std::exception& e) {
        call.err << call.shown(failureText(e)) << "\n";
        return 1;
    }
    const LorvanCore::CrossTalkFilter filter{0.45, 4.0, 2};
    std::set<std::string> kept;
    // Only ids are kept, so the loop below can walk the turns in their original order and print
    // those missing from the set.
    for (const auto& turn : filter.filter(turns, nullptr)) kept.insert(turn.id);
    std::optional<LorvanCore::RecordingSession> session;
    try {
        // A session that cannot be loaded is no error: the id then serves as title, the current
        // time as start and online as mode.
        session = LorvanCore::RecordingSession::load(folder);
    } catch (const std::exception&) {
    }

    auto& out = call.out;
    out << "turns: " << turns.size() << "  \u00b7  dropped as speaker echo: " << turns.size() - kept.size() << "\n";
    for (const auto& turn : turns) {
        if (kept.contains(turn.id)) continue;
        out << call.shown(format("  echo  %6.1fs  %@",
                                 {turn.startMs / 1000.0, LorvanCore::PromptText::graphemePrefix(turn.displayText(), 70)}))
            << "\n";
    }
    std::string rendered;
    try {
        const LorvanCore::MeetingTimelineReader reader(database);
        const auto transcript = reader.transcript(
            std::nullopt, session ? session->title : meetingID,
            session ? session->startedAt : std::chrono::system_clock::now(), call.setup.settings().localUserName(),
            LorvanCore::TranscriptionLanguage::german, session ? session->resolvedMode() : LorvanCore::MeetingMode::online,
            nullptr, LorvanCore::Vocabulary{});
        rendered = LorvanCore::TranscriptExporter::markdown(transcript);
    } catch (const std::exception& e) {
        // Flushing first puts the lines already written ahead of the error when both streams end
        // up in one terminal.
        out << std::flush;
        call.err << call.shown(failureText(e)) << "\n";
        return 1;
    }
    out << "\n=== transcript ===\n\n" << call.shown(rendered) << "\n" << std::flush;
    return 0;
}

}  // namespace LorvanApp::CLI
