/*
 * Computes the panel window's top-left corner from the screens, the pointer and the window size,
 * keeping no state.
 */
#include "LorvanApp/ViewModels/Dictation/PillPlacement.h"

#include <cmath>

namespace LorvanApp {

std::optional<QPoint> pillWindowOrigin(const std::vector<ScreenArea>& screens, std::optional<std::size_t> primary,
                                       QPoint pointer, QSize size, int margin) {
    const ScreenArea* screen = nullptr;
    for (const auto& candidate : screens) {
        if (candidate.frame.contains(pointer)) {
            screen = &candidate;
            break;
        }
    }
    // The index is checked against the list, so an outdated one yields no position.
    if (!screen && primary && *primary < screens.size()) screen = &screens[*primary];
    if (!screen || size.width() <= 0 || size.height() <= 0) return std::nullopt;
    const QRect& area = screen->available;
    const double centre = area.x() + area.width() / 2.0;
    const int x = static_cast<int>(std::lround(centre - size.width() * 0.5));
    // Qt's y grows downward: the window's bottom is the pill's bottom plus the clear margin.
    const int bottom = area.y() + area.height() - pillBottomInset + margin;
    // With an available area 1040 high from 0 and a window 100 high, bottom is 1058 and y 958; the
    // pill itself ends at 1026.
    return QPoint(x, bottom - size.height());
}

}  // namespace LorvanApp
