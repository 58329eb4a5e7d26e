/*
 * Translates Linux program names into the identifiers the meeting and browser tables use, and
 * finds display names in desktop entries. A process name first goes through the identity table;
 * for a browser, the result can then be refined per window by the class instance. Display names
 * come from a separate search over file stems and data folders, which reads the files anew on each
 * call. Nothing is kept between calls.
 */
#include "meet/Desktop/ApplicationIdentity.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <utility>

namespace LorvanMeet {

namespace {

// Linux names (Flatpak ids, executables) → the identifiers the meeting and browser tables use.
constexpr std::array<std::pair<std::string_view, std::string_view>, 31> kIdentities{{
    {"zoom", "us.zoom.xos"},
    {"zoom.real", "us.zoom.xos"},
    {"us.zoom.Zoom", "us.zoom.xos"},
    {"teams", "com.microsoft.teams"},
    {"teams-for-linux", "com.microsoft.teams2"},
    {"com.github.IsmaelMartinez.teams_for_linux", "com.microsoft.teams2"},
    {"webex", "com.cisco.webexmeetingsapp"},
    {"CiscoCollabHost", "com.cisco.webexmeetingsapp"},
    {"slack", "com.tinyspeck.slackmacgap"},
    {"com.slack.Slack", "com.tinyspeck.slackmacgap"},
    {"Discord", "com.hnc.Discord"},
    {"discord", "com.hnc.Discord"},
    {"com.discordapp.Discord", "com.hnc.Discord"},
    {"chrome", "com.google.Chrome"},
    {"google-chrome", "com.google.Chrome"},
    {"google-chrome-stable", "com.google.Chrome"},
    {"google-chrome-beta", "com.google.Chrome.beta"},
    {"google-chrome-unstable", "com.google.Chrome.canary"},
    {"msedge", "com.microsoft.edgemac"},
    {"microsoft-edge", "com.microsoft.edgemac"},
    {"com.microsoft.Edge", "com.microsoft.edgemac"},
    {"brave", "com.brave.Browser"},
    {"brave-browser", "com.brave.Browser"},
    {"firefox", "org.mozilla.firefox"},
    {"firefox-bin", "org.mozilla.firefox"},
    {"firefox-esr", "org.mozilla.firefox"},
    {"vivaldi", "com.vivaldi.Vivaldi"},
    {"vivaldi-bin", "com.vivaldi.Vivaldi"},
    {"com.google.Chrome", "com.google.Chrome"},
    {"com.brave.Browser", "com.brave.Browser"},
    {"org.mozilla.firefox", "org.mozilla.firefox"},
}};

// Splits at colons and drops empty parts: "/a::/b:" gives "/a" and "/b".
std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= list.size()) {
        auto end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) parts.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::optional<std::string> nameIn(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::string line;
    bool inEntry = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[') {
            // Any other group header, such as "[Desktop Action new-window]", switches this off
            // again, so the Name of an action is not taken for the application's.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        // The untranslated Name; "Name[de]=" and the like are other keys.
        if (inEntry && line.rfind("Name=", 0) == 0 && line.size() > 5) return line.substr(5);
    }
    return std::nullopt;
}

}  // namespace

std::string ApplicationIdentity::identifier(std::string_view name) {
    // The comparison is exact, case included, so "Discord" and "discord" each need a row.
    for (const auto& [linuxName, id] : kIdentities)
        if (linuxName == name) return std::string(id);
    return std::string(name);
}

std::optional<std::string> ApplicationIdentity::webApplication(std::string_view browserIdentifier,
                                                               std::string_view instance) {
    constexpr std::string_view prefix = "crx_";
    // A bare "crx_" is refused because it would give an identifier ending in ".app." with no id
    // after it.
    if (browserIdentifier.empty() || !instance.starts_with(prefix) || instance.size() == prefix.size())
        return std::nullopt;
    // For example, "com.google.Chrome" and "crx_abc" give "com.google.Chrome.app.abc".
    return std::string(browserIdentifier) + ".app." + std::string(instance.substr(prefix.size()));
}

std::optional<std::string> ApplicationIdentity::desktopEntryName(const std::vector<std::string>& stems,
                                                                 const std::vector<std::filesystem::path>& folders) {
    // Stems outrank folders: the second stem is tried only after the first has failed in every
    // folder. An entry without a usable Name counts as missing, and the search goes on.
    for (const std::string& stem : stems) {
        // A stem is a file name, never a path: names come from other programs' windows.
        if (stem.empty() || stem.find('/') != std::string::npos || stem == "." || stem == "..") continue;
        for (const auto& folder : folders)
            if (auto name = nameIn(folder / "applications" / (stem + ".desktop"))) return name;
    }
    return std::nullopt;
}

std::vector<std::filesystem::path> ApplicationIdentity::dataFolders() {
    std::vector<std::filesystem::path> folders;
    // A variable set to nothing counts as unset. If neither gives a path, the list has no user
    // folder.
    if (const char* home = std::getenv("XDG_DATA_HOME"); home && *home) folders.emplace_back(home);
    else if (const char* user = std::getenv("HOME"); user && *user)
        folders.push_back(std::filesystem::path(user) / ".local/share");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    for (const std::string& d : split(dirs && *dirs ? dirs : "/usr/local/share:/usr/share")) folders.emplace_back(d);
    // Added even if XDG_DATA_DIRS lists it already; a repeat costs only another failed look-up,
    // since the first hit wins.
    folders.emplace_back("/var/lib/flatpak/exports/share");
    return folders;
}

}  // namespace LorvanMeet
