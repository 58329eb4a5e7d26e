/*
 * Fixes the rightmost x first, then uses it both as fallback and as limit.
 */
#include "LorvanApp/ViewModels/Shell/TrayPlacement.h"

#include <algorithm>

namespace LorvanApp {

QPoint TrayPlacement::topLeft(const QRect& itemGeometry, const QSize& windowSize, const QRect& screenArea) {
    // QRect::right() is left + width - 1, hence the + 1: on a 1920 wide screen starting at 0, a
    // 300 wide window gets 1920 - 300 - 4 = 1616.
    const int maxX = std::max(screenArea.left(), screenArea.right() + 1 - windowSize.width() - gap);
    if (!itemGeometry.isValid() || itemGeometry.isEmpty()) return {maxX, screenArea.top() + gap};
    const int x = std::clamp(itemGeometry.right() + 1 - windowSize.width(), screenArea.left() + gap, maxX);
    const bool panelAtBottom = itemGeometry.center().y() > screenArea.center().y();
    const int y = panelAtBottom ? itemGeometry.top() - gap - windowSize.height() : itemGeometry.bottom() + 1 + gap;
    return {x, std::max(y, screenArea.top())};
}

}  // namespace LorvanApp
