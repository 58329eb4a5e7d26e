#pragma once
#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <cstddef>
#include <vector>

#include "LorvanApp/ViewModels/Live/LiveMeetingRules.h"

namespace LorvanApp {

// The live transcript's cards as rows keyed by paragraph id: a paragraph whose id stays keeps its row
// (its text, colour and corners change in place) and only new and vanished paragraphs are inserted or
// removed, so the view animates just those.
class LiveParagraphModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the live meeting view model")

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TextRole,
        SettledRole,
        OverlappingRole,
        OpensRunRole,
        TopRadiusRole,
        BottomRadiusRole,
        GapAboveRole,
        HeaderRole,
        AvatarRole,
        SpeakerNameRole,
        PendingRole,
        TimeRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The rows as they should now read.
    struct Row {
        LiveParagraph paragraph;
        bool closesRun = true;
        bool header = false;
        bool avatar = false;
        std::string speakerName;
        bool operator==(const Row&) const = default;
    };
    // `rows` are the rows from place `from` on; the rows before it stay as they are.
    void update(std::vector<Row> rows, std::size_t from = 0);
    const std::vector<Row>& rows() const { return rows_; }

private:
    std::vector<Row> rows_;
};

}  // namespace LorvanApp
