#pragma once
#include "LorvanApp/App/Desktop/DocumentSaver.h"
#include "LorvanApp/App/Desktop/ObsidianFolder.h"

namespace LorvanApp {

// The desktop's dialogs (the portal's file chooser, else Qt's own) behind the export's and the vault's
// interfaces. They keep no state, so the one of each that these return serves the whole application and
// outlives every answer.
class DesktopSaveDialogs : public SaveDialogs {
public:
    static SaveDialogs& shared();
    void save(const Request& request, Answered answered) override;
    void alert(const std::string& message, const std::string& detail) override;
};

class DesktopFolderChooser : public FolderChooser {
public:
    static FolderChooser& shared();
    void chooseFolder(const Request& request, Answered answered) override;
};

}  // namespace LorvanApp
