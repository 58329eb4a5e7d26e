/*
 * Keeps question-and-answer conversations about meetings and works out each answer in the
 * background. ask() and retry() leave an unanswered turn at the end of the list; answerLast()
 * gathers what the answer needs and starts a job, and finish() writes the result into the turn
 * after a queued call. While asking_ is set, ask(), retry() and clear() do nothing, so a running
 * job keeps its place in the list. MeetingAssistants makes each assistant on first use and gives
 * it a scope function that is called anew for every question, so answers follow the transcripts as
 * they then stand.
 */
#include "MeetingAssistant.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include "LorvanCore/Settings/AppSettings.h"
#include "platform/foundation/Text.h"

namespace LorvanApp {

using LorvanCore::MeetingQuestions;
using LorvanCore::NotesModel;

bool MeetingAssistant::allowsQuestions(const LorvanCore::AppSettings& settings) {
    return settings.summaryBackend() == LorvanCore::SummaryBackend::endpoint && !settings.textEndpoint().problem();
}

MeetingAssistant::Environment MeetingAssistant::environment(LorvanCore::AppSettings& settings,
                                                            NotesModel::Seams seams, StartJob startJob) {
    Environment environment;
    // These lambdas hold the settings by reference and read them at each call, so a change applies
    // to the next question without a new assistant; the settings must therefore outlive every
    // assistant made from this environment.
    environment.canAsk = [&settings] { return allowsQuestions(settings); };
    environment.endpoints = [&settings] {
        return NotesModel::Endpoints{settings.notesEndpoint(), settings.textEndpoint()};
    };
    environment.userName = [&settings] { return settings.localUserName(); };
    environment.seams = std::move(seams);
    environment.startJob = std::move(startJob);
    return environment;
}

MeetingAssistant::MeetingAssistant(Environment environment, ScopeFunction scope, QObject* parent)
    : QObject(parent), environment_(std::move(environment)), scope_(std::move(scope)) {}

void MeetingAssistant::ask(const QString& question) {
    const std::string trimmed = platform::text::trimmed(question.toStdString());
    if (trimmed.empty() || asking_) return;
    // The turn is added before canAsk() is checked, so without a usable model the question still
    // shows, with the chooseModel error under it, and retry() can send it later.
    turns_.push_back({platform::UUID::random(), trimmed, std::nullopt, std::nullopt, {}});
    Q_EMIT turnsChanged();
    answerLast();
}

void MeetingAssistant::retry() {
    // Only a last turn without an answer can be retried; its question is reused, so no second turn
    // appears.
    if (asking_ || turns_.empty() || turns_.back().answer) return;
    turns_.back().error.reset();
    Q_EMIT turnsChanged();
    answerLast();
}

void MeetingAssistant::answerLast() {
    const std::size_t count = turns_.size();
    if (count == 0) return;
    if (!canAsk()) {
        turns_.back().error = chooseModel;
        Q_EMIT turnsChanged();
        return;
    }
    setAsking(true);
    MeetingQuestions::Question question{
        turns_.back().question, {}, environment_.userName(), environment_.now(), environment_.timeZoneID};
    // Only earlier turns with an answer become history. With three turns of which the second
    // failed, the third question is sent with the first pair alone.
    for (std::size_t i = 0; i + 1 < count; ++i)
        if (turns_[i].answer) question.history.push_back({turns_[i].question, *turns_[i].answer});
    // scope_() runs here, while the capture is made, so the transcripts are gathered on the
    // calling thread and not inside the job.
    NotesModel::Body<MeetingQuestions::Answer> body = [question, scope = scope_()](const LorvanCore::PromptSender& send,
                                                                                   int budget, std::stop_token stop) {
        return MeetingQuestions::answer(question, scope, send, budget, stop);
    };
    // The pointer is made and read on the main thread only; the worker merely carries it.
    QPointer<MeetingAssistant> self(this);
    // Endpoints and seams are also taken before the job starts; settings changed while it runs
    // count from the next question on.
    environment_.startJob([self, count, body = std::move(body), asked = question.text,
                           endpoints = environment_.endpoints(), seams = environment_.seams] {
        std::optional<MeetingQuestions::Answer> answer;
        std::string error;
        try {
            answer = NotesModel::run<MeetingQuestions::Answer>(endpoints, label, limitSeconds, body, seams);
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        // The call is queued on the application object because the assistant may be deleted while
        // the job runs; self is then null and the result is dropped.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, count, asked, answer = std::move(answer), error] {
                if (self) self->finish(count, asked, answer, error);
            },
            Qt::QueuedConnection);
    });
}

