#pragma once
#include "LorvanApp/App/Desktop/DocumentSaver.h"

namespace LorvanApp {

// Qt's own save dialog with the check box beneath it, and a modal alert.
class QtSaveDialogs : public SaveDialogs {
public:
    std::optional<Answer> save(const Request& request) override;
    void alert(const std::string& message, const std::string& detail) override;
};

}  // namespace LorvanApp
