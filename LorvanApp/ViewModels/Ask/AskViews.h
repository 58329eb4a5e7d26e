#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LorvanApp/ViewModels/Meetings/MeetingAssistant.h"
#include "platform/foundation/Clock.h"

namespace LorvanApp {

// The rules of the ask bar, the thread and the chip rows, apart from any window.
struct AskRules {
    AskRules() = delete;

    // A question can go: nothing is being answered and the draft holds more than white space.
    static bool canSend(std::string_view draft, bool asking);
    // The meetings offered under an answer: its sources minus those the answer already links to or names.
    static std::vector<std::string> sourceChips(std::string_view answer, const std::vector<std::string>& sources,
                                                const std::map<std::string, std::string>& titles);

    // Where a link in an answer goes.
    enum class Route { seek, openMeeting, browser, dropped };
    struct Routed {
        Route route = Route::dropped;
        double seconds = 0;
        std::string id;
    };
    static Routed route(std::string_view url, const std::map<std::string, std::string>& titles);

    // Row breaking of the wrapping chip rows: children at their ideal sizes, left to right, a new row when
    // the next would not fit in `width` (none: one row); a row always takes its first child.
    struct Size {
        double width = 0;
        double height = 0;
    };
    struct WrapRow {
        std::vector<std::size_t> indices;
        double width = 0;
        double height = 0;
        bool operator==(const WrapRow&) const = default;
    };
    static std::vector<WrapRow> wrapRows(const std::vector<Size>& children, std::optional<double> width, double spacing);
    static Size wrapSize(const std::vector<Size>& children, std::optional<double> width, double spacing);
};

// The ask bar's draft: what is typed, whether it can go, and sending it to the assistant.
class AskBarModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(LorvanApp::MeetingAssistant* assistant READ assistant WRITE setAssistant NOTIFY assistantChanged)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY stateChanged)
    // Chips and "Chat" only while nothing at all is typed (white space counts as typed).
    Q_PROPERTY(bool empty READ empty NOTIFY draftChanged)

public:
    explicit AskBarModel(QObject* parent = nullptr) : QObject(parent) {}

    MeetingAssistant* assistant() const { return assistant_; }
    void setAssistant(MeetingAssistant* assistant);
    QString draft() const { return draft_; }
    void setDraft(const QString& draft);
    bool canSend() const;
    bool empty() const { return draft_.isEmpty(); }

    // Sends the draft as typed and empties the field; false when it could not go (the draft stays).
    Q_INVOKABLE bool send();

Q_SIGNALS:
    void assistantChanged();
    void draftChanged();
    void stateChanged();
    // A question went: after the field was emptied, before the assistant has it.
    void asked();

private:
    QPointer<MeetingAssistant> assistant_;
    QMetaObject::Connection askingConnection_;
    QString draft_;
};

// The conversation's view model around one assistant: the answers' texts and source chips, the
// follow-up questions, where links go, and the copy buttons' "Copied".
class AskThreadModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the screen that hosts the conversation")
    Q_PROPERTY(LorvanApp::MeetingAssistant* assistant READ assistant CONSTANT)
    Q_PROPERTY(QVariantMap noteTitles READ noteTitles NOTIFY titlesChanged)
    Q_PROPERTY(bool linksTimes READ linksTimes CONSTANT)
    Q_PROPERTY(QStringList followUps READ followUps NOTIFY turnsChanged)
    // Turn ids whose answer was copied less than 1.6 s ago.
    Q_PROPERTY(QStringList copied READ copied NOTIFY copiedChanged)

public:
    static constexpr std::chrono::milliseconds copiedFor{1600};
    static constexpr std::size_t followUpLimit = 3;

    struct Hooks {
        // Names source meetings; absent: no source chips.
        std::function<std::optional<std::string>(const std::string&)> sourceTitle;
        std::function<void(const std::string&)> openSource = [](const std::string&) {};
        // Absent: time stamps stay text.
        std::function<void(double)> seek;
        std::function<void(const std::string&)> openWeb;
        std::function<void(const QString&)> putOnClipboard;
        platform::TimerService* timers = nullptr;
        std::function<void(std::function<void()>)> postToMain;
    };

    AskThreadModel(MeetingAssistant& assistant, Hooks hooks, bool library, QObject* parent = nullptr);
    ~AskThreadModel() override;

    MeetingAssistant* assistant() const { return &assistant_; }
    QVariantMap noteTitles() const;
    void setTitles(std::map<std::string, std::string> titles);
    const std::map<std::string, std::string>& titles() const { return titles_; }
    bool linksTimes() const { return static_cast<bool>(hooks_.seek); }
    QStringList followUps() const;
    QStringList copied() const { return copied_; }

    // The answer of the turn at `index` as the Markdown view gets it (time stamps linked when seeking).
    Q_INVOKABLE QString answerText(int index) const;
    // {id, title} of each source chip under the turn at `index`.
    Q_INVOKABLE QVariantList sources(int index) const;
    // Follows a link of an answer: "seek", "open", "browser" or "dropped".
    Q_INVOKABLE QString openLink(const QString& url);
    Q_INVOKABLE void openSource(const QString& id);
    Q_INVOKABLE void copyAnswer(int index);

Q_SIGNALS:
    void titlesChanged();
    void turnsChanged();
    void copiedChanged();

private:
    const MeetingAssistant::Turn* turn(int index) const;

    MeetingAssistant& assistant_;
    Hooks hooks_;
    bool library_;
    std::map<std::string, std::string> titles_;
    QStringList copied_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace LorvanApp
