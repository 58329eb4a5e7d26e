/*
 * Turns the marks QML hands over into plain number pairs when they change, so that painting has
 * only to scale them to the item's current width. The three setters keep one order: an equal value
 * returns at once, otherwise the field is stored, a repaint asked for and the change signalled.
 */
#include "SpeakerLane.h"

#include <QPainter>

#include <algorithm>

namespace LorvanApp {

SpeakerLane::SpeakerLane(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void SpeakerLane::setMarks(const QVariantList& marks) {
    if (marks == marks_) return;
    marks_ = marks;
    spans_.clear();
    spans_.reserve(std::size_t(marks.size()));
    for (const auto& value : marks) {
        const auto mark = value.toMap();
        spans_.emplace_back(mark.value(QStringLiteral("from")).toDouble(), mark.value(QStringLiteral("to")).toDouble());
    }
    update();
    Q_EMIT marksChanged();
}

void SpeakerLane::setTrackColor(const QColor& color) {
    if (color == trackColor_) return;
    trackColor_ = color;
    update();
    Q_EMIT lookChanged();
}

void SpeakerLane::setMarkColor(const QColor& color) {
    if (color == markColor_) return;
    markColor_ = color;
    update();
    Q_EMIT lookChanged();
}

void SpeakerLane::paint(QPainter* painter) {
    const double w = width();
    const double h = height();
    // Capsules: the corners' radius is half the shorter side, the same across and down.
    const auto capsule = [&](const QRectF& box) {
        const double radius = std::min(box.width(), box.height()) / 2;
        painter->drawRoundedRect(box, radius, radius);
    };
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(trackColor_);
    capsule(QRectF(0, 0, w, h));
    painter->setBrush(markColor_);
    // On a lane 400 wide, a mark from 0.25 to 0.5 covers x 100 to 200. One from 0.25 to 0.251
    // would be 0.4 wide and is drawn 2 wide.
    for (const auto& [from, to] : spans_) capsule(QRectF(from * w, 0, std::max((to - from) * w, 2.0), h));
}

}  // namespace LorvanApp
