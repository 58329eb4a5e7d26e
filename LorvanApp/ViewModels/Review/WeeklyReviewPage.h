#pragma once
#include <QObject>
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
#include <vector>

#include "LorvanApp/ViewModels/Review/WeeklyReviewModel.h"
#include "LorvanCore/Export/MeetingExport.h"
#include "LorvanCore/Transcript/TranscriptStore.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/Signal.h"

namespace LorvanApp {

// The rules of the week in review's page, apart from any window.
struct WeeklyReviewRules {
    WeeklyReviewRules() = delete;
    using Saved = WeeklyReviewModel::Saved;
    using Week = WeeklyReviewModel::Week;

    enum class State { noMeetings, writing, outdated, review, ready, noModel };
    // The first that holds: no meetings in the week, its review being written, a stored review whose
    // meetings changed, a stored review, a text model to write one, none.
    static State state(bool hasMeetings, bool writingShownWeek, bool hasReview, bool outdated, bool canWrite);
    static std::string stateName(State state);
    // "1 meeting", "2 meetings".
    static std::string meetings(std::size_t count);
    // The export of a stored review: the week's span and the count of the meetings it was written from.
    static LorvanCore::MeetingExport::Document document(const Saved& review, const Week& week, const std::string& locale,
                                                        const platform::Calendar& calendar);
};

// The week in review's page over the shared model and the transcript store: the switcher, the page's
// state and texts, the week's meetings as cards, copy with its "copied" moment, the export, and where
// the review's links go (a known meeting opens, web pages go to the browser, anything else is dropped).
class WeeklyReviewPage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the library")
    // "noMeetings", "writing", "outdated", "review", "ready" or "noModel".
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString weekLabel READ weekLabel NOTIFY changed)
    Q_PROPERTY(QString weekDetails READ weekDetails NOTIFY changed)
    Q_PROPERTY(bool isCurrentWeek READ isCurrentWeek NOTIFY changed)
    Q_PROPERTY(bool hasReview READ hasReview NOTIFY changed)
    // The write buttons: no review is being written, for any week, and a text model is chosen.
    Q_PROPERTY(bool canWrite READ canWrite NOTIFY changed)
    Q_PROPERTY(QString progressLine READ progressLine NOTIFY changed)
    Q_PROPERTY(QString writtenLine READ writtenLine NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString markdown READ markdown NOTIFY changed)
    Q_PROPERTY(QVariantMap noteTitles READ noteTitles NOTIFY changed)
    // The week's meetings, first to last: each {id, label}.
    Q_PROPERTY(QVariantList meetings READ meetings NOTIFY changed)
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)
    // {id, title} per export format.
    Q_PROPERTY(QVariantList exportFormats READ exportFormats CONSTANT)

public:
    static constexpr std::chrono::milliseconds copiedFor{1600};

    struct Hooks {
        std::function<void(const std::string& id)> open = [](const std::string&) {};
        std::function<void()> back = [] {};
        std::function<void(const std::string&)> openWeb;
        std::function<void(const QString&)> putOnClipboard;
        std::function<void(const std::string& name, LorvanCore::MeetingExport::Format,
                           const LorvanCore::MeetingExport::Document&)>
            exportDocument;
        platform::TimerService* timers = nullptr;
        std::function<void(std::function<void()>)> postToMain;
    };
    struct Formats {
        std::string locale;
        platform::DateFormat weekday;  // "Tuesday"
        platform::DateFormat written;  // abbreviated date, short time
        static Formats system();
        static Formats forLocale(const std::string& locale, const std::string& timeZoneID);
    };

    WeeklyReviewPage(WeeklyReviewModel& model, LorvanCore::TranscriptStore& store, Formats formats, Hooks hooks,
                     QObject* parent = nullptr);
    ~WeeklyReviewPage() override;

    WeeklyReviewModel& model() const { return model_; }
    WeeklyReviewRules::State pageState() const;
    QString state() const { return QString::fromStdString(WeeklyReviewRules::stateName(pageState())); }
    QString weekLabel() const;
    QString weekDetails() const;
    bool isCurrentWeek() const;
    bool hasReview() const { return model_.saved().has_value(); }
    bool canWrite() const { return !model_.writing() && model_.canWrite(); }
    QString progressLine() const;
    QString writtenLine() const;
    QString error() const { return QString::fromStdString(model_.error().value_or("")); }
    QString markdown() const;
    QVariantMap noteTitles() const;
    QVariantList meetings() const;
    bool copied() const { return copied_; }
    static QVariantList exportFormats();
    // The shown week's meetings, first to last, as the model takes them.
    const std::vector<WeeklyReviewModel::Entry>& entries() const { return entries_; }
    bool outdated() const;

    Q_INVOKABLE void previousWeek();
    Q_INVOKABLE void nextWeek();
    Q_INVOKABLE void thisWeek();
    Q_INVOKABLE void write();
    // Puts the review's Markdown on the clipboard.
    Q_INVOKABLE void copy();
    Q_INVOKABLE void exportReview(const QString& format);
    // Follows a link of the review: "open", "browser" or "dropped".
    Q_INVOKABLE QString openLink(const QString& url);
    Q_INVOKABLE void openMeeting(const QString& id);
    Q_INVOKABLE void back();

Q_SIGNALS:
    void changed();
    void copiedChanged();

private:
    void refresh();

    WeeklyReviewModel& model_;
    LorvanCore::TranscriptStore& store_;
    Formats formats_;
    Hooks hooks_;
    std::vector<WeeklyReviewModel::Entry> entries_;
    std::map<std::string, std::string> titles_;
    bool copied_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    platform::Signal<>::Connection storeConnection_;
};

}  // namespace LorvanApp
