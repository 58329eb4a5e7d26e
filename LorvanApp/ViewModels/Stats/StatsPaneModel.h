/*
 * Gives QML one object to bind the statistics pane to, with properties grouped under four signals
 * so that one change refreshes a whole group. Data is pulled: the functions in Sources are called
 * when figures are needed, and nothing here watches the stores, so their owner has to call
 * storesChanged() after a change. The mutable members hold the cached result, which lets the const
 * getters fill it on first use.
 */
#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "LorvanApp/ViewModels/Stats/StatsFigures.h"
#include "LorvanCore/Dictation/DictationStats.h"
#include "LorvanCore/Transcript/TranscriptStore.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Clock.h"

namespace LorvanApp {

// The statistics pane: the selected window, the hovered days, the open lists and every figure of the
// window. Figures are kept until a store's revision, the window, the user's name or the minute
// changes, so hovering and opening lists redraw from what was computed.
class StatsPaneModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application's root")
    // The pane's fixed texts, by key ("title", "subtitle", "footnote", …).
    Q_PROPERTY(QVariantMap labels READ labels CONSTANT)
    Q_PROPERTY(QString window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)
    Q_PROPERTY(int hoveredDay READ hoveredDay NOTIFY hoverChanged)
    Q_PROPERTY(int hoveredMeetingDay READ hoveredMeetingDay NOTIFY hoverChanged)
    Q_PROPERTY(int previewHoveredDay READ previewHoveredDay WRITE setPreviewHoveredDay NOTIFY hoverChanged)
    Q_PROPERTY(bool previewExpanded READ previewExpanded WRITE setPreviewExpanded NOTIFY expandedChanged)
    Q_PROPERTY(bool showsDictationApps READ showsDictationApps WRITE setShowsDictationApps NOTIFY expandedChanged)
    Q_PROPERTY(bool showsMeetingApps READ showsMeetingApps WRITE setShowsMeetingApps NOTIFY expandedChanged)

    Q_PROPERTY(bool dictationEmpty READ dictationEmpty NOTIFY figuresChanged)
    Q_PROPERTY(QVariantList dictationTiles READ dictationTiles NOTIFY figuresChanged)
    Q_PROPERTY(QString activityTitle READ activityTitle NOTIFY figuresChanged)
    Q_PROPERTY(QVariantList dictationBars READ dictationBars NOTIFY figuresChanged)
    Q_PROPERTY(int dictationSpacing READ dictationSpacing NOTIFY figuresChanged)
    Q_PROPERTY(QString dictationPeak READ dictationPeak NOTIFY figuresChanged)
    Q_PROPERTY(QString dictationHoverDate READ dictationHoverDate NOTIFY hoverChanged)
    Q_PROPERTY(QString dictationHoverValue READ dictationHoverValue NOTIFY hoverChanged)
    Q_PROPERTY(QString dictationAppsToggle READ dictationAppsToggle NOTIFY figuresChanged)
    Q_PROPERTY(QVariantList dictationApps READ dictationApps NOTIFY figuresChanged)

    Q_PROPERTY(bool meetingsEmpty READ meetingsEmpty NOTIFY figuresChanged)
    Q_PROPERTY(QVariantList meetingTiles READ meetingTiles NOTIFY figuresChanged)
    Q_PROPERTY(QVariantList meetingBars READ meetingBars NOTIFY figuresChanged)
    Q_PROPERTY(int meetingSpacing READ meetingSpacing NOTIFY figuresChanged)
    Q_PROPERTY(QString meetingPeak READ meetingPeak NOTIFY figuresChanged)
    Q_PROPERTY(QString meetingHoverDate READ meetingHoverDate NOTIFY hoverChanged)
    Q_PROPERTY(QString meetingHoverValue READ meetingHoverValue NOTIFY hoverChanged)
    Q_PROPERTY(QString meetingAppsToggle READ meetingAppsToggle NOTIFY figuresChanged)
    Q_PROPERTY(QVariantList meetingApps READ meetingApps NOTIFY figuresChanged)

public:
    // How the model reaches its data. stats and transcripts must be set, because an empty
    // std::function throws when called; userName may be left empty.
    struct Sources {
        // Called again for each computation, and the reference must stay valid until that
        // computation ends.
        std::function<const LorvanCore::DictationStats&()> stats;
        std::function<const std::vector<LorvanCore::StoredTranscript>&()> transcripts;
        // Called on every figures() read, even when the cache matches, because the name is part of
        // the key. It should therefore be cheap.
        std::function<std::string()> userName;
    };

    // The clock is kept by reference and must outlive the model; the other arguments are taken by
    // value and moved in.
    StatsPaneModel(Sources sources, platform::AbsoluteClock& clock, platform::Calendar calendar, StatsFormat format,
                   QObject* parent = nullptr);

