/*
 * Scans items in order and returns the first plain text found, even an empty one.
 */
#include "platform/clipboard/Pasteboard.h"

namespace platform {

std::string Pasteboard::string() const {
    for (const auto& item : items()) {
        if (auto it = item.find(plainTextType); it != item.end()) return it->second;
    }
    return {};
}

}  // namespace platform
