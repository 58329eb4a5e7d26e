#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The desktop portal's file chooser (org.freedesktop.portal.FileChooser on the session bus): the
// desktop's own dialogs, shown by another process. A call returns at once; the answer arrives later on
// the Qt event loop, from the portal's Response signal on the request's object.
struct FileChooserPortal {
    FileChooserPortal() = delete;
    static constexpr const char* service = "org.freedesktop.portal.Desktop";

    // A check box: a choice with no options whose value is "true" or "false".
    struct CheckBox {
        std::string id, label;
        bool ticked = false;
    };
    struct Save {
        std::string parentWindow;  // "x11:<hex id>", or empty
        std::string title;
        std::string name;              // proposed
        std::filesystem::path folder;  // empty: the portal's choice
        std::optional<CheckBox> checkBox;
    };
    struct Folder {
        std::string parentWindow;
        std::string title;
        std::string accept;            // the default button's title; empty: the portal's
        std::filesystem::path folder;  // empty: the portal's choice
    };
    enum class Outcome : unsigned { success = 0, cancelled = 1, other = 2 };
    struct Response {
        Outcome outcome = Outcome::other;
        std::vector<std::string> uris;
        std::map<std::string, std::string> choices;
    };
    // Nothing when the portal could not be asked (the call was refused or the interface is missing);
    // `other` when it went away before answering.
    using Answered = std::function<void(std::optional<Response>)>;

    // The portal's name is owned or activatable on the session bus.
    static bool available();
    static void saveFile(const Save& request, Answered answered);
    static void openFolder(const Folder& request, Answered answered);
    // A file:// link as a local path; nothing for another kind of link.
    static std::optional<std::filesystem::path> localPath(const std::string& uri);
};

}  // namespace platform
