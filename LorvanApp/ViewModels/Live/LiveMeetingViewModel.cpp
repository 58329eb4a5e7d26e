/*
 * Holds the latest meeting snapshot and settings, and serves the live page from them. A new
 * snapshot is first compared with the stored one, then stored, then turned into paragraph rows,
 * and only after that are signals emitted, so a listener reads consistent values. Most getters
 * keep no result of their own but derive it from the stored snapshot through LiveMeetingRules. The
 * copied mark is the one part driven by timers, whose callbacks are posted back before they touch
 * this object.
 */
#include "LorvanApp/ViewModels/Live/LiveMeetingViewModel.h"

#include <QVariantMap>

#include "LorvanApp/ViewModels/Bridge/QtText.h"
#include "LorvanCore/Transcript/SpeakerPalette.h"

namespace LorvanApp {

namespace {

// These names leave through heroGlyph and activityGlyph, so a changed string must be changed
// wherever it is read too.
QString glyphName(LiveMeetingRules::Glyph glyph) {
    switch (glyph) {
        case LiveMeetingRules::Glyph::levelBars:
            return QStringLiteral("levelBars");
        case LiveMeetingRules::Glyph::typingDots:
            return QStringLiteral("typingDots");
        case LiveMeetingRules::Glyph::waveform:
            return QStringLiteral("waveform");
        case LiveMeetingRules::Glyph::breathingDot:
            break;
    }
    return QStringLiteral("breathingDot");
}

}  // namespace

LiveMeetingViewModel::LiveMeetingViewModel(Services services, QObject* parent)
    : QObject(parent), s_(std::move(services)), paragraphs_(this) {}

LiveMeetingViewModel::~LiveMeetingViewModel() {
    *alive_ = false;
    // Cancelling covers timers still waiting. A reset that has already been posted can no longer
    // be cancelled; it finds the cleared flag through its own copy of `alive_` and does nothing.
    for (const auto& [number, handle] : resets_) handle.cancel();
}

// All comparisons with `meeting_` must come before it is overwritten below; moved after that, they
// would find no difference and the page would stay stale.
void LiveMeetingViewModel::setMeeting(const LiveMeetingSnapshot& meeting) {
    // The turns are compared and copied once, from the first that differs.
    const std::size_t sameTurns = LiveParagraphList::sameTurns(meeting_, meeting);
    // Both lengths are needed. With 5 stored turns and 6 new ones whose first 5 match, sameTurns
    // equals the old length but not the new one. A removed last turn is the opposite case.
    const bool turnsMoved = sameTurns != meeting_.liveTurns.size() || sameTurns != meeting.liveTurns.size();
    // Seen through the base type, the comparison leaves out the turns, which were already compared
    // above.
    const LiveMeetingFields& fields = meeting;
    const LiveMeetingFields& before = meeting_;
    if (!turnsMoved && fields == before) return;
    const bool overviewMoved = meeting.liveState != meeting_.liveState || meeting.state != meeting_.state;
    // The clock and the levels move ten times a second; the cards only with what they are made of.
    const bool itemsMoved = turnsMoved || meeting.livePreviews != meeting_.livePreviews ||
                            meeting.state != meeting_.state || meeting.mode != meeting_.mode ||
                            meeting.polishesLive != meeting_.polishesLive;
    // Names and headers are on every row.
    const bool rowsMoved = meeting.state != meeting_.state || meeting.mode != meeting_.mode ||
                           meeting.displayNames != meeting_.displayNames;
    // The 0 is only a placeholder: rebuildParagraphs ignores the index when itemsMoved is false.
    const std::size_t firstChanged =
        itemsMoved ? LiveParagraphList::firstDifference(meeting_, meeting, sameTurns) : 0;
    // Assigning through the base copies the fields alone and leaves the stored turns for the step
    // below.
    static_cast<LiveMeetingFields&>(meeting_) = fields;
    auto& turns = meeting_.liveTurns;
    // Only the tail is replaced. If just the last of 1,500 turns differs, one is erased and one
    // copied.
    turns.erase(turns.begin() + static_cast<std::ptrdiff_t>(sameTurns), turns.end());
    turns.insert(turns.end(), meeting.liveTurns.begin() + static_cast<std::ptrdiff_t>(sameTurns),
                 meeting.liveTurns.end());
    // A change of names alone refills the rows but leaves the paragraph list as it is.
    if (itemsMoved || rowsMoved) rebuildParagraphs(itemsMoved, firstChanged, rowsMoved);
    Q_EMIT meetingChanged();
    if (overviewMoved) Q_EMIT overviewChanged();
    if (turnsMoved) Q_EMIT turnsChanged();
}

// An equal vocabulary is skipped, which saves compiling it and deriving every paragraph again.
void LiveMeetingViewModel::setSettings(bool summaryBackendNone, const LorvanCore::Vocabulary& vocabulary) {
    const bool overviewMoved = summaryBackendNone != summaryBackendNone_;
    summaryBackendNone_ = summaryBackendNone;
    if (!(vocabulary == vocabulary_)) {
        vocabulary_ = vocabulary;
        compiledVocabulary_ = vocabulary_.compiled();
        // New vocabulary can alter any text, so the update starts at 0. Names and headers do not
        // depend on it, so rows before the first changed paragraph need no refill.
        rebuildParagraphs(true, 0, false);
    }
    if (overviewMoved) Q_EMIT overviewChanged();
}

void LiveMeetingViewModel::rebuildParagraphs(bool itemsMoved, std::size_t firstChanged, bool allRows) {
    // Without moved items the list's size stands for "no paragraph changed".
    const std::size_t changed =
        itemsMoved ? paragraphList_.update(meeting_, compiledVocabulary_, firstChanged) : paragraphList_.paragraphs().size();
    const auto& list = paragraphList_.paragraphs();
    // The row before the first changed paragraph closes its run by that paragraph.
    const std::size_t from = allRows ? 0 : (changed > 0 ? changed - 1 : 0);
    std::vector<LiveParagraphModel::Row> rows;
    // The min keeps the unsigned subtraction from wrapping when `from` lies beyond the end of the
    // list. With 10 paragraphs and the first change at 7, `from` is 6 and four rows are built.
    rows.reserve(list.size() - std::min(from, list.size()));
    for (std::size_t i = from; i < list.size(); ++i) {
        LiveParagraphModel::Row row;
        // The test for the last row must come first, since it keeps list[i + 1] within bounds.
        row.closesRun = i + 1 == list.size() || list[i + 1].opensRun;
        row.header = LiveMeetingRules::hasSpeakerHeader(meeting_.state, list[i], meeting_.mode);
        row.avatar = row.header && LiveMeetingRules::hasAvatar(list[i]);
        if (row.header) row.speakerName = meeting_.displayName(list[i].speakerID);
        row.paragraph = list[i];
        rows.push_back(std::move(row));
    }
    // The rows begin at `from`, not at 0, so the model needs that index to place them.
    paragraphs_.update(std::move(rows), from);
}

// An unknown name is ignored and leaves the current tab; choosing the current tab again emits
// nothing.
void LiveMeetingViewModel::setTab(const QString& tab) {
    if (tab != QLatin1String("transcript") && tab != QLatin1String("notes")) return;
    if (tab == tab_) return;
    tab_ = tab;
    Q_EMIT tabChanged();
}

QVariantMap LiveMeetingViewModel::labels() {
    return {{QStringLiteral("transcript"), QStringLiteral("Live transcript")},
            {QStringLiteral("notes"), QStringLiteral("Overview")},
            {QStringLiteral("copy"), QStringLiteral("Copy the transcript so far")},
            {QStringLiteral("stop"), QStringLiteral("Stop and transcribe")},
            {QStringLiteral("stopHelp"), platformText("Stop recording (\u2318.)")},
            {QStringLiteral("noMeeting"), QStringLiteral("No meeting is being recorded.")},
            {QStringLiteral("stuck"), QStringLiteral("Every voice so far is landing on one speaker. The recording is "
                                                     "fine \u2014 the separation is not telling people apart.")},
            {QStringLiteral("overlap"), QStringLiteral("people talking at the same time")},
            {QStringLiteral("jump"), QStringLiteral("Jump to latest")}};
}

// Going through setTab means tabChanged is emitted only when another tab was showing.
void LiveMeetingViewModel::showAnew() { setTab(QStringLiteral("transcript")); }

QString LiveMeetingViewModel::heroGlyph() const { return glyphName(look().heroGlyph); }
QString LiveMeetingViewModel::heroTitle() const { return toQString(look().heroTitle); }
QString LiveMeetingViewModel::heroSubtitle() const { return toQString(look().heroSubtitle); }
QString LiveMeetingViewModel::activityGlyph() const { return glyphName(look().lineGlyph); }
QString LiveMeetingViewModel::activityText() const { return toQString(look().lineText); }
QString LiveMeetingViewModel::progressText() const {
    return meeting_.progress ? toQString(meeting_.progress->text) : QString();
}

// A single step needs no counter, so it appears from two steps on, as in "2 of 5".
QString LiveMeetingViewModel::progressCounter() const {
    if (!meeting_.progress || meeting_.progress->total < 2) return {};
    return QString::number(meeting_.progress->number) + QStringLiteral(" of ") + QString::number(meeting_.progress->total);
}

// The answer depends on the backend setting, the items and the meeting state; setMeeting and
// setSettings emit overviewChanged when one of these moves.
QString LiveMeetingViewModel::overviewExplanation() const {
    return toQString(
        LiveMeetingRules::overviewExplanation(summaryBackendNone_, meeting_.liveState.empty(), meeting_.state));
}

// Converts the groups into nested maps and lists. A row without an owner carries an empty string,
// so the reader tests for emptiness, not for a missing key.
QVariantList LiveMeetingViewModel::overviewGroups() const {
    QVariantList groups;
    for (const auto& g : LiveMeetingRules::overviewGroups(meeting_.liveState)) {
        QVariantList rows;
        for (const auto& r : g.rows)
            rows.append(QVariantMap{{QStringLiteral("id"), toQString(r.id)},
                                    {QStringLiteral("owner"), r.owner ? toQString(*r.owner) : QString()},
                                    {QStringLiteral("text"), toQString(r.text)}});
        const std::string kind(LorvanCore::MeetingStateItem::rawValue(g.kind));
        groups.append(QVariantMap{{QStringLiteral("kind"), toQString(kind)},
                                  {QStringLiteral("label"), toQString(g.label)},
                                  {QStringLiteral("rows"), rows}});
    }
    return groups;
}

void LiveMeetingViewModel::copyTranscript() {
    // Without turns the clipboard keeps its content and no copied mark appears.
    if (meeting_.liveTurns.empty()) return;
    if (s_.putOnClipboard) s_.putOnClipboard(toQString(LiveMeetingRules::copyText(meeting_)));
    if (!copied_) {
        copied_ = true;
        Q_EMIT copiedChanged();
    }
    // Every copy has its own reset and none is cancelled: the mark goes 1.6 s after the first copy.
    const auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(LiveMeetingRules::copiedSeconds));
    // The number lets each reset find and erase its own handle when several copies are pending.
    const quint64 number = ++nextReset_;
    // The timer callback uses its own copy of `post` and reads no member, so it can run while this
    // object is going away. `alive` is tested inside the posted call, just before the object is
    // used.
    resets_[number] = s_.timers.schedule(delay, [this, alive = alive_, post = s_.postToMain, number] {
        post([this, alive, number] {
            if (*alive) resetFired(number);
        });
    });
}

// After copies at 0 and 1 second, the first reset clears the mark at 1.6; the second, at 2.6,
// finds it cleared and emits nothing.
void LiveMeetingViewModel::resetFired(quint64 number) {
    resets_.erase(number);
    if (!copied_) return;
    copied_ = false;
    Q_EMIT copiedChanged();
}

// Outside a recording, or with no handler set, the request is dropped.
void LiveMeetingViewModel::stop() {
    if (recording() && stop_) stop_();
}

double LiveMeetingViewModel::ringScale(int ring, double level, bool quiet) {
    return LiveMeetingRules::ringScale(ring, level, quiet);
}

bool LiveMeetingViewModel::following(double viewportHeight, double bottomEdge) {
    return LiveMeetingRules::following(viewportHeight, bottomEdge);
}

// The slot follows from the name passed in, not from a speaker id.
int LiveMeetingViewModel::speakerSlot(const QString& name) {
    return LorvanCore::SpeakerPalette::slot(name.toStdString());
}

}  // namespace LorvanApp
