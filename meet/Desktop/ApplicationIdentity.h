#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LorvanMeet {

// Who a Linux program is to call detection. Programs are known here by their Flatpak id or, outside a
// sandbox, by their executable's file name; the meeting and browser tables use one identifier per
// application, so one table maps the Linux names onto those identifiers.
struct ApplicationIdentity {
    ApplicationIdentity() = delete;

    // The table's identifier for a Flatpak id or executable name; the name itself when the table has
    // no row for it (an identifier no meeting or browser table knows).
    static std::string identifier(std::string_view flatpakIdOrExecutable);
    // A browser's installed web application: its windows carry the class instance "crx_<id>" and
    // become "<browser's identifier>.app.<id>". None for any other instance.
    static std::optional<std::string> webApplication(std::string_view browserIdentifier, std::string_view instance);

    // The Name of the program's desktop entry, looked up by each candidate file stem in turn
    // ("<stem>.desktop") in the data folders' applications/ directories; none when no entry has one.
    static std::optional<std::string> desktopEntryName(const std::vector<std::string>& stems,
                                                       const std::vector<std::filesystem::path>& dataFolders);
    // $XDG_DATA_HOME, then each of $XDG_DATA_DIRS (default /usr/local/share:/usr/share), and the
    // Flatpak export folders.
    static std::vector<std::filesystem::path> dataFolders();
};

}  // namespace LorvanMeet
