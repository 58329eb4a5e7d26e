#pragma once
#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstddef>
#include <set>
#include <vector>

#include "LorvanApp/ViewModels/Dictation/DictationHistoryModel.h"
#include "platform/foundation/UUID.h"

namespace LorvanApp {

// The recent dictations as the home page lists them: a row a dictation, each with its day (the list's
// sections) and whether it opens or closes that day's card. A search or a new history comes in as the
// rows that were added, removed or changed, so a list view builds only the rows it shows and keeps the
// others; a row's texts are made when the view asks for them.
class HomeDictationList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the home page")

public:
    // "entry" is the history's entry; "day" the day's label; "first" and "last" its place in the day.
    enum Role { EntryRole = Qt::UserRole + 1, DayRole, FirstRole, LastRole };

    struct Row {
        std::size_t record = 0;  // position in the history's records
        QString day;
        bool first = false;
        bool last = false;
    };

    explicit HomeDictationList(const DictationHistoryModel& history, QObject* parent = nullptr);

    void setRows(std::vector<Row> rows);
    const std::vector<Row>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    platform::UUID id(const Row& row) const;

    const DictationHistoryModel& history_;
    std::vector<Row> rows_;
    std::vector<platform::UUID> ids_;
    // Dictations the history changed since the rows were last set: their rows are told so then.
    std::set<platform::UUID> changed_;
    bool allChanged_ = false;
};

}  // namespace LorvanApp
