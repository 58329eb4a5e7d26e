/*
 * Presents the dictation records as a list model with one role, whose value is a map of
 * ready-to-show texts. A new history arrives whole through setRecords, which compares it with the
 * rows held and announces the smallest row changes it can, or a full reset when identifiers repeat
 * or the order differs. Views read rows through data and entry. The user's actions come back by
 * identifier rather than row number, since rows shift, and are passed on to the copy feedback or
 * to callbacks.
 */
#include "LorvanApp/ViewModels/Dictation/DictationHistoryModel.h"

#include <QUrl>
#include <QVariantMap>

#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "LorvanApp/ViewModels/Bridge/QtText.h"
#include "platform/foundation/Text.h"

namespace LorvanApp {

using LorvanCore::DictationRecord;

namespace {

// The identifier's bytes as they are: formatting its text for every lookup cost a history of 500
// records more than half a millisecond per change, on the way from a dictation to its paste.
struct IdHash {
    std::size_t operator()(const platform::UUID& id) const noexcept {
        std::uint64_t high, low;
        std::memcpy(&high, id.bytes.data(), sizeof high);
        std::memcpy(&low, id.bytes.data() + sizeof high, sizeof low);
        // Multiplying one half before the XOR keeps identifiers with two equal halves from all
        // hashing the same value, as a bare XOR would give 0 for each.
        return std::hash<std::uint64_t>()(high ^ (low * 0x9E3779B97F4A7C15ull));
    }
};

}  // namespace

DictationHistoryModel::Formats DictationHistoryModel::Formats::system() {
    using S = platform::DateFormat::Style;
    // The row shows only a short time; the second format adds the full date to it.
    return {platform::DateFormat(S::none, S::shortStyle), platform::DateFormat(S::full, S::shortStyle)};
}

DictationHistoryModel::DictationHistoryModel(CopyFeedback& copyFeedback, AppIconLookup& icons, Formats formats,
                                             std::function<void(const platform::UUID&)> remove, QObject* parent)
    : QAbstractListModel(parent),
      copyFeedback_(copyFeedback),
      icons_(icons),
      formats_(std::move(formats)),
      remove_(std::move(remove)) {}

// The "unfinished" text is also read by entry(), so that key must stay in step with it.
QVariantMap DictationHistoryModel::labels() {
    return {{"title", QStringLiteral("Dictation")},
            {"empty", QStringLiteral("Your dictations will appear here.")},
            {"copy", QStringLiteral("Copy")},
            {"copied", QStringLiteral("Copied")},
            {"delete", QStringLiteral("Delete")},
            {"retry", QStringLiteral("Transcribe Again")},
            {"unfinished", QStringLiteral("Not transcribed: it took too long. The recording is kept.")}};
}

QString DictationHistoryModel::hint(const QString& shortcut) {
    // Before the key is known the hint names it by what it does, never as a gap.
    const QString key = shortcut.isEmpty() ? QStringLiteral("the push-to-talk key") : shortcut;
    return QStringLiteral("Hold ") + key + QStringLiteral(" and speak; the text goes where you type.");
}

// Only exactly 1 takes the singular: 0 gives "0 words".
QString DictationHistoryModel::wordCount(std::int64_t words) {
    return QString::number(words) + (words == 1 ? QStringLiteral(" word") : QStringLiteral(" words"));
}

int DictationHistoryModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

QHash<int, QByteArray> DictationHistoryModel::roleNames() const {
    return {{EntryRole, "entry"}};
}

QVariant DictationHistoryModel::data(const QModelIndex& index, int role) const {
    // The index check turns away stale or foreign indexes before the row is used to reach into
    // records_.
    if (role != EntryRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    return entry(index.row());
}

QVariantMap DictationHistoryModel::entry(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    // A record that still has its audioFile counts as not transcribed: it shows the "unfinished"
    // sentence, leaves the word count blank and offers a retry.
    const auto& r = records_[static_cast<std::size_t>(row)];
    QString icon;
    if (r.targetApp)
        if (auto path = icons_.icon(*r.targetApp)) icon = QUrl::fromLocalFile(toQString(path->string())).toString();
    return QVariantMap{
        {"id", toQString(r.id.uuidString())},
        {"text", r.audioFile ? labels()["unfinished"].toString() : toQString(r.text)},
        {"app", toQString(r.targetApp.value_or(""))},
        {"icon", icon},
        {"time", toQString(formats_.time.string(r.date))},
        {"fullDate", toQString(formats_.fullDate.string(r.date))},
        {"words", r.audioFile ? QString() : wordCount(r.wordCount())},
        {"language", toQString(r.language ? platform::text::uppercased(*r.language) : "")},
        {"timings", toQString(r.timings)},
        {"retry", r.audioFile.has_value()},
    };
}

// The store only ever adds at the top, drops rows and changes a row in place: those become removals,
// insertions and changes of single rows. Anything else (a history read again in another order) resets.
void DictationHistoryModel::setRecords(const std::vector<DictationRecord>& records) {
    // An identical history emits nothing, so views do not redraw for it.
    if (records == records_) return;
    update(records);
    Q_EMIT recordsChanged();
}

void DictationHistoryModel::update(const std::vector<DictationRecord>& records) {
    std::unordered_set<platform::UUID, IdHash> incoming;
    incoming.reserve(records.size());
    for (const auto& r : records) incoming.insert(r.id);
    // A smaller set than the list means a repeated identifier. Rows could then not be matched one
    // to one, so the list is replaced whole.
    if (incoming.size() != records.size()) return reset(records);

    // Going from the end keeps the numbers of the rows still to be checked valid. Neighbouring
    // rows that are gone leave in one step: with A B C D held and A D incoming, row 2 is gone,
    // `first` moves back to 1, and rows 1 to 2 are removed together.
    for (int row = rowCount() - 1; row >= 0;) {
        if (incoming.count(records_[static_cast<std::size_t>(row)].id)) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && !incoming.count(records_[static_cast<std::size_t>(first - 1)].id)) --first;
        beginRemoveRows({}, first, row);
        // beginRemoveRows takes the last row inclusively, while erase stops before its end, hence
        // the extra 1.
        records_.erase(records_.begin() + first, records_.begin() + row + 1);
        endRemoveRows();
        row = first - 1;
    }

    // Taken after the removals, so it holds exactly the old rows that also occur in the new
    // history.
    std::unordered_set<platform::UUID, IdHash> kept;
    kept.reserve(records_.size());
    for (const auto& r : records_) kept.insert(r.id);
    // The rows before `at` now match the new history.
    for (std::size_t at = 0; at < records.size(); ++at) {
        // With B C held and A B C incoming, A is not in `kept` and is inserted at row 0; B and C
        // then already stand at rows 1 and 2. Once an identifier is found in `kept`, its row lies
        // at `at` or below, so records_[at] exists.
        const auto& r = records[at];
        const int row = static_cast<int>(at);
        if (!kept.count(r.id)) {
            beginInsertRows({}, row, row);
            records_.insert(records_.begin() + row, r);
            endInsertRows();
        } else if (records_[at].id != r.id) {
            // A kept row stands elsewhere than expected, so the order has changed: A B becoming B
            // A ends here at row 0. The reset also covers rows already inserted by this loop.
            return reset(records);
        } else if (!(records_[at] == r)) {
            // Same identifier, different content: the row is replaced in place and only it is
            // redrawn.
            records_[at] = r;
            Q_EMIT dataChanged(index(row), index(row), {EntryRole});
        }
    }
}

void DictationHistoryModel::reset(const std::vector<DictationRecord>& records) {
    beginResetModel();
    records_ = records;
    endResetModel();
}

void DictationHistoryModel::copy(const QString& id) {
    // Copies the record's own text, not the sentence entry() may show in its place. An unknown
    // identifier does nothing.
    for (const auto& r : records_)
        if (toQString(r.id.uuidString()) == id) return copyFeedback_.copy(id, toQString(r.text));
}

void DictationHistoryModel::retry(const QString& id) {
    // Without a handler there is nothing to call; with one, only a record that still has its
    // audioFile is passed on.
    if (!retry_) return;
    for (const auto& r : records_)
        if (r.audioFile && toQString(r.id.uuidString()) == id) return retry_(r.id);
}

// Only asks the callback to delete: the row stays until setRecords brings a history without it.
void DictationHistoryModel::remove(const QString& id) {
    for (const auto& r : records_)
        if (toQString(r.id.uuidString()) == id) return remove_(r.id);
}

}  // namespace LorvanApp
