#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard/Pasteboard.h"

namespace platform {

// Reads the X clipboard (the CLIPBOARD selection) over a connection of its own, from any thread: every
// MIME type its owner offers, UTF8_STRING as "text/plain", large transfers (INCR) included. A program
// that does not list its types within `bound` costs at most that, and then the result is nothing; one
// that did is given four times `bound` for each type it then encodes. An empty list means nobody holds
// the clipboard. An empty display name means $DISPLAY.
std::optional<std::vector<PasteboardItem>> readX11Clipboard(std::chrono::milliseconds bound,
                                                            const std::string& display = "");

}  // namespace platform
