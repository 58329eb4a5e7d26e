#pragma once
#include <memory>

#include "platform/clipboard/SelectionRoad.h"

namespace platform {

// The selections through data control, which needs no window (KWin, the wlroots compositors): the standard ext
// protocol where the compositor offers it, else the wlroots one. Null when it offers neither.
std::unique_ptr<SelectionRoad> makeDataControlRoad(WaylandConnection& connection, SelectionRoad::Listener& listener);

}  // namespace platform
