#pragma once
#include "LorvanApp/App/Desktop/DocumentSaver.h"
#include "LorvanApp/App/Desktop/ObsidianFolder.h"

namespace LorvanApp {

// Qt's own save dialog with the check box beneath it, and a modal alert.
class QtSaveDialogs : public SaveDialogs {
public:
    std::optional<Answer> save(const Request& request) override;
    void alert(const std::string& message, const std::string& detail) override;
};

// Qt's own folder chooser; the message is its title.
class QtFolderChooser : public FolderChooser {
public:
    std::optional<std::filesystem::path> chooseFolder(const Request& request) override;
};

}  // namespace LorvanApp
