/*
 * Works out the home page's values when they are read and tells QML when to read them again. Most
 * setters store a changed value and emit pageChanged, after which the greeting, tiles, how-to,
 * meetings and week are computed anew from the sources and the clock. The recent dictations take
 * another path: search() turns the history's records and the query into days_, flattens these into
 * rows for rows_, then emits listChanged. days_ holds positions in the records and not copies, so
 * it has to be rebuilt by search() whenever the records change.
 */
#include "LorvanApp/ViewModels/Home/HomePageModel.h"

#include "LorvanApp/ViewModels/Bridge/QtText.h"
#include "LorvanApp/ViewModels/Home/ShortcutHint.h"
#include "LorvanCore/Notes/NotePresentation.h"

namespace LorvanApp {

namespace {
QStringList toQStrings(const std::vector<std::string>& texts) {
    QStringList list;
    for (const auto& t : texts) list.append(toQString(t));
    return list;
}
}  // namespace

// The values fill the struct by position: numbers, weekday, meetings.
HomePageModel::Formats HomePageModel::Formats::system() {
    return {StatsFormat::system(), platform::DateFormat::withSkeleton("EEEE"), MeetingGlyph::Formats::system()};
}

// The week's bars are dated with the calendar given to the constructor, so that calendar and
// timeZoneID have to agree for a bar's tip to name its own weekday.
HomePageModel::Formats HomePageModel::Formats::forLocale(const std::string& locale, const std::string& timeZoneID) {
    return {StatsFormat::forLocale(locale, timeZoneID), platform::DateFormat::withSkeleton("EEEE", locale, timeZoneID),
            MeetingGlyph::Formats::forLocale(locale, timeZoneID)};
}

// The history and the clock are held by reference and must outlive the model. The functions in
// `sources` are called without a check, so each one must be set; an empty one would throw when
// called.
HomePageModel::HomePageModel(DictationHistoryModel& history, Sources sources, platform::AbsoluteClock& clock,
                             platform::Calendar calendar, Formats formats, QObject* parent)
    : QObject(parent),
      history_(history),
      sources_(std::move(sources)),
      clock_(clock),
      calendar_(std::move(calendar)),
      formats_(std::move(formats)),
      rows_(history) {
    // A new history is a new list: the days and their groups are made again, once for all its rows (the
    // first history at launch comes as one inserted row after another).
    connect(&history_, &DictationHistoryModel::recordsChanged, this, &HomePageModel::search);
    // Takes in the records that are already there, since recordsChanged only tells of later
    // changes.
    search();
}

QVariantMap HomePageModel::labels() {
    return {{"subtitle", QStringLiteral("Ready to capture your thoughts?")},
            {"recentMeetings", QStringLiteral("Recent meetings")},
            {"viewAll", QStringLiteral("View all")},
            {"noMeetings", QStringLiteral("Meetings you record appear here, with a summary and who said what.")},
            {"thisWeek", QStringLiteral("This week")},
            {"wordsDictated", QStringLiteral("Words dictated")},
            {"timeSaved", QStringLiteral("Time saved")},
            {"dictations", QStringLiteral("Dictations")},
            {"compared", QStringLiteral("Compared with the week before")},
            {"openStats", QStringLiteral("Open the statistics")},
            {"recentDictations", QStringLiteral("Recent dictations")},
            {"search", QStringLiteral("Search dictations")},
            {"howToTitle", QStringLiteral("Dictate into any text field")},
            {"hold", QStringLiteral("Hold")},
            {"anywhere", QStringLiteral("anywhere")}};
}

// Has to be kept in step with tiles(). Both record symbols are listed because that tile switches
// between them with the recording flag.
QStringList HomePageModel::tileSymbols() {
    return {"mic.fill", "record.circle", "record.circle.fill", "text.bubble"};
}

// Both texts are compared and stored before the one signal, so a view never reads a new key beside
// an old `missing`. The tiles and the how-to both depend on it.
void HomePageModel::setShortcut(const QString& shortcut, const QString& missing) {
    if (shortcut == shortcut_ && missing == missingShortcut_) return;
    shortcut_ = shortcut;
    missingShortcut_ = missing;
    Q_EMIT pageChanged();
}

void HomePageModel::setRecording(bool recording) {
    if (recording == recording_) return;
    recording_ = recording;
    Q_EMIT pageChanged();
}

void HomePageModel::setMeetingProblem(const QString& problem) {
    if (problem == meetingProblem_) return;
    meetingProblem_ = problem;
    Q_EMIT pageChanged();
}

// Nothing read from the stores is cached here, so the signal alone makes the view fetch the
// meetings and the week again.
void HomePageModel::storesChanged() {
    Q_EMIT pageChanged();
}

// The query goes first: while it is set, measured() ignores heights. The kept height is cleared
// last, which also drops one measured while the full list came back.
void HomePageModel::startAfresh() {
    setQuery({});
    setShowingHowTo(false);
    listHeight_ = 0;
    Q_EMIT listHeightChanged();
}

// The clock is read at the call, so a shown greeting passes from morning to afternoon only when
// pageChanged has the view read it again.
QString HomePageModel::greeting() const {
    return toQString(HomeRules::greeting(clock_.now(), sources_.userName(), calendar_));
}

// On the Dictate tile the detail and the key cap exclude each other: with a shortcut the cap is
// filled and the detail empty, without one the detail says what `missing` gave.
QVariantList HomePageModel::tiles() const {
    const auto count = sources_.transcripts().size();
    return {
        QVariantMap{{"id", "dictate"},
                    {"symbol", "mic.fill"},
                    {"title", "Dictate"},
                    {"prominent", true},
                    {"detail", shortcut_.isEmpty() ? missingShortcut_ : QString()},
                    {"keyCap", shortcut_.isEmpty() ? QString() : toQString(ShortcutHint::shortLabel(shortcut_.toStdString()))}},
        QVariantMap{{"id", "record"},
                    {"symbol", recording_ ? "record.circle.fill" : "record.circle"},
                    {"title", recording_ ? "Meeting in progress" : "Record meeting"},
                    {"prominent", false},
                    {"detail", recording_ ? "Show the live transcript" : "In this room"},
                    {"keyCap", QString()}},
        QVariantMap{{"id", "meetings"},
                    {"symbol", "text.bubble"},
                    {"title", "Meetings"},
                    {"prominent", false},
                    {"detail", toQString(HomeRules::savedMeetings(count))},
                    {"keyCap", QString()}},
    };
}

// The first two lines show the same key and differ in `repeated`, which is set for the hands-free
// double tap. Each line also carries "spoken", the same instruction from ShortcutHint as one text.
QVariantList HomePageModel::howTo() const {
    const auto key = shortcut_.toStdString();
    const auto line = [](const std::string& k, const char* text, bool repeated) {
        return QVariantMap{{"caps", toQStrings(ShortcutHint::caps(k, repeated))},
                           {"text", QString(text)},
                           {"spoken", QString::fromStdString(ShortcutHint::spoken(k, repeated, text))}};
    };
    return {line(key, "Hold and speak, release to insert", false), line(key, "Hands-free; tap again to insert", true),
            line("esc", "Cancel", false)};
}

// recentMeetings() returns positions, so they must be looked up in the very vector it was given.
QVariantList HomePageModel::meetings() const {
    const auto& transcripts = sources_.transcripts();
    QVariantList list;
    for (auto i : HomeRules::recentMeetings(transcripts)) {
        const auto& m = transcripts[i];
        list.append(QVariantMap{{"id", toQString(m.id)},
                                {"title", toQString(m.transcript.title)},
                                {"details", toQString(MeetingGlyph::details(m, true, formats_.meetings))}});
    }
    return list;
}

QVariantMap HomePageModel::week() const {
    const auto card = WeekCard::compute(sources_.stats(), calendar_, clock_.now());
    QVariantList bars;
    for (const auto& bar : card.bars)
        bars.append(QVariantMap{
            {"height", bar.height},
            {"today", bar.today},
            {"tip", toQString(formats_.weekday.string(bar.day) + ": " + std::to_string(bar.words) + " words")}});
    // Stays an invalid QVariant when the week before had no words, which the view can tell from a
    // change of 0 %. The percentage has no sign: 80 words after 100 gives "20 %" with `up` false
    // and the downward arrow.
    QVariant change;
    if (card.change)
        change = QVariantMap{{"up", card.change->up},
                             {"symbol", card.change->up ? "arrow.up.right" : "arrow.down.right"},
                             {"percent", toQString(std::to_string(card.change->percent) + " %")}};
    return {{"words", toQString(formats_.numbers.grouped(card.words))},
            {"change", change},
            {"bars", bars},
            {"saved", toQString(StatsFigures::duration(card.savedSeconds))},
            {"dictations", toQString(formats_.numbers.grouped(card.dictations))}};
}

// The least height must hold before search() takes rows away. With a list measured at 600, typing
// the first letter raises listMinimumHeight from 0 to 600 while all rows are still there, so the
// page does not shrink under the field. query_ is stored before the signals, as their listeners
// read it.
void HomePageModel::setQuery(const QString& query) {
    if (query == query_) return;
    query_ = query;
    Q_EMIT queryChanged();
    Q_EMIT listHeightChanged();
    search();
}

void HomePageModel::setShowingHowTo(bool showing) {
    if (showing == showingHowTo_) return;
    showingHowTo_ = showing;
    Q_EMIT showingHowToChanged();
}

// `now` is read once so that all labels count from the same moment, even around midnight. A day
// never comes without rows; one with a single row has both `first` and `last` set, so its card
// opens and closes on that row.
void HomePageModel::search() {
    const auto& records = history_.records();
    days_ = HomeRules::days(records, HomeRules::results(records, query_.toStdString()), calendar_);
    const auto now = clock_.now();
    std::vector<HomeDictationList::Row> rows;
    for (const auto& day : days_) {
        const auto label = toQString(LorvanCore::NotePresentation::dayLabel(day.start, now, calendar_));
        for (std::size_t i = 0; i < day.rows.size(); ++i)
            rows.push_back({day.rows[i], label, i == 0, i + 1 == day.rows.size()});
    }
    // days_ and rows_ must both be new before listChanged, since emptyText() is read again on that
    // signal and looks at days_.
    rows_.setRows(std::move(rows));
    Q_EMIT listChanged();
}

// Uses the positions search() left in days_, but makes the labels from the present time. After
// midnight they can therefore differ from those in rows_ until the next search.
QVariantList HomePageModel::groups() const {
    const auto now = clock_.now();
    QVariantList groups;
    for (const auto& day : days_) {
        QVariantList entries;
        for (auto row : day.rows) entries.append(history_.entry(static_cast<int>(row)));
        groups.append(
            QVariantMap{{"label", toQString(LorvanCore::NotePresentation::dayLabel(day.start, now, calendar_))},
                        {"entries", entries}});
    }
    return groups;
}

// An empty string means that there are rows to show; otherwise the text depends on whether a query
// hides them or there are none.
QString HomePageModel::emptyText() const {
    return days_.empty() ? toQString(HomeRules::emptyText(query_.toStdString())) : QString();
}

// The result keeps the order of the input. An entry that is not a number reads as 0 and so sets no
// least width.
QVariantList HomePageModel::sharedWidths(const QVariantList& idealWidths, double width) {
    std::vector<double> least;
    for (const auto& w : idealWidths) least.push_back(w.toDouble());
    QVariantList widths;
    for (auto w : HomeRules::sharedWidths(least, width)) widths.append(w);
    return widths;
}

// A searched list is shorter, and its height would overwrite the one being kept for the full list.
// An unchanged height emits nothing, so a layout that measures again after the signal comes to
// rest.
void HomePageModel::measured(double height) {
    if (!query_.isEmpty() || height == listHeight_) return;
    listHeight_ = height;
    Q_EMIT listHeightChanged();
}

// The actions are empty until setActions() is called; until then this and the three calls below do
// nothing.
void HomePageModel::recordMeeting() {
    if (actions_.recordMeeting) actions_.recordMeeting();
}

void HomePageModel::showMeetings() {
    if (actions_.showMeetings) actions_.showMeetings();
}

void HomePageModel::openMeeting(const QString& id) {
    if (actions_.openMeeting) actions_.openMeeting(id.toStdString());
}

void HomePageModel::showStats() {
    if (actions_.showStats) actions_.showStats();
}

}  // namespace LorvanApp
