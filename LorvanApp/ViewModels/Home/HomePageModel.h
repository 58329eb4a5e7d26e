#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <string>
#include <vector>

#include "LorvanApp/ViewModels/Dictation/DictationHistoryModel.h"
#include "LorvanApp/ViewModels/Home/HomeDictationList.h"
#include "LorvanApp/ViewModels/Home/HomeRules.h"
#include "LorvanApp/ViewModels/Meetings/MeetingGlyph.h"
#include "LorvanApp/ViewModels/Stats/StatsFigures.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DateFormat.h"

namespace LorvanApp {

// The home page: the greeting, the three tiles and the how-to, the latest meetings, the week's
// dictation and the recent dictations by day with their search. Its view state (the query, the
// how-to, the list's kept height) starts afresh each time the page is shown anew.
class HomePageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application's root")
    Q_PROPERTY(QVariantMap labels READ labels CONSTANT)
    Q_PROPERTY(LorvanApp::DictationHistoryModel* history READ history CONSTANT)
    Q_PROPERTY(double cardsIdealWidth READ cardsIdealWidth CONSTANT)
    Q_PROPERTY(QString greeting READ greeting NOTIFY pageChanged)
    // Each {id, symbol, title, prominent, detail, keyCap}; the Dictate tile's detail is "Hold" and
    // "anywhere" around its key cap.
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY pageChanged)
    // Why the last meeting could not start (or ended in error), under the tiles; else empty.
    Q_PROPERTY(QString meetingProblem READ meetingProblem NOTIFY pageChanged)
    // The how-to's lines, each {caps, text}.
    Q_PROPERTY(QVariantList howTo READ howTo NOTIFY pageChanged)
    // Each {id, title, details}: the latest four.
    Q_PROPERTY(QVariantList meetings READ meetings NOTIFY pageChanged)
    // {words, change: {symbol, percent, up} or null, bars: [{height, today, tip}], saved, dictations}.
    Q_PROPERTY(QVariantMap week READ week NOTIFY pageChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool showingHowTo READ showingHowTo WRITE setShowingHowTo NOTIFY showingHowToChanged)
    // The results a row each, newest first, with their days.
    Q_PROPERTY(LorvanApp::HomeDictationList* rows READ rows CONSTANT)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY listChanged)
    // The list's least height: its height before the search while one is typed, else 0.
    Q_PROPERTY(double listMinimumHeight READ listMinimumHeight NOTIFY listHeightChanged)

public:
    struct Sources {
        std::function<const LorvanCore::DictationStats&()> stats;
        std::function<const std::vector<LorvanCore::StoredTranscript>&()> transcripts;
        std::function<std::string()> userName;
    };
    struct Formats {
        StatsFormat numbers;
        platform::DateFormat weekday;  // the full weekday name
        MeetingGlyph::Formats meetings;
        static Formats system();
        static Formats forLocale(const std::string& locale, const std::string& timeZoneID);
    };
    struct Actions {
        std::function<void()> recordMeeting;
        std::function<void()> showMeetings;
        std::function<void(const std::string&)> openMeeting;
        std::function<void()> showStats;
    };

    HomePageModel(DictationHistoryModel& history, Sources sources, platform::AbsoluteClock& clock,
                  platform::Calendar calendar, Formats formats, QObject* parent = nullptr);

    void setActions(Actions actions) { actions_ = std::move(actions); }
    // The main window's push-to-talk key and meeting flag.
    // The push-to-talk key's name; where there is none, `missing` says where to bind one.
    void setShortcut(const QString& shortcut, const QString& missing = {});
    void setRecording(bool recording);
    bool recording() const { return recording_; }
    void setMeetingProblem(const QString& problem);
    QString meetingProblem() const { return meetingProblem_; }
    // A store changed: the meetings and the week are read again.
    void storesChanged();
    // The page is shown anew: the query, the how-to and the kept height start again.
    void startAfresh();

    static QVariantMap labels();
    // Every symbol the tiles may show.
    static QStringList tileSymbols();
    DictationHistoryModel* history() const { return &history_; }
    static double cardsIdealWidth() { return HomeRules::cardsIdealWidth; }
    QString greeting() const;
    QVariantList tiles() const;
    QVariantList howTo() const;
    QVariantList meetings() const;
    QVariantMap week() const;
    QString query() const { return query_; }
    void setQuery(const QString& query);
    bool showingHowTo() const { return showingHowTo_; }
    void setShowingHowTo(bool showing);
    HomeDictationList* rows() { return &rows_; }
    // Each {label, entries}: the entries are the history's rows of that day, newest first.
    QVariantList groups() const;
    QString emptyText() const;
    double listMinimumHeight() const { return query_.isEmpty() ? 0 : listHeight_; }
    double listHeight() const { return listHeight_; }

    // The arrangement at a page width: the content width, and whether a piece of that ideal width
    // stands wide.
    Q_INVOKABLE static double contentWidth(double pageWidth) { return HomeRules::contentWidth(pageWidth); }
    Q_INVOKABLE static bool wide(double idealWidth, double pageWidth) { return HomeRules::wide(idealWidth, pageWidth); }
    Q_INVOKABLE static double headerIdealWidth(double titleWidth) { return HomeRules::headerIdealWidth(titleWidth); }
    // The widths of the tiles side by side in `width`, from their ideal widths.
    Q_INVOKABLE static QVariantList sharedWidths(const QVariantList& idealWidths, double width);
    // The list measured its height; kept only while nothing is searched.
    Q_INVOKABLE void measured(double height);

    Q_INVOKABLE void toggleHowTo() { setShowingHowTo(!showingHowTo_); }
    Q_INVOKABLE void recordMeeting();
    Q_INVOKABLE void showMeetings();
    Q_INVOKABLE void openMeeting(const QString& id);
    Q_INVOKABLE void showStats();

Q_SIGNALS:
    void pageChanged();
    void queryChanged();
    void showingHowToChanged();
    void listChanged();
    void listHeightChanged();

private:
    void search();

    DictationHistoryModel& history_;
    Sources sources_;
    platform::AbsoluteClock& clock_;
    platform::Calendar calendar_;
    Formats formats_;
    Actions actions_;
    QString shortcut_;
    QString missingShortcut_;
    bool recording_ = false;
    QString meetingProblem_;
    QString query_;
    bool showingHowTo_ = false;
    double listHeight_ = 0;
    std::vector<HomeRules::Day> days_;
    HomeDictationList rows_;
};

}  // namespace LorvanApp
