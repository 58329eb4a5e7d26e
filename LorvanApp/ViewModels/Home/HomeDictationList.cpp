#include "LorvanApp/ViewModels/Home/HomeDictationList.h"

#include <algorithm>

namespace LorvanApp {

HomeDictationList::HomeDictationList(const DictationHistoryModel& history, QObject* parent)
    : QAbstractListModel(parent), history_(history) {
    // The history changes a row in place before it says it has a new list; the row is told when the
    // list is set, by which time its position in the records may have moved.
    connect(&history_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        const auto& records = history_.records();
        for (int row = from.row(); row <= to.row(); ++row)
            if (row >= 0 && static_cast<std::size_t>(row) < records.size())
                changed_.insert(records[static_cast<std::size_t>(row)].id);
    });
    connect(&history_, &QAbstractItemModel::modelReset, this, [this] { allChanged_ = true; });
}

platform::UUID HomeDictationList::id(const Row& row) const {
    const auto& records = history_.records();
    return row.record < records.size() ? records[row.record].id : platform::UUID{};
}

void HomeDictationList::setRows(std::vector<Row> rows) {
    std::vector<platform::UUID> ids;
    ids.reserve(rows.size());
    for (const auto& row : rows) ids.push_back(id(row));

    // What stays at both ends is kept; the part between is replaced.
    const std::size_t shorter = std::min(ids.size(), ids_.size());
    std::size_t head = 0;
    while (head < shorter && ids[head] == ids_[head]) ++head;
    std::size_t tail = 0;
    while (tail < shorter - head && ids[ids.size() - 1 - tail] == ids_[ids_.size() - 1 - tail]) ++tail;

    // Kept rows follow their dictation's new place in the records before the view hears of anything, so
    // that it never reads a kept row through a stale position; whether their look changes is noted.
    std::vector<bool> tell(rows.size(), false);
    const auto keep = [&](std::size_t from, std::size_t to) {
        auto& kept = rows_[from];
        tell[to] = kept.day != rows[to].day || kept.first != rows[to].first || kept.last != rows[to].last ||
                   allChanged_ || changed_.count(ids[to]) > 0;
        kept.record = rows[to].record;
    };
    for (std::size_t i = 0; i < head; ++i) keep(i, i);
    for (std::size_t k = 0; k < tail; ++k) keep(ids_.size() - 1 - k, ids.size() - 1 - k);

    if (ids_.size() > head + tail) {
        beginRemoveRows({}, static_cast<int>(head), static_cast<int>(ids_.size() - tail - 1));
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(head), rows_.end() - static_cast<std::ptrdiff_t>(tail));
        ids_.erase(ids_.begin() + static_cast<std::ptrdiff_t>(head), ids_.end() - static_cast<std::ptrdiff_t>(tail));
        endRemoveRows();
    }
    if (ids.size() > head + tail) {
        const auto last = static_cast<std::ptrdiff_t>(ids.size() - tail);
        const auto at = static_cast<std::ptrdiff_t>(head);
        beginInsertRows({}, static_cast<int>(head), static_cast<int>(last - 1));
        rows_.insert(rows_.begin() + at, rows.begin() + at, rows.begin() + last);
        ids_.insert(ids_.begin() + at, ids.begin() + at, ids.begin() + last);
        endInsertRows();
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows_[i] = rows[i];
        if (tell[i]) Q_EMIT dataChanged(index(static_cast<int>(i)), index(static_cast<int>(i)));
    }
    changed_.clear();
    allChanged_ = false;
}

int HomeDictationList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant HomeDictationList::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const auto& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case EntryRole:
            return history_.entry(static_cast<int>(row.record));
        case DayRole:
            return row.day;
        case FirstRole:
            return row.first;
        case LastRole:
            return row.last;
        default:
            return {};
    }
}

QHash<int, QByteArray> HomeDictationList::roleNames() const {
    return {{EntryRole, "entry"}, {DayRole, "day"}, {FirstRole, "first"}, {LastRole, "last"}};
}

}  // namespace LorvanApp
