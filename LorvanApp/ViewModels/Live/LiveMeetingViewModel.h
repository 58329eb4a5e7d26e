#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>
#include <memory>

#include "LorvanApp/ViewModels/Live/LiveMeetingRules.h"
#include "LorvanApp/ViewModels/Live/LiveParagraphList.h"
#include "LorvanApp/ViewModels/Live/LiveParagraphModel.h"
#include "platform/foundation/Clock.h"

namespace LorvanApp {

// The live meeting page: its header, notices, tabs, the transcript's cards and the overview, from the
// meeting controller's state (handed in as snapshots) and the settings it reads.
class LiveMeetingViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the composition root")
    Q_PROPERTY(QString title READ title NOTIFY meetingChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY meetingChanged)
    Q_PROPERTY(bool recording READ recording NOTIFY meetingChanged)
    Q_PROPERTY(double inputLevel READ inputLevel NOTIFY meetingChanged)
    Q_PROPERTY(double heardLevel READ heardLevel NOTIFY meetingChanged)
    Q_PROPERTY(bool hasTurns READ hasTurns NOTIFY meetingChanged)
    Q_PROPERTY(QString captureScopeNotice READ captureScopeNotice NOTIFY meetingChanged)
    Q_PROPERTY(QString captureWarning READ captureWarning NOTIFY meetingChanged)
    Q_PROPERTY(bool polishesLive READ polishesLive NOTIFY meetingChanged)
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)
    Q_PROPERTY(QString tab READ tab WRITE setTab NOTIFY tabChanged)
    // The page's fixed texts: the tabs, the commands and their help, the transcript's notes.
    Q_PROPERTY(QVariantMap labels READ labels CONSTANT)
    // The transcript tab.
    Q_PROPERTY(LorvanApp::LiveParagraphModel* paragraphs READ paragraphs CONSTANT)
    Q_PROPERTY(bool showsStuckWarning READ showsStuckWarning NOTIFY meetingChanged)
    Q_PROPERTY(bool quiet READ quiet NOTIFY meetingChanged)
    Q_PROPERTY(QString heroGlyph READ heroGlyph NOTIFY meetingChanged)
    Q_PROPERTY(QString heroTitle READ heroTitle NOTIFY meetingChanged)
    Q_PROPERTY(QString heroSubtitle READ heroSubtitle NOTIFY meetingChanged)
    Q_PROPERTY(QString activityGlyph READ activityGlyph NOTIFY meetingChanged)
    Q_PROPERTY(QString activityText READ activityText NOTIFY meetingChanged)
    Q_PROPERTY(bool hasProgress READ hasProgress NOTIFY meetingChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY meetingChanged)
    Q_PROPERTY(int progressNumber READ progressNumber NOTIFY meetingChanged)
    Q_PROPERTY(int progressTotal READ progressTotal NOTIFY meetingChanged)
    // "2 of 3", empty when fewer than two steps run.
    Q_PROPERTY(QString progressCounter READ progressCounter NOTIFY meetingChanged)
    // The overview tab.
    Q_PROPERTY(QString overviewExplanation READ overviewExplanation NOTIFY overviewChanged)
    Q_PROPERTY(bool explanationIsNotice READ explanationIsNotice NOTIFY overviewChanged)
    Q_PROPERTY(QVariantList overviewGroups READ overviewGroups NOTIFY overviewChanged)

