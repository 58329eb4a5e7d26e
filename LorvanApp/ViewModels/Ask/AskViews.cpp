/*
 * Decides when a question may be sent, where links in an answer lead and which source chips go
 * under it, and exposes this to QML. The static rules take plain values and hold no state; the two
 * QObject models feed them the draft, the assistant's turns and the meeting titles. A question
 * goes from the bar model to the assistant, whose change signals come back through both models as
 * property notifications. Links and chips are matched against the titles last set on the thread
 * model.
 */
#include "LorvanApp/ViewModels/Ask/AskViews.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "LorvanApp/ViewModels/Ask/MarkdownView.h"
#include "LorvanApp/ViewModels/Bridge/MainThreadLater.h"
#include "LorvanCore/Notes/MeetingNoteLinks.h"
#include "LorvanCore/Prompts/MeetingQuestionPrompt.h"
#include "platform/foundation/Text.h"

namespace LorvanApp {

using LorvanCore::MeetingNoteLinks;

namespace {

MeetingNoteLinks::KnownIDs known(const std::map<std::string, std::string>& titles) {
    MeetingNoteLinks::KnownIDs ids;
    for (const auto& [id, title] : titles) ids.insert(id);
    return ids;
}

// The part of a URL before its first ":", when that is a scheme; empty otherwise.
std::string_view scheme(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    const auto name = url.substr(0, colon);
    const bool valid = std::isalpha(static_cast<unsigned char>(name.front())) &&
                       std::all_of(name.begin(), name.end(), [](char c) {
                           return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
                       });
    return valid ? name : std::string_view{};
}

}  // namespace

bool AskRules::canSend(std::string_view draft, bool asking) {
    return !asking && !platform::text::trimmed(draft).empty();
}

std::vector<std::string> AskRules::sourceChips(std::string_view answer, const std::vector<std::string>& sources,
                                               const std::map<std::string, std::string>& titles) {
    // The answer is read through the same inline pass that displays it, so a meeting the annotator
    // links counts as referenced just like one linked in the Markdown. The chips keep the order of
    // the sources.
    const auto referenced = MeetingNoteLinks::referencedIDs(MarkdownRows::inlineText(answer, titles), known(titles));
    std::vector<std::string> chips;
    for (const auto& id : sources)
        if (std::find(referenced.begin(), referenced.end(), id) == referenced.end()) chips.push_back(id);
    return chips;
}

// The order decides: a time link wins over a meeting link, and both are tried before the plain
// scheme check. A meeting link whose id is not among the titles falls through and, not being http
// or https, ends as dropped.
AskRules::Routed AskRules::route(std::string_view url, const std::map<std::string, std::string>& titles) {
    if (const auto seconds = MeetingNoteLinks::seconds(url)) return {Route::seek, *seconds, {}};
    if (auto id = MeetingNoteLinks::id(url, known(titles))) return {Route::openMeeting, 0, std::move(*id)};
    const auto name = scheme(url);
    if (name == "https" || name == "http") return {Route::browser, 0, {}};
    return {};
}

std::vector<AskRules::WrapRow> AskRules::wrapRows(const std::vector<Size>& children, std::optional<double> width,
                                                  double spacing) {
    const double available = width.value_or(std::numeric_limits<double>::infinity());
    // Starts with one empty row, so the result has a row even without children; wrapSize relies on
    // that when it subtracts one from the row count.
    std::vector<WrapRow> rows(1);
    for (std::size_t index = 0; index < children.size(); ++index) {
        const auto [w, h] = children[index];
        // With width 100, spacing 10 and three children 40 wide, the first two fill 90; the third
        // would need 140 and starts a new row. An exact fit stays on the row, and an empty row
        // takes its child however wide it is.
        if (!rows.back().indices.empty() && available < rows.back().width + spacing + w) rows.emplace_back();
        auto& row = rows.back();
        row.width += row.indices.empty() ? w : spacing + w;
        row.height = std::max(row.height, h);
        row.indices.push_back(index);
    }
    return rows;
}

AskRules::Size AskRules::wrapSize(const std::vector<Size>& children, std::optional<double> width, double spacing) {
    const auto rows = wrapRows(children, width, spacing);
    Size size;
    for (const auto& row : rows) {
        size.height += row.height;
        size.width = std::max(size.width, row.width);
    }
    // Spacing goes between rows only: three rows 20 high with spacing 5 give 70.
    size.height += spacing * static_cast<double>(rows.size() - 1);
    // A given width is taken over whole, even when the rows are narrower or a single child is
    // wider.
    if (width) size.width = *width;
    return size;
}

void AskBarModel::setAssistant(MeetingAssistant* assistant) {
    if (assistant == assistant_) return;
    // The old assistant's signal is cut before the pointer changes, otherwise its asking state
    // would keep triggering updates here. A null assistant is allowed and leaves nothing
    // connected.
    disconnect(askingConnection_);
    assistant_ = assistant;
    if (assistant_)
        askingConnection_ = connect(assistant_, &MeetingAssistant::askingChanged, this, &AskBarModel::stateChanged);
    Q_EMIT assistantChanged();
    Q_EMIT stateChanged();
}

void AskBarModel::setDraft(const QString& draft) {
    if (draft == draft_) return;
    draft_ = draft;
    Q_EMIT draftChanged();
    // canSend depends on the draft as well as on the assistant, and its property listens to this
    // signal only.
    Q_EMIT stateChanged();
}

bool AskBarModel::canSend() const {
    return AskRules::canSend(draft_.toStdString(), assistant_ && assistant_->asking());
}

bool AskBarModel::send() {
    if (!assistant_ || !canSend()) return false;
    // Copied first, because the next line empties the draft.
    const QString question = draft_;
    setDraft({});
    Q_EMIT asked();
    // The assistant trims the question itself and answers it off the main thread.
    if (assistant_) assistant_->ask(question);
    return true;
}

AskThreadModel::AskThreadModel(MeetingAssistant& assistant, Hooks hooks, bool library, QObject* parent)
    : QObject(parent), assistant_(assistant), hooks_(std::move(hooks)), library_(library) {
    connect(&assistant_, &MeetingAssistant::turnsChanged, this, &AskThreadModel::turnsChanged);
    // A change of the asking state is passed on as a change of turns, so the follow-ups are read
    // again then too.
    connect(&assistant_, &MeetingAssistant::askingChanged, this, &AskThreadModel::turnsChanged);
}

AskThreadModel::~AskThreadModel() {
    *alive_ = false;
}

QVariantMap AskThreadModel::noteTitles() const {
    QVariantMap map;
    for (const auto& [id, title] : titles_) map.insert(QString::fromStdString(id), QString::fromStdString(title));
    return map;
}

void AskThreadModel::setTitles(std::map<std::string, std::string> titles) {
    if (titles == titles_) return;
    titles_ = std::move(titles);
    Q_EMIT titlesChanged();
}

QStringList AskThreadModel::followUps() const {
    std::vector<std::string> asked;
    for (const auto& turn : assistant_.turns()) asked.push_back(turn.question);
    QStringList list;
    for (const auto& question : LorvanCore::MeetingQuestionPrompt::followUps(asked, library_, followUpLimit))
        list << QString::fromStdString(question);
    return list;
}

// Null for an index outside the list, which the callers treat like a turn without an answer. The
// pointer leads into the assistant's list, so don't keep it across a change of turns.
const MeetingAssistant::Turn* AskThreadModel::turn(int index) const {
    const auto& turns = assistant_.turns();
    if (index < 0 || static_cast<std::size_t>(index) >= turns.size()) return nullptr;
    return &turns[static_cast<std::size_t>(index)];
}

QString AskThreadModel::answerText(int index) const {
    const auto* t = turn(index);
    if (!t || !t->answer) return {};
    return QString::fromStdString(linksTimes() ? MeetingNoteLinks::linkingTimes(*t->answer) : *t->answer);
}

QVariantList AskThreadModel::sources(int index) const {
    const auto* t = turn(index);
    QVariantList list;
    if (!t || !t->answer || !hooks_.sourceTitle) return list;
    for (const auto& id : AskRules::sourceChips(*t->answer, t->sources, titles_)) {
        // An id no meeting answers to any more shows nothing.
        if (auto title = hooks_.sourceTitle(id))
            list << QVariantMap{{QStringLiteral("id"), QString::fromStdString(id)},
                                {QStringLiteral("title"), QString::fromStdString(*title)}};
    }
    return list;
}

QString AskThreadModel::openLink(const QString& url) {
    const auto routed = AskRules::route(url.toStdString(), titles_);
    switch (routed.route) {
    case AskRules::Route::seek:
        if (hooks_.seek) hooks_.seek(routed.seconds);
        return QStringLiteral("seek");
    case AskRules::Route::openMeeting:
        // The returned name tells which route was chosen, not whether a hook ran: without a seek
        // or web hook the call is skipped and the name stays the same.
        hooks_.openSource(routed.id);
        return QStringLiteral("open");
    case AskRules::Route::browser:
        if (hooks_.openWeb) hooks_.openWeb(url.toStdString());
        return QStringLiteral("browser");
    case AskRules::Route::dropped: break;
    }
    return QStringLiteral("dropped");
}

void AskThreadModel::openSource(const QString& id) {
    hooks_.openSource(id.toStdString());
}

void AskThreadModel::copyAnswer(int index) {
    const auto* t = turn(index);
    if (!t || !t->answer) return;
    if (hooks_.putOnClipboard) hooks_.putOnClipboard(QString::fromStdString(*t->answer));
    // Keyed by the turn's id rather than its index, so the mark stays with its answer if positions
    // shift before the reset.
    const QString id = QString::fromStdString(t->id.uuidString());
    if (!copied_.contains(id)) {
        copied_ << id;
        Q_EMIT copiedChanged();
    }
    if (!hooks_.timers) return;
    // Every copy schedules its own reset and none is cancelled: the first due one ends "Copied".
    afterOnMain(*hooks_.timers, copiedFor, hooks_.postToMain, alive_, [this, id] {
        if (copied_.removeAll(id) > 0) Q_EMIT copiedChanged();
    });
}

}  // namespace LorvanApp