    // A store changed: the next read computes the figures again.
    void storesChanged();
    // The figures of the current window; computed at most once per revision, window, name and minute.
    const StatsFigures& figures() const;
    // Counts the real computations. Ten property reads with an unchanged key add nothing, so this
    // shows whether the cache works.
    int computations() const { return computations_; }

    static QVariantMap labels();
    QString window() const;
    // Takes the ids that tabs() lists: "week", "month" or "allTime".
    void setWindow(const QString& raw);
    QVariantList tabs() const;
    // -1 while the pointer is on no day.
    int hoveredDay() const { return hoveredDay_; }
    int hoveredMeetingDay() const { return hoveredMeetingDay_; }
    int previewHoveredDay() const { return previewHoveredDay_; }
    // Affects the dictation chart only, and only while no day there is hovered.
    void setPreviewHoveredDay(int index);
    bool previewExpanded() const { return previewExpanded_; }
    void setPreviewExpanded(bool on);
    // Open when the user opened it or a preview shows it open.
    bool showsDictationApps() const { return previewExpanded_ || showsDictationApps_; }
    // Changes the user's own flag. Passing false during a preview leaves showsDictationApps()
    // true.
    void setShowsDictationApps(bool open);
    bool showsMeetingApps() const { return previewExpanded_ || showsMeetingApps_; }
    void setShowsMeetingApps(bool open);

    // The index is the bar's position in dictationBars, starting at 0. It is stored unchecked; the
    // range is tested when the hover text is made.
    Q_INVOKABLE void enterDay(int index);
    Q_INVOKABLE void leaveDay(int index);
    Q_INVOKABLE void enterMeetingDay(int index);
    Q_INVOKABLE void leaveMeetingDay(int index);
    // Gives an empty text for an index without a bar.
    Q_INVOKABLE QString dictationBarDescription(int index) const;
    Q_INVOKABLE QString meetingBarDescription(int index) const;

    // Looks like a plain getter but may run the full computation, as do the others that read
    // figures().
    bool dictationEmpty() const { return figures().dictationEmpty; }
    QVariantList dictationTiles() const;
    QString activityTitle() const;
    QVariantList dictationBars() const;
    int dictationSpacing() const { return figures().dictationChart.spacing; }
    QString dictationPeak() const;
    QString dictationHoverDate() const;
    QString dictationHoverValue() const;
    QString dictationAppsToggle() const;
    QVariantList dictationApps() const;

    bool meetingsEmpty() const { return figures().meetingsEmpty; }
    QVariantList meetingTiles() const;
    QVariantList meetingBars() const;
    int meetingSpacing() const { return figures().meetingChart.spacing; }
    QString meetingPeak() const;
    QString meetingHoverDate() const;
    QString meetingHoverValue() const;
    QString meetingAppsToggle() const;
    QVariantList meetingApps() const;

Q_SIGNALS:
    void windowChanged();
    // Also emitted together with figuresChanged, because the hover texts are made from the bars.
    void hoverChanged();
    void expandedChanged();
    // Sent by storesChanged() and setWindow(). A new minute or a changed user name sends nothing;
    // the next read simply picks it up.
    void figuresChanged();

private:
    // Everything that decides whether the figures are still current. The defaulted comparison
    // covers each member, so a new changeable input to compute belongs here too, or old figures
    // would be returned for it.
    struct Key {
        std::uint64_t revision = 0;
        StatsWindowRange window = StatsWindowRange::allTime;
        std::string userName;
        // Whole minutes since the clock's epoch.
        std::int64_t minute = 0;
        bool operator==(const Key&) const = default;
    };
    std::optional<int> dictationIndex() const;
    std::optional<int> meetingIndex() const;

    Sources sources_;
    platform::AbsoluteClock& clock_;
    platform::Calendar calendar_;
    StatsFormat format_;
    // Only has to differ from the value in the key; the number itself means nothing.
    std::uint64_t revision_ = 0;
    StatsWindowRange window_ = StatsWindowRange::allTime;
    int hoveredDay_ = -1;
    int hoveredMeetingDay_ = -1;
    int previewHoveredDay_ = -1;
    bool previewExpanded_ = false;
    bool showsDictationApps_ = false;
    bool showsMeetingApps_ = false;
    // Empty until the first computation has finished, so no read can match before then.
    mutable std::optional<Key> key_;
    // figures() returns a reference to this object and a later computation overwrites it in place,
    // so code that needs the old values must copy them.
    mutable StatsFigures figures_;
    // Holds pointers it does not own. It is a member so that its memory is reused, and must not be
    // read outside a computation.
    mutable LorvanCore::MeetingStats::Meetings meetings_;
    mutable int computations_ = 0;
};

}  // namespace LorvanApp
