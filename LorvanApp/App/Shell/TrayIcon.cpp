/*
 * Hands back the desktop theme's icon for the idle state when the theme has it, and otherwise
 * paints a 64 by 64 pixmap. The painting is layered: the bars twice, first as a wide translucent
 * rim and then in narrower opaque ink, and last a mark near the top right. A symbol without a mark
 * of its own gets the bars alone.
 */
#include "LorvanApp/App/Shell/TrayIcon.h"

#include <QPainter>
#include <QPixmap>

namespace LorvanApp {

namespace {

void drawBars(QPainter& painter, const QColor& ink, qreal width) {
    painter.setPen(QPen(ink, width, Qt::SolidLine, Qt::RoundCap));
    // Heights are centred on y = 32, so the middle bar of 34 runs from 15 to 49.
    const int bars[] = {10, 22, 34, 22, 10};
    for (int i = 0; i < 5; ++i)
        painter.drawLine(QPointF(12 + i * 10, 32 - bars[i] / 2.0), QPointF(12 + i * 10, 32 + bars[i] / 2.0));
}

}  // namespace

QIcon TrayIcon::forState(const QString& symbol, bool darkPanel) {
    if (symbol == QLatin1String(idleSymbol) && QIcon::hasThemeIcon(QString::fromLatin1(themedName)))
        return QIcon::fromTheme(QString::fromLatin1(themedName));
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The symbolic icon's two shades: its own dark grey, and the light grey dark themes draw it in.
    const QColor light(0xee, 0xee, 0xec);
    const QColor dark(0x2e, 0x34, 0x36);
    const QColor ink = darkPanel ? light : dark;
    QColor rim = darkPanel ? dark : light;
    rim.setAlphaF(0.6);
    // The rim goes first: ink 5 wide over 8 leaves 1.5 showing along each side.
    drawBars(painter, rim, 8);
    drawBars(painter, ink, 5);
    painter.setPen(Qt::NoPen);
    if (symbol == QLatin1String("record.circle.fill")) {
        painter.setBrush(QColor(255, 59, 48));
        painter.drawEllipse(QRectF(40, 2, 22, 22));
    } else if (symbol == QLatin1String("waveform.circle.fill")) {
        painter.setBrush(QColor(112, 87, 166));
        painter.drawEllipse(QRectF(40, 2, 22, 22));
    } else if (symbol == QLatin1String("ellipsis.circle")) {
        painter.setBrush(ink);
        for (int i = 0; i < 3; ++i) painter.drawEllipse(QRectF(38 + i * 9, 8, 7, 7));
    } else if (symbol == QLatin1String("exclamationmark.circle")) {
        painter.setBrush(QColor(255, 159, 10));
        painter.drawEllipse(QRectF(38, 0, 26, 26));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(49, 4, 4, 12), 2, 2);
        painter.drawEllipse(QRectF(49, 18, 4, 4));
    }
    // The painter is still in scope, so it is ended by hand before the pixmap it draws on is
    // copied into the icon.
    painter.end();
    return QIcon(pixmap);
}

}  // namespace LorvanApp