void MeetingAssistant::finish(std::size_t count, const std::string& question,
                              std::optional<MeetingQuestions::Answer> answer, const std::string& error) {
    // count is the turn's position counted from one, so 3 means turns_[2]. showSample() can
    // replace the list during a job: a list that became too short is left alone, and an answer is
    // stored only if the question still matches.
    if (turns_.size() >= count) {
        Turn& turn = turns_[count - 1];
        if (!answer) {
            turn.error = error;
        } else if (turn.question == question) {
            turn.answer = platform::text::trimmed(answer->text);
            turn.sources = std::move(answer->sources);
        }
        Q_EMIT turnsChanged();
    }
    setAsking(false);
}

void MeetingAssistant::clear() {
    if (asking_ || turns_.empty()) return;
    turns_.clear();
    Q_EMIT turnsChanged();
}

// Replaces the turns even during a job. The asking argument only sets the flag; no job is started
// for it.
void MeetingAssistant::showSample(std::vector<Turn> turns, bool asking) {
    turns_ = std::move(turns);
    Q_EMIT turnsChanged();
    setAsking(asking);
}

void MeetingAssistant::setAsking(bool value) {
    if (asking_ == value) return;
    asking_ = value;
    Q_EMIT askingChanged();
}

bool MeetingAssistant::canFollow(const QString& link) {
    // A relative link has no scheme and is refused, as are file and javascript links. A web link
    // also needs a host, and a miravo link is accepted only with the host "note".
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("miravo")) return url.host() == QLatin1String("note");
    return (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !url.host().isEmpty();
}

// A missing answer or error becomes an invalid QVariant, undefined in QML, so a view can tell it
// from an empty text.
QVariantList MeetingAssistant::turnList() const {
    QVariantList list;
    for (const auto& turn : turns_) {
        QStringList sources;
        for (const auto& id : turn.sources) sources << QString::fromStdString(id);
        list << QVariantMap{{"id", QString::fromStdString(turn.id.uuidString())},
                            {"question", QString::fromStdString(turn.question)},
                            {"answer", turn.answer ? QVariant(QString::fromStdString(*turn.answer)) : QVariant()},
                            {"error", turn.error ? QVariant(QString::fromStdString(*turn.error)) : QVariant()},
                            {"sources", sources}};
    }
    return list;
}

MeetingAssistants::MeetingAssistants(
    MeetingAssistant::Environment environment, const LorvanCore::TranscriptStore& store,
    std::function<std::optional<LorvanCore::MeetingFolders::Folder>(const std::string& id)> folderOf)
    : environment_(std::move(environment)), store_(store), folderOf_(std::move(folderOf)) {}

MeetingAssistant& MeetingAssistants::forMeeting(const std::string& id,
                                                std::function<std::optional<LorvanCore::MeetingTranscript>()> current) {
    // A known meeting keeps its assistant and conversation; only the transcript source is swapped.
    // The scope lambda shares this Source, so it sees the new function at once.
    if (auto found = byMeeting_.find(id); found != byMeeting_.end()) {
        auto& source = *found->second.second;
        source.current = std::move(current);
        if (auto transcript = source.current()) source.last = std::move(*transcript);
        return *found->second.first;
    }
    auto source = std::make_shared<Source>();
    source->current = std::move(current);
    // Read right away so that last is filled while the screen exists; later reads replace it only
    // when current() returns a transcript.
    if (auto transcript = source->current()) source->last = std::move(*transcript);
    auto assistant = std::make_unique<MeetingAssistant>(environment_, [source]() -> MeetingQuestions::Scope {
        if (auto transcript = source->current()) source->last = std::move(*transcript);
        return MeetingQuestions::MeetingScope{source->last};
    });
    // The reference stays valid after the move, since the map takes over the pointer and the
    // assistant itself stays where it is on the heap.
    auto& made = *assistant;
    byMeeting_.emplace(id, std::pair{std::move(assistant), std::move(source)});
    return made;
}

MeetingAssistant& MeetingAssistants::library() {
    if (!library_)
        library_ = std::make_unique<MeetingAssistant>(environment_, [this]() -> MeetingQuestions::Scope {
            MeetingQuestions::LibraryScope scope;
            for (const auto& stored : store_.transcripts()) {
                if (libraryFolder) {
                    const auto folder = folderOf_(stored.id);
                    // Folders are compared by id, and a meeting in no folder is left out once a
                    // folder is chosen.
                    if (!folder || folder->id != libraryFolder->id) continue;
                }
                scope.meetings.push_back({stored.id, stored.transcript});
            }
            if (libraryFolder) scope.folder = libraryFolder->name;
            return scope;
        });
    return *library_;
}

}  // namespace LorvanApp
