/*
 * Walks the stored transcripts and compares each with the turns in its meeting's database,
 * printing the difference where there is one. Meetings without a readable database, without turns
 * or without changes are passed over silently. With writing on, the repaired transcript goes into
 * the store first and the database's unfaithful clean texts are reset after it. A failed write is
 * reported for that meeting and the loop goes on, so the job still returns 0.
 */
#include <algorithm>
#include <memory>
#include <optional>

#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "LorvanCore/Database/MeetingDatabase.h"
#include "LorvanCore/Prompts/PromptText.h"
#include "LorvanCore/Prompts/TranscriptCleaner.h"
#include "LorvanCore/Prompts/TranscriptRepair.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Transcript/TranscriptStore.h"
#include "platform/foundation/Text.h"

namespace LorvanApp::CLI {

// `--repair-transcripts [--write]`: reconciles every stored transcript with its meeting's database and
// shows what comes back and what goes; only "--write" stores the repairs.
int repairTranscriptsJob(const JobCall& call) {
    const auto& arguments = call.arguments;
    const bool write = std::find(arguments.begin(), arguments.end(), "--write") != arguments.end();
    const auto vocabulary = call.setup.settings().vocabulary();
    auto& out = call.out;

    // Listed without writing anything; the store (which rewrites a missing Markdown twin as it reads)
    // is opened only to write.
    std::unique_ptr<LorvanCore::TranscriptStore> store;
    // Both branches fill the same list of id and transcript copies, so the loop below is the same
    // for a dry run and a write, and updating the store does not disturb the iteration.
    std::vector<std::pair<std::string, LorvanCore::MeetingTranscript>> meetings;
    if (write) {
        store = std::make_unique<LorvanCore::TranscriptStore>(call.setup.transcriptsFolder);
        store->reload();
        for (const auto& stored : store->transcripts()) meetings.emplace_back(stored.id, stored.transcript);
    } else {
        meetings = storedMeetings(call.setup.transcriptsFolder);
    }

    for (const auto& [id, transcript] : meetings) {
        // An id that is not one folder name never becomes a path.
        if (id.empty() || id == "." || id == ".." || id.find('/') != std::string::npos) continue;
        const auto folder = call.setup.recordingsFolder / id;
        std::shared_ptr<LorvanCore::MeetingDatabase> database;
        std::vector<LorvanCore::TurnRecord> turns;
        try {
            // A meeting whose database cannot be opened or read is skipped, leaving its transcript
            // as it is.
            database = existingMeetingDatabase(folder, id);
            turns = database->turns();
        } catch (const std::exception&) {
            continue;
        }
        // An empty turn list gives nothing to reconcile against, so it must not be taken as a
        // reason to drop segments.
        if (turns.empty()) continue;
        const auto outcome = LorvanCore::TranscriptRepair::repair(transcript, turns, recordedMode(folder), vocabulary);
        if (!outcome.changed()) continue;

        out << "\n" << call.shown(transcript.title) << ": " << outcome.restored.size() << " restored, "
            << outcome.dropped.size() << " left out\n";
        for (const auto& segment : outcome.restored)
            out << call.shown(format("  restored %6.1fs  %@",
                                     {segment.start, LorvanCore::PromptText::graphemePrefix(segment.text, 70)}))
                << "\n";
        std::vector<std::string> dropped;
        for (const auto& segment : outcome.dropped) dropped.push_back(segment.text);
        out << "  left out: " << call.shown(platform::text::joined(dropped, " | ")) << "\n" << std::flush;
        // The report above is complete by now, so a dry run prints the same restored and left-out
        // lines as a write.
        if (!write) continue;

        try {
            // The stored entry is looked up by id at the time of writing, since the list holds
            // copies and update needs the store's own entry. The init-capture gives the lambda an
            // ordinary variable in place of the structured binding.
            const auto stored = std::find_if(store->transcripts().begin(), store->transcripts().end(),
                                             [&id = id](const LorvanCore::StoredTranscript& s) { return s.id == id; });
            if (stored == store->transcripts().end()) throw platform::LocalizedError("It is no longer stored.");
            const auto repaired = outcome.transcript;
            store->update(*stored, [&](LorvanCore::MeetingTranscript& current) { current = repaired; });
            // Where a clean text is not faithful to what was said, the raw text replaces it; turns
            // without a clean text are left alone. This comes after the update, so if the store
            // throws, the database keeps its texts.
            for (const auto& turn : turns)
                if (turn.cleanText && !LorvanCore::TranscriptCleaner::isFaithful(*turn.cleanText, turn.rawText))
                    database->setCleanText(turn.rawText, turn.id);
        } catch (const std::exception& e) {
            call.err << call.shown(transcript.title) << ": " << call.shown(failureText(e)) << "\n";
        }
    }
    if (!write) out << "\nNothing written. Run again with --write to apply.\n";
    out << std::flush;
    return 0;
}

}  // namespace LorvanApp::CLI
