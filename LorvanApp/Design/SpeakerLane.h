#pragma once
#include <QColor>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <utility>
#include <vector>

namespace LorvanApp {

// One speaker's lane on a meeting's timeline: a thin capsule, and on it a capsule wherever the speaker
// talked, at least 2 points wide. Drawn by one item: a long meeting has hundreds of marks on a lane,
// and an item per mark made opening it slow.
class SpeakerLane : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // Where the speaker talked: {from, to}, as fractions of the timeline's width.
    Q_PROPERTY(QVariantList marks READ marks WRITE setMarks NOTIFY marksChanged)
    Q_PROPERTY(QColor trackColor READ trackColor WRITE setTrackColor NOTIFY lookChanged)
    Q_PROPERTY(QColor markColor READ markColor WRITE setMarkColor NOTIFY lookChanged)

public:
    explicit SpeakerLane(QQuickItem* parent = nullptr);

    QVariantList marks() const { return marks_; }
    void setMarks(const QVariantList& marks);
    QColor trackColor() const { return trackColor_; }
    void setTrackColor(const QColor& color);
    QColor markColor() const { return markColor_; }
    void setMarkColor(const QColor& color);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void marksChanged();
    void lookChanged();

private:
    QVariantList marks_;
    std::vector<std::pair<double, double>> spans_;
    QColor trackColor_{Qt::lightGray};
    QColor markColor_{Qt::black};
};

}  // namespace LorvanApp
