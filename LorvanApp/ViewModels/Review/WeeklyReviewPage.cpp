/*
 * Turns the model's week and the transcript store into the texts, lists and state a page binds to,
 * and passes the page's actions on. Any change in the store or the model runs `refresh`, which
 * rebuilds the week's meetings and the titles and then announces `changed`; the getters compute
 * their values from these on each read. Actions that switch the week or write go to the model and
 * come back by that same path, while clipboard, export and navigation leave through the hooks.
 */
#include "WeeklyReviewPage.h"

#include <QLocale>

#include "LorvanApp/ViewModels/Ask/AskViews.h"
#include "LorvanApp/ViewModels/Bridge/MainThreadLater.h"
#include "LorvanApp/ViewModels/Bridge/QtText.h"

namespace LorvanApp {

using LorvanCore::MeetingExport;
using LorvanCore::WeeklyReview;

// Rules.

WeeklyReviewRules::State WeeklyReviewRules::state(bool hasMeetings, bool writingShownWeek, bool hasReview,
                                                  bool outdated, bool canWrite) {
    // The order decides. With meetings, a stored review that is outdated and no text model, the
    // result is `outdated` and not `noModel`: a review stays readable without a model. A week
    // without meetings gives `noMeetings` even if a review is stored for it.
    if (!hasMeetings) return State::noMeetings;
    if (writingShownWeek) return State::writing;
    if (hasReview) return outdated ? State::outdated : State::review;
    return canWrite ? State::ready : State::noModel;
}

std::string WeeklyReviewRules::stateName(State state) {
    switch (state) {
    case State::noMeetings: return "noMeetings";
    case State::writing: return "writing";
    case State::outdated: return "outdated";
    case State::review: return "review";
    case State::ready: return "ready";
    case State::noModel: return "noModel";
    }
    return {};
}

std::string WeeklyReviewRules::meetings(std::size_t count) {
    return count == 1 ? "1 meeting" : std::to_string(count) + " meetings";
}

// The count comes from the review and not from the week as it is now, so a review of three
// meetings still says "3 meetings" after a fourth was added.
MeetingExport::Document WeeklyReviewRules::document(const Saved& review, const Week& week, const std::string& locale,
                                                    const platform::Calendar& calendar) {
    return {"Week in review", {WeeklyReview::span(week, locale, calendar), meetings(review.meetingIDs.size())},
            review.markdown, {}};
}

// The page.

WeeklyReviewPage::Formats WeeklyReviewPage::Formats::system() {
    return {QLocale().name().toStdString(), platform::DateFormat::withSkeleton("EEEE"),
            platform::DateFormat(platform::DateFormat::Style::medium, platform::DateFormat::Style::shortStyle)};
}

WeeklyReviewPage::Formats WeeklyReviewPage::Formats::forLocale(const std::string& locale,
                                                               const std::string& timeZoneID) {
    return {locale, platform::DateFormat::withSkeleton("EEEE", locale, timeZoneID),
            platform::DateFormat(platform::DateFormat::Style::medium, platform::DateFormat::Style::shortStyle, locale,
                                 timeZoneID)};
}

WeeklyReviewPage::WeeklyReviewPage(WeeklyReviewModel& model, LorvanCore::TranscriptStore& store, Formats formats,
                                   Hooks hooks, QObject* parent)
    : QObject(parent), model_(model), store_(store), formats_(std::move(formats)), hooks_(std::move(hooks)) {
    // Both sources are connected before the first `refresh`, which fills `entries_` and `titles_`
    // so that the getters have data as soon as the page exists.
    storeConnection_ = store_.changed().connect([this] { refresh(); });
    connect(&model_, &WeeklyReviewModel::changed, this, &WeeklyReviewPage::refresh);
    refresh();
}

// `copy` hands this shared flag to its delayed reset, which may still be pending; the flag
// outlives the page through its other holders and tells them the page is gone.
WeeklyReviewPage::~WeeklyReviewPage() {
    *alive_ = false;
}

void WeeklyReviewPage::refresh() {
    std::vector<WeeklyReviewModel::Entry> all;
    titles_.clear();
    for (const auto& stored : store_.transcripts()) {
        // Titles are kept for every transcript, not just the week's, because `openLink` and
        // `openMeeting` accept any meeting in the store.
        titles_.emplace(stored.id, stored.title());
        if (model_.week().contains(stored.transcript.startedAt)) all.push_back({stored.id, stored.transcript});
    }
    entries_ = WeeklyReview::meetings(all, model_.week());
    Q_EMIT changed();
}

// Without a stored review nothing can be outdated. Otherwise the fingerprint of the week's present
// meetings is compared with the one saved at writing time, so added, removed or edited meetings
// can show up here without any flag being kept.
bool WeeklyReviewPage::outdated() const {
    const auto& saved = model_.saved();
    return saved && saved->fingerprint != WeeklyReview::fingerprint(entries_);
}

WeeklyReviewRules::State WeeklyReviewPage::pageState() const {
    return WeeklyReviewRules::state(!entries_.empty(), model_.isWritingShownWeek(), hasReview(), outdated(),
                                    model_.canWrite());
}

QString WeeklyReviewPage::weekLabel() const {
    return toQString(WeeklyReview::label(model_.week(), model_.now(), formats_.locale, model_.calendar()));
}

QString WeeklyReviewPage::weekDetails() const {
    return toQString(WeeklyReview::span(model_.week(), formats_.locale, model_.calendar()) + " \u00b7 " +
                     WeeklyReviewRules::meetings(entries_.size()));
}

bool WeeklyReviewPage::isCurrentWeek() const {
    // Compares with "at or after", so a week later than today's counts as current too and
    // `nextWeek` stops there as well. With today's week starting on the 10th, a shown week of the
    // 3rd gives false, those of the 10th and the 17th give true.
    return model_.week().start >= WeeklyReview::week(model_.now(), model_.calendar()).start;
}

QString WeeklyReviewPage::progressLine() const {
    return toQString("Reading " + WeeklyReviewRules::meetings(entries_.size()) + "\u2026");
}

// Counts the meetings the review was written from, which may differ from the number in
// `weekDetails` once the week has changed.
QString WeeklyReviewPage::writtenLine() const {
    const auto& saved = model_.saved();
    if (!saved) return {};
    return toQString("Written " + formats_.written.string(saved->written) + " from " +
                     WeeklyReviewRules::meetings(saved->meetingIDs.size()) + ".");
}

QString WeeklyReviewPage::markdown() const {
    const auto& saved = model_.saved();
    return saved ? toQString(saved->markdown) : QString();
}

QVariantMap WeeklyReviewPage::noteTitles() const {
    QVariantMap map;
    for (const auto& [id, title] : titles_) map.insert(toQString(id), toQString(title));
    return map;
}

QVariantList WeeklyReviewPage::meetings() const {
    QVariantList list;
    for (const auto& entry : entries_)
        list << QVariantMap{{"id", toQString(entry.id)},
                            {"label", toQString(entry.transcript.title + "  \u00b7  " +
                                                formats_.weekday.string(entry.transcript.startedAt))}};
    return list;
}

// The ids are the raw values that `exportReview` turns back into a format, so the two must stay in
// step.
QVariantList WeeklyReviewPage::exportFormats() {
    QVariantList list;
    for (auto format : MeetingExport::allFormats)
        list << QVariantMap{{"id", toQString(std::string(MeetingExport::rawValue(format)))},
                            {"title", toQString(std::string(MeetingExport::title(format)) + "\u2026")}};
    return list;
}

void WeeklyReviewPage::previousWeek() {
    model_.show(WeeklyReview::week(model_.week(), -1, model_.calendar()));
}

void WeeklyReviewPage::nextWeek() {
    if (isCurrentWeek()) return;
    model_.show(WeeklyReview::week(model_.week(), 1, model_.calendar()));
}

// Goes through `show` even when this week is already displayed, which loads its stored review
// afresh and clears the message.
void WeeklyReviewPage::thisWeek() {
    model_.show(WeeklyReview::week(model_.now(), model_.calendar()));
}

void WeeklyReviewPage::write() {
    // Stops here while a review is being written or no text model is chosen, so the model's own
    // "choose a model" message is not raised from this button.
    if (!canWrite()) return;
    model_.write(entries_);
}

void WeeklyReviewPage::copy() {
    const auto& saved = model_.saved();
    if (!saved) return;
    if (hooks_.putOnClipboard) hooks_.putOnClipboard(toQString(saved->markdown));
    if (!copied_) {
        copied_ = true;
        Q_EMIT copiedChanged();
    }
    if (!hooks_.timers) return;
    // Every copy schedules its own reset and none is cancelled: the first due one ends "copied".
    afterOnMain(*hooks_.timers, copiedFor, hooks_.postToMain, alive_, [this] {
        if (!copied_) return;
        copied_ = false;
        Q_EMIT copiedChanged();
    });
}

void WeeklyReviewPage::exportReview(const QString& format) {
    const auto& saved = model_.saved();
    const auto chosen = MeetingExport::fromRawValue(format.toStdString());
    // An unknown format name yields no value and is ignored, as is a call without a stored review.
    if (!saved || !chosen || !hooks_.exportDocument) return;
    hooks_.exportDocument("Week in review " + WeeklyReview::key(model_.week(), model_.calendar()), *chosen,
                          WeeklyReviewRules::document(*saved, model_.week(), formats_.locale, model_.calendar()));
}

QString WeeklyReviewPage::openLink(const QString& url) {
    // The titles go along so that the routing can tell the id of a known meeting from any other.
    const auto routed = AskRules::route(url.toStdString(), titles_);
    switch (routed.route) {
    case AskRules::Route::openMeeting:
        hooks_.open(routed.id);
        return QStringLiteral("open");
    case AskRules::Route::browser:
        if (hooks_.openWeb) hooks_.openWeb(url.toStdString());
        return QStringLiteral("browser");
    // Moving to a moment in a recording has no counterpart on this page, so such a link ends as
    // "dropped".
    case AskRules::Route::seek:
    case AskRules::Route::dropped: break;
    }
    return QStringLiteral("dropped");
}

void WeeklyReviewPage::openMeeting(const QString& id) {
    // An id whose transcript has been deleted since is ignored; `titles_` follows the store
    // through `refresh`.
    if (titles_.count(id.toStdString())) hooks_.open(id.toStdString());
}

void WeeklyReviewPage::back() {
    hooks_.back();
}

}  // namespace LorvanApp
