#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

namespace LorvanApp {

// Where the dictation panel goes: bottom centre of the screen under the pointer.
struct ScreenArea {
    QRect frame;      // the whole screen, in desktop coordinates
    QRect available;  // without panels and docks
};

// The clear margin the panel's content keeps around the pill (room for its shadow), and the pill's
// distance above the bottom of the available area.
inline constexpr int pillWindowMargin = 32;
inline constexpr int pillBottomInset = 14;

// The panel's top-left corner for a window of `size` (pill plus `margin` on each side): horizontally
// centred on the available area of the first screen whose frame holds `pointer` (else the primary
// screen), with the visible pill's bottom edge 14 above the available area's bottom. Nothing when there
// is no such screen or the size is empty: the panel then stays where it was.
std::optional<QPoint> pillWindowOrigin(const std::vector<ScreenArea>& screens, std::optional<std::size_t> primary,
                                       QPoint pointer, QSize size, int margin = pillWindowMargin);

}  // namespace LorvanApp
