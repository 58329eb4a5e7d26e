#include <QObject>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "LorvanApp/Controllers/Meetings/NotesClients.h"
#include "LorvanApp/ViewModels/Meetings/MeetingAssistant.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/foundation/Text.h"

namespace LorvanApp::CLI {

namespace {

// The last turn once the assistant has stopped asking, or none when it holds no turn.
struct Outcome {
    std::mutex mutex;
    std::condition_variable settled;
    bool done = false;
    std::optional<MeetingAssistant::Turn> last;
};

}  // namespace

// `--ask <question> [transcript.json]`: the answer the meeting assistant gives about one meeting, or
// about every stored meeting. The assistant lives on the event loop's thread, as in the application.
int askJob(const JobCall& call) {
    auto& settings = call.setup.settings();
    const std::string& question = call.arguments[2];
    auto& out = call.out;
    MeetingAssistant::ScopeFunction scope;
    if (call.arguments.size() >= 4) {
        LorvanCore::MeetingTranscript transcript;
        try {
            transcript = readTranscript(call.arguments[3]);
        } catch (const std::exception& e) {
            call.err << failureText(e) << "\n";
            return 1;
        }
        out << "meeting:  " << call.shown(transcript.title) << "\n";
        scope = [transcript]() -> LorvanCore::MeetingQuestions::Scope {
            return LorvanCore::MeetingQuestions::MeetingScope{transcript};
        };
    } else {
        out << "meetings: all\n";
        // Read afresh for the question; nothing in the folder is written.
        scope = [folder = call.setup.transcriptsFolder]() -> LorvanCore::MeetingQuestions::Scope {
            LorvanCore::MeetingQuestions::LibraryScope library;
            for (auto& [id, transcript] : storedMeetings(folder))
                library.meetings.push_back({std::move(id), std::move(transcript)});
            return library;
        };
    }
    out << "model:    " << call.shown(settings.notesEndpoint().model) << "\n";
    out << "question: " << call.shown(question) << "\n";
    out << "---\n" << std::flush;
    if (!call.mainQueue) return 1;

    auto seams = notesClients();
    seams.log = [](std::string_view) {};  // a job that only reads keeps no log file
    auto environment = MeetingAssistant::environment(
        settings, std::move(seams), [](std::function<void()> job) { std::thread(std::move(job)).detach(); });
    // Shared with the loop's thread, which may still hold it when this job has returned.
    auto shared = std::make_shared<Outcome>();
    call.mainQueue([shared, environment, scope, question] {
        auto* assistant = new MeetingAssistant(environment, scope);
        auto settle = [shared, assistant] {
            if (assistant->asking()) return;
            std::lock_guard lock(shared->mutex);
            if (shared->done) return;
            if (!assistant->turns().empty()) shared->last = assistant->turns().back();
            shared->done = true;
            shared->settled.notify_all();
            assistant->deleteLater();
        };
        QObject::connect(assistant, &MeetingAssistant::askingChanged, assistant, settle);
        assistant->ask(QString::fromStdString(question));
        // A blank question adds no turn, and a missing text model answers at once.
        settle();
    });
    auto& outcome = *shared;
    std::unique_lock lock(outcome.mutex);
    outcome.settled.wait(lock, [&] { return outcome.done; });
    if (!outcome.last) return 1;
    if (outcome.last->answer) {
        out << call.shown(*outcome.last->answer) << "\n";
        if (!outcome.last->sources.empty())
            out << "--- sources: " << call.shown(platform::text::joined(outcome.last->sources, ", ")) << "\n";
        out << std::flush;
        return 0;
    }
    call.err << call.shown(outcome.last->error.value_or("no answer")) << "\n";
    return 1;
}

}  // namespace LorvanApp::CLI
