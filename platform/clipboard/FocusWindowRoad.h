#pragma once
#include <memory>

#include "platform/clipboard/SelectionRoad.h"

namespace platform {

// The selections where the compositor hands them only to the window with the keyboard focus, with that focus's
// serial (mutter): a transparent one-pixel window of ours takes the focus for the moment they are read and set,
// and goes; the compositor gives the focus back to the window that had it. Null when the compositor lacks what
// that window needs.
std::unique_ptr<SelectionRoad> makeFocusWindowRoad(WaylandConnection& connection, SelectionRoad::Listener& listener);

}  // namespace platform
