#pragma once
#include <QString>
#include <string>

namespace LorvanApp {

// The view models' texts are UTF-8 strings below the user interface.
inline QString toQString(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace LorvanApp
