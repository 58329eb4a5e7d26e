#pragma once
#include <QString>
#include <string>
#include <string_view>

#include "platform/foundation/PlatformWording.h"

namespace LorvanApp {

// The view models' texts are UTF-8 strings below the user interface.
inline QString toQString(const std::string& text) {
    return QString::fromStdString(text);
}

// A fixed text as this desktop shows it: its row of the wording table, with the table's phrases replaced.
inline QString platformText(std::string_view original) {
    return QString::fromStdString(platform::PlatformWording::apply(platform::PlatformWording::text(original)));
}

}  // namespace LorvanApp
