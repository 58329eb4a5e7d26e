/*
 * Hands the figures to QML as strings and lists of maps, and signals when they should be read
 * again. Changing the window or a store only updates a member and emits; the work happens when a
 * getter next calls figures(), which compares a key and recomputes if it differs. The hover
 * getters combine the current index with those same figures. Members are read and written without
 * locks, so all calls belong on one thread.
 */
#include "LorvanApp/ViewModels/Stats/StatsPaneModel.h"

#include <QVariantMap>

#include "LorvanApp/ViewModels/Bridge/QtText.h"

namespace LorvanApp {

namespace {
// Readers look the values up by these key texts, so the compiler does not notice when a key is
// renamed on one side only.
QVariantList tileList(const std::vector<StatsFigures::Tile>& tiles) {
    QVariantList list;
    for (const auto& t : tiles)
        list.append(
            QVariantMap{{"label", toQString(t.label)}, {"value", toQString(t.value)}, {"prominent", t.prominent}});
    return list;
}

// Day and count are left out here; they reach the view as text through the hover and description
// methods, which take a bar's position in this list as their index.
QVariantList barList(const StatsFigures::Chart& chart) {
    QVariantList list;
    for (const auto& b : chart.bars)
        list.append(QVariantMap{{"height", b.height}, {"label", toQString(b.label)}, {"empty", b.empty}});
    return list;
}

QVariantList appList(const std::vector<StatsFigures::AppRow>& rows) {
    QVariantList list;
    for (const auto& r : rows)
        list.append(QVariantMap{{"name", toQString(r.name)},
                                {"detail", toQString(r.detail)},
                                {"fraction", r.fraction},
                                {"muted", r.muted}});
    return list;
}
}  // namespace

// Nothing is computed here and no source is called; key_ starts empty, so the first call of
// figures() does the work.
StatsPaneModel::StatsPaneModel(Sources sources, platform::AbsoluteClock& clock, platform::Calendar calendar,
                               StatsFormat format, QObject* parent)
    : QObject(parent),
      sources_(std::move(sources)),
      clock_(clock),
      calendar_(std::move(calendar)),
      format_(std::move(format)) {}

void StatsPaneModel::storesChanged() {
    // The revision has to change before the signals go out: a binding that reads during the emit
    // would otherwise match the old key and get the old figures.
    ++revision_;
    Q_EMIT figuresChanged();
    Q_EMIT hoverChanged();
}

const StatsFigures& StatsPaneModel::figures() const {
    // Read once, so that the key's minute and the computed figures belong to the same moment.
    const auto now = clock_.now();
    // A missing userName function counts as an empty name. Seconds are dropped: reads at 12:00:05
    // and 12:00:55 share a key, one at 12:01:00 does not.
    Key key{revision_, window_, sources_.userName ? sources_.userName() : std::string(),
            std::chrono::duration_cast<std::chrono::minutes>(now.time_since_epoch()).count()};
    if (key_ && *key_ == key) return figures_;
    const auto& stored = sources_.transcripts();
    meetings_.clear();
    meetings_.reserve(stored.size());
    // These are pointers into the source's own vector and hold only while it stays unchanged. They
    // are used by the next statement and rebuilt before each later use.
    for (const auto& s : stored) meetings_.push_back(&s.transcript);
    figures_ = StatsFigures::compute(sources_.stats(), meetings_, window_, key.userName, calendar_, now, format_);
    // Stored only after compute has returned, so if it throws, the next read tries again. The move
    // also has to come after compute, which still reads key.userName.
    key_ = std::move(key);
    ++computations_;
    return figures_;
}

QVariantMap StatsPaneModel::labels() {
    return {
        {"title", QStringLiteral("Statistics")},
        {"subtitle", QStringLiteral("Your words and your meetings, in numbers.")},
        {"footnote", QStringLiteral("Time saved is an estimate compared with typing at 40 words per minute.")},
        {"dictation", QStringLiteral("Dictation")},
        {"dictationEmpty", QStringLiteral("Dictate something to see your activity here.")},
        {"meetings", QStringLiteral("Meetings")},
        {"meetingsEmpty", QStringLiteral("Record a meeting to see how much of your time they take.")},
        {"meetingChart", QStringLiteral("Meetings per day")},
    };
}

QString StatsPaneModel::window() const {
    return toQString(StatsWindowRanges::rawValue(window_));
}

void StatsPaneModel::setWindow(const QString& raw) {
    const auto range = StatsWindowRanges::fromRawValue(raw.toStdString());
    // An unknown id leaves the window as it is, without a signal.
    if (!range || *range == window_) return;
    window_ = *range;
    Q_EMIT windowChanged();
    Q_EMIT figuresChanged();
    // The hovered indexes are kept across the switch, but the same index now means another day or
    // none, so the hover texts must be read again.
    Q_EMIT hoverChanged();
}

QVariantList StatsPaneModel::tabs() const {
    QVariantList list;
    for (auto r : StatsWindowRanges::allCases)
        list.append(QVariantMap{{"id", toQString(StatsWindowRanges::rawValue(r))},
                                {"title", toQString(StatsWindowRanges::tabTitle(r))}});
    return list;
}

// Any negative index means no preview. While the pointer is on a dictation day, this value is
// stored but has no visible effect, as dictationIndex prefers the pointer.
void StatsPaneModel::setPreviewHoveredDay(int index) {
    if (index == previewHoveredDay_) return;
    previewHoveredDay_ = index;
    Q_EMIT hoverChanged();
}

void StatsPaneModel::setPreviewExpanded(bool on) {
    if (on == previewExpanded_) return;
    // One flag opens both app lists, so the signal shared by the two list properties is enough.
    previewExpanded_ = on;
    Q_EMIT expandedChanged();
}

void StatsPaneModel::setShowsDictationApps(bool open) {
    // Compares with the user's own flag, not with the getter, which is also true during a preview.
    // A choice made then is recorded and shows once the preview ends.
    if (open == showsDictationApps_) return;
    showsDictationApps_ = open;
    Q_EMIT expandedChanged();
}

void StatsPaneModel::setShowsMeetingApps(bool open) {
    if (open == showsMeetingApps_) return;
    showsMeetingApps_ = open;
    Q_EMIT expandedChanged();
}

// Leaving a column clears the index only if it is still that column's, so moving straight to the
// next column keeps the new one.
void StatsPaneModel::enterDay(int index) {
    hoveredDay_ = index;
    Q_EMIT hoverChanged();
}
void StatsPaneModel::leaveDay(int index) {
    // If enterDay(4) arrives before leaveDay(3), the index is already 4 and the late leave does
    // nothing.
    if (hoveredDay_ != index) return;
    hoveredDay_ = -1;
    Q_EMIT hoverChanged();
}
void StatsPaneModel::enterMeetingDay(int index) {
    hoveredMeetingDay_ = index;
    Q_EMIT hoverChanged();
}
void StatsPaneModel::leaveMeetingDay(int index) {
    if (hoveredMeetingDay_ != index) return;
    hoveredMeetingDay_ = -1;
    Q_EMIT hoverChanged();
}

// The real pointer wins over the preview: hovered 2 with preview 5 gives 2, hovered -1 with
// preview 5 gives 5.
std::optional<int> StatsPaneModel::dictationIndex() const {
    if (hoveredDay_ >= 0) return hoveredDay_;
    if (previewHoveredDay_ >= 0) return previewHoveredDay_;
    return std::nullopt;
}

// Meetings have no preview index, so only the pointer counts here.
std::optional<int> StatsPaneModel::meetingIndex() const {
    if (hoveredMeetingDay_ >= 0) return hoveredMeetingDay_;
    return std::nullopt;
}

QString StatsPaneModel::dictationBarDescription(int index) const {
    const auto& f = figures();
    // Checked against the figures just fetched, since a recomputation can change the number of
    // bars. Without the check the at() behind the next call would throw.
    if (index < 0 || index >= static_cast<int>(f.dictationChart.bars.size())) return {};
    return toQString(f.dictationBarDescription(index, format_));
}

QString StatsPaneModel::meetingBarDescription(int index) const {
    const auto& f = figures();
    if (index < 0 || index >= static_cast<int>(f.meetingChart.bars.size())) return {};
    return toQString(f.meetingBarDescription(index, format_));
}

QVariantList StatsPaneModel::dictationTiles() const {
    return tileList(figures().dictationTiles);
}
QString StatsPaneModel::activityTitle() const {
    return toQString(figures().dictationChart.title);
}
QVariantList StatsPaneModel::dictationBars() const {
    return barList(figures().dictationChart);
}
QString StatsPaneModel::dictationPeak() const {
    return toQString(figures().dictationChart.peakText);
}
// Date and value are two separate properties that make the same lookup; both are empty when no bar
// is hovered.
QString StatsPaneModel::dictationHoverDate() const {
    const auto hover = figures().dictationHover(dictationIndex(), format_);
    return hover ? toQString(hover->first) : QString();
}
QString StatsPaneModel::dictationHoverValue() const {
    const auto hover = figures().dictationHover(dictationIndex(), format_);
    return hover ? toQString(hover->second) : QString();
}
QString StatsPaneModel::dictationAppsToggle() const {
    return toQString(figures().dictationAppsToggle);
}
QVariantList StatsPaneModel::dictationApps() const {
    return appList(figures().dictationApps);
}

QVariantList StatsPaneModel::meetingTiles() const {
    return tileList(figures().meetingTiles);
}
QVariantList StatsPaneModel::meetingBars() const {
    return barList(figures().meetingChart);
}
QString StatsPaneModel::meetingPeak() const {
    return toQString(figures().meetingChart.peakText);
}
QString StatsPaneModel::meetingHoverDate() const {
    const auto hover = figures().meetingHover(meetingIndex(), format_);
    return hover ? toQString(hover->first) : QString();
}
QString StatsPaneModel::meetingHoverValue() const {
    const auto hover = figures().meetingHover(meetingIndex(), format_);
    return hover ? toQString(hover->second) : QString();
}
QString StatsPaneModel::meetingAppsToggle() const {
    // QML gets an empty text where no meeting application has a name.
    return toQString(figures().meetingAppsToggle.value_or(""));
}
QVariantList StatsPaneModel::meetingApps() const {
    return appList(figures().meetingApps);
}

}  // namespace LorvanApp