public:
    // `putOnClipboard` replaces the clipboard's content with plain text; `postToMain` brings the timers'
    // callbacks back to the main thread.
    struct Services {
        std::function<void(const QString&)> putOnClipboard;
        platform::TimerService& timers;
        std::function<void(std::function<void()>)> postToMain;
    };
    explicit LiveMeetingViewModel(Services services, QObject* parent = nullptr);
    ~LiveMeetingViewModel() override;

    // Where the stop command goes: the meeting's stop, handed in once the meeting controller exists.
    void setStopHandler(std::function<void()> stop) { stop_ = std::move(stop); }

    void setMeeting(const LiveMeetingSnapshot& meeting);
    void setSettings(bool summaryBackendNone, const LorvanCore::Vocabulary& vocabulary);
    const LiveMeetingSnapshot& meeting() const { return meeting_; }

    QString title() const { return QString::fromStdString(meeting_.title); }
    QString statusLine() const { return QString::fromStdString(LiveMeetingRules::statusLine(meeting_)); }
    bool recording() const { return meeting_.state == MeetingPhase::recording; }
    double inputLevel() const { return meeting_.inputLevel; }
    double heardLevel() const { return std::max(meeting_.inputLevel, meeting_.remoteLevel); }
    bool hasTurns() const { return !meeting_.liveTurns.empty(); }
    QString captureScopeNotice() const { return QString::fromStdString(meeting_.captureScopeNotice.value_or("")); }
    QString captureWarning() const { return QString::fromStdString(meeting_.captureWarning.value_or("")); }
    bool polishesLive() const { return meeting_.polishesLive; }
    bool copied() const { return copied_; }
    QString tab() const { return tab_; }
    static QVariantMap labels();
    void setTab(const QString& tab);
    LiveParagraphModel* paragraphs() { return &paragraphs_; }
    bool showsStuckWarning() const { return meeting_.separationLooksStuck && !recording(); }
    bool quiet() const { return meeting_.activity.kind == LorvanCore::LiveActivity::Kind::quiet; }
    QString heroGlyph() const;
    QString heroTitle() const;
    QString heroSubtitle() const;
    QString activityGlyph() const;
    QString activityText() const;
    bool hasProgress() const { return meeting_.progress.has_value(); }
    QString progressText() const;
    int progressNumber() const { return meeting_.progress ? meeting_.progress->number : 0; }
    int progressTotal() const { return meeting_.progress ? meeting_.progress->total : 0; }
    QString progressCounter() const;
    QString overviewExplanation() const;
    bool explanationIsNotice() const { return summaryBackendNone_; }
    QVariantList overviewGroups() const;

    // The page is shown anew: it starts on the transcript.
    Q_INVOKABLE void showAnew();
    Q_INVOKABLE void copyTranscript();
    // Stops only while recording, as the button and its shortcut exist only then.
    Q_INVOKABLE void stop();
    Q_INVOKABLE static double ringScale(int ring, double level, bool quiet);
    Q_INVOKABLE static bool following(double viewportHeight, double bottomEdge);
    // The speaker colour's slot of a display name.
    Q_INVOKABLE static int speakerSlot(const QString& name);
    // A text from the meeting made safe to place in rich text.
    Q_INVOKABLE static QString escaped(const QString& text) { return text.toHtmlEscaped(); }

Q_SIGNALS:
    void meetingChanged();
    void overviewChanged();
    void copiedChanged();
    void tabChanged();
    // The transcript's turns changed (not only the previews): a following view scrolls to the end.
    void turnsChanged();

private:
    // `firstChanged` is the first item of the meeting that may have changed (see LiveParagraphList);
    // `allRows` redoes every row, for names and headers.
    void rebuildParagraphs(bool itemsMoved, std::size_t firstChanged, bool allRows);
    void resetFired(quint64 reset);
    LiveMeetingRules::ActivityLook look() const { return LiveMeetingRules::activityLook(meeting_.activity, meeting_.mode); }

    Services s_;
    std::function<void()> stop_;
    LiveMeetingSnapshot meeting_;
    bool summaryBackendNone_ = false;
    LorvanCore::Vocabulary vocabulary_;
    LorvanCore::Vocabulary::Compiled compiledVocabulary_;
    LiveParagraphList paragraphList_;
    LiveParagraphModel paragraphs_;
    QString tab_ = QStringLiteral("transcript");
    bool copied_ = false;
    // The copies' resets still armed, by number: each leaves when it runs, so the page keeps only those
    // of the last 1.6 s however often it is copied.
    std::map<quint64, platform::TimerHandle> resets_;
    quint64 nextReset_ = 0;
    // Read on the main thread only, where the posted resets run.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace LorvanApp
