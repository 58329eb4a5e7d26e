#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>

namespace LorvanApp {

// Where the tray window opens: under the tray item (above it when the panel is at the bottom of the
// screen), its right edge under the item's, kept on the screen; at the top right of the screen when
// the tray tells no geometry (StatusNotifier hosts often do not).
struct TrayPlacement {
    TrayPlacement() = delete;
    static constexpr int gap = 4;
    static QPoint topLeft(const QRect& itemGeometry, const QSize& windowSize, const QRect& screenArea);
};

}  // namespace LorvanApp
