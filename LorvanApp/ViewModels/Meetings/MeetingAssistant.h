#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LorvanCore/Meetings/MeetingFolders.h"
#include "LorvanCore/Questions/MeetingQuestions.h"
#include "LorvanCore/Questions/NotesModel.h"
#include "LorvanCore/Transcript/TranscriptStore.h"
#include "platform/foundation/UUID.h"

namespace LorvanCore {
class AppSettings;
}

namespace LorvanApp {

// The conversation behind every place the user asks about meetings: one per recorded meeting and
// one for the library. Lives on the main thread; each answer is worked out on a worker thread and
// handed back by a queued call, dropped when the assistant is gone or the turn is no longer there.
// Answers are model output over text that meeting participants influenced: a view renders them as
// Markdown and follows only the links canFollow() accepts.
class MeetingAssistant : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Each meeting's assistant is made by the application")
    Q_PROPERTY(QVariantList turns READ turnList NOTIFY turnsChanged)
    Q_PROPERTY(bool asking READ asking NOTIFY askingChanged)
    // Read again whenever the host says the settings changed.
    Q_PROPERTY(bool canAsk READ canAsk NOTIFY canAskChanged)

public:
    struct Turn {
        platform::UUID id;
        std::string question;
        std::optional<std::string> answer;
        std::optional<std::string> error;
        std::vector<std::string> sources;
        bool operator==(const Turn&) const = default;
    };

    using StartJob = std::function<void(std::function<void()>)>;
    // What the assistant reads and how it runs work; the application's come from environment().
    struct Environment {
        std::function<bool()> canAsk;
        std::function<LorvanCore::NotesModel::Endpoints()> endpoints;
        std::function<std::string()> userName;
        LorvanCore::NotesModel::Seams seams;
        StartJob startJob;  // runs the job off the main thread
        std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
        std::optional<std::string> timeZoneID;
    };
    // Questions need the summary backend set to an endpoint and a text endpoint without a problem;
    // answers are worked out through `startJob`, which the application gives.
    static Environment environment(LorvanCore::AppSettings& settings, LorvanCore::NotesModel::Seams seams,
                                   StartJob startJob);
    // The settings allow questions: the summary backend is an endpoint and the text endpoint has no problem.
    static bool allowsQuestions(const LorvanCore::AppSettings& settings);

    static constexpr const char* chooseModel =
        "Choose a text model under Settings \u203a Models \u203a Text to ask questions.";
    static constexpr const char* label = "Answer";
    static constexpr double limitSeconds = 150;

    using ScopeFunction = std::function<LorvanCore::MeetingQuestions::Scope()>;
    MeetingAssistant(Environment environment, ScopeFunction scope, QObject* parent = nullptr);

    const std::vector<Turn>& turns() const { return turns_; }
    bool asking() const { return asking_; }
    bool canAsk() const { return environment_.canAsk(); }
    // What the next question would be asked about.
    LorvanCore::MeetingQuestions::Scope scope() const { return scope_(); }
    // The settings changed: whether questions can be asked is read again.
    void settingsChanged() { Q_EMIT canAskChanged(); }
    // A blank question, or one asked while another is being answered, is dropped.
    Q_INVOKABLE void ask(const QString& question);
    // Answers the last question again after an error.
    Q_INVOKABLE void retry();
    // Empties the conversation, unless a question is being answered.
    void clear();
    // A conversation as it stands, without asking anything: the design previews' sample states.
    void showSample(std::vector<Turn> turns, bool asking);
    // Only note links of this application and web pages; anything else in an answer stays text.
    Q_INVOKABLE static bool canFollow(const QString& link);

Q_SIGNALS:
    void turnsChanged();
    void askingChanged();
    void canAskChanged();

private:
    QVariantList turnList() const;
    void answerLast();
    void finish(std::size_t count, const std::string& question,
                std::optional<LorvanCore::MeetingQuestions::Answer> answer, const std::string& error);
    void setAsking(bool value);

    Environment environment_;
    ScopeFunction scope_;
    std::vector<Turn> turns_;
    bool asking_ = false;
};

// The assistants of one run of the application: one per meeting id, kept with its conversation for
// the life of the process, and the library's.
class MeetingAssistants {
public:
    // `store` is the application's own transcript store: library questions read its meetings as they
    // are and never reload it, because a reload rewrites Markdown files, which a question must not do.
    MeetingAssistants(MeetingAssistant::Environment environment, const LorvanCore::TranscriptStore& store,
                      std::function<std::optional<LorvanCore::MeetingFolders::Folder>(const std::string& id)> folderOf);

    // `current` gives the meeting's present transcript, or nothing once its screen is gone; the last
    // one seen is used then.
    MeetingAssistant& forMeeting(const std::string& id,
                                 std::function<std::optional<LorvanCore::MeetingTranscript>()> current);
    MeetingAssistant& library();
    std::optional<LorvanCore::MeetingFolders::Folder> libraryFolder;

private:
    struct Source {
        std::function<std::optional<LorvanCore::MeetingTranscript>()> current;
        LorvanCore::MeetingTranscript last;
    };
    MeetingAssistant::Environment environment_;
    const LorvanCore::TranscriptStore& store_;
    std::function<std::optional<LorvanCore::MeetingFolders::Folder>(const std::string&)> folderOf_;
    std::map<std::string, std::pair<std::unique_ptr<MeetingAssistant>, std::shared_ptr<Source>>> byMeeting_;
    std::unique_ptr<MeetingAssistant> library_;
};

}  // namespace LorvanApp
