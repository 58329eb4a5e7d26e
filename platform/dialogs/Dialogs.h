#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// The dialogs the application asks the user through: the desktop portal's file chooser when the session
// has one, else Qt's own dialogs (modal to the application); and a modal alert. Needs a running
// QApplication. An answer may come after the call has returned, on the event loop, so callers keep
// nothing on their stack for it.
struct Dialogs {
    Dialogs() = delete;

    struct Save {
        std::string title;
        std::string fileName;   // proposed, with its extension
        std::string extension;  // "pdf": added to a name typed without one
        std::filesystem::path folder;
        std::optional<std::string> checkBox;  // its label; none: no check box
        bool ticked = false;
    };
    struct Saved {
        std::filesystem::path path;
        bool ticked = false;  // the check box, when there was one
    };
    // Nothing when the user cancels.
    static void save(const Save& request, std::function<void(std::optional<Saved>)> answered);

    struct Folder {
        std::string prompt;   // the default button's title
        std::string message;  // what the folder is for: the dialog's title
        std::filesystem::path start;
    };
    static void chooseFolder(const Folder& request, std::function<void(std::optional<std::filesystem::path>)> answered);

    static void alert(const std::string& message, const std::string& detail);

    // The name the portal knows the application's active window by, empty where there is none.
    static std::string parentWindow();
};

}  // namespace platform
