/*
 * Serves the paragraph rows to QML and turns a new list of rows into the smallest practical set of
 * row signals. update walks the old and new rows side by side by paragraph id, changing, removing
 * or inserting one row at a time, while data computes the radii, gap and time from the stored row
 * when the view asks. Each change to the number of rows sits between its begin and end call, as Qt
 * requires, so the view never sees a count that was not announced.
 */
#include "LorvanApp/ViewModels/Live/LiveParagraphModel.h"

#include <algorithm>
#include <unordered_map>

#include "LorvanCore/Transcript/TranscriptExporter.h"

namespace LorvanApp {

int LiveParagraphModel::rowCount(const QModelIndex& parent) const {
    // A flat list has no children, so a valid parent has none to count.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant LiveParagraphModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const int i = index.row();
    const Row& r = rows_[i];
    const LiveParagraph& p = r.paragraph;
    switch (role) {
        case IdRole:
            return QString::fromStdString(p.id);
        case TextRole:
            return QString::fromStdString(p.text);
        case SettledRole:
            return p.settled;
        case OverlappingRole:
            return p.overlapping;
        case OpensRunRole:
            return p.opensRun;
        case TopRadiusRole:
            return LiveMeetingRules::topRadius(p.opensRun);
        case BottomRadiusRole:
            return LiveMeetingRules::bottomRadius(r.closesRun);
        case GapAboveRole:
            // The gap depends on the row's current place, which is not part of Row, so comparing
            // rows does not notice a change in it.
            return LiveMeetingRules::gapAbove(i, p.opensRun);
        case HeaderRole:
            return r.header;
        case AvatarRole:
            return r.avatar;
        case SpeakerNameRole:
            return QString::fromStdString(r.speakerName);
        case PendingRole:
            return p.speakerID == LorvanCore::pendingSpeakerID;
        case TimeRole:
            return QString::fromStdString(LorvanCore::TranscriptExporter::timestamp(static_cast<double>(p.startMs) / 1000));
        default:
            return {};
    }
}

// QML delegates bind to these names, so renaming one breaks the bindings that use it.
QHash<int, QByteArray> LiveParagraphModel::roleNames() const {
    return {{IdRole, "paragraphID"},       {TextRole, "text"},           {SettledRole, "settled"},
            {OverlappingRole, "overlapping"}, {OpensRunRole, "opensRun"},   {TopRadiusRole, "topRadius"},
            {BottomRadiusRole, "bottomRadius"}, {GapAboveRole, "gapAbove"}, {HeaderRole, "header"},
            {AvatarRole, "avatar"},         {SpeakerNameRole, "speakerName"}, {PendingRole, "pending"},
            {TimeRole, "time"}};
}

void LiveParagraphModel::update(std::vector<Row> rows, std::size_t from) {
    from = std::min(from, rows_.size());
    const std::size_t end = from + rows.size();
    // Where each new id sits, to tell a vanished row (its id is gone or comes later) from a new one.
    std::unordered_map<std::string, std::size_t> newIndex;
    // The ids are copied, so the lookup still works after rows have been moved out below.
    for (std::size_t j = 0; j < rows.size(); ++j) newIndex.emplace(rows[j].paragraph.id, from + j);

    const std::string firstBefore = rows_.empty() ? std::string() : rows_.front().paragraph.id;
    std::size_t i = from;
    while (i < end) {
        // Rows before i already read as they should. A removal leaves i and next alone, so the
        // same new row is then tried against the following old one.
        Row& next = rows[i - from];
        if (i < rows_.size() && rows_[i].paragraph.id == next.paragraph.id) {
            if (!(rows_[i] == next)) {
                // The gap above depends on the row's place, which is kept here, so a changed row is all
                // that needs redrawing.
                rows_[i] = std::move(next);
                const auto at = index(static_cast<int>(i));
                Q_EMIT dataChanged(at, at);
            }
            ++i;
            continue;
        }
        if (i < rows_.size()) {
            const auto found = newIndex.find(rows_[i].paragraph.id);
            // From A B C to A C D, B is gone and is removed, C matches, and D is inserted at the
            // end. From A B to B A, A is still to come, so B is inserted before it and the old B
            // is cut off after the loop.
            if (found == newIndex.end() || found->second < i) {
                beginRemoveRows({}, static_cast<int>(i), static_cast<int>(i));
                rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(i));
                endRemoveRows();
                continue;
            }
        }
        beginInsertRows({}, static_cast<int>(i), static_cast<int>(i));
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(i), std::move(next));
        endInsertRows();
        ++i;
    }
    if (rows_.size() > end) {
        // Qt takes the last row inclusively, hence the - 1.
        beginRemoveRows({}, static_cast<int>(end), static_cast<int>(rows_.size()) - 1);
        rows_.resize(end);
        endRemoveRows();
    }
    // Rows that moved out of or into first place change their gap above.
    if (!rows_.empty() && rows_.front().paragraph.id != firstBefore) {
        // With a single row the range ends at row 0, as row 1 does not exist.
        const auto last = index(std::min<int>(1, static_cast<int>(rows_.size()) - 1));
        Q_EMIT dataChanged(index(0), last, {GapAboveRole});
    }
}

}  // namespace LorvanApp
