/*
 * Turns a recorded application name into an image path in stages, each narrowing the next. The
 * first uncached name triggers one scan of the launcher entries, and later names reuse that index.
 * A matching entry supplies an icon name, which is then searched for on disk. When that gives
 * nothing, the folded application name itself is tried as an icon name. Folder order decides ties
 * throughout, so a user's own folder wins over the system ones.
 */
#include "LorvanApp/ViewModels/Dictation/AppIconLookup.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "platform/foundation/Text.h"

namespace LorvanApp {

namespace fs = std::filesystem;

namespace {

// Empty parts are kept: "a::b" gives "a", "" and "b", and an empty text gives one empty part.
// Callers drop the ones they cannot use.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

// The error_code overload makes a missing or unreadable path a plain false instead of an
// exception.
bool isFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

}  // namespace

AppIconLookup::AppIconLookup(std::vector<fs::path> dataFolders) : folders_(std::move(dataFolders)) {}

std::vector<fs::path> AppIconLookup::xdgDataFolders() {
    std::vector<fs::path> folders;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (dataHome && *dataHome) folders.emplace_back(dataHome);
    else if (home && *home) folders.push_back(fs::path(home) / ".local/share");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    const std::string dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
    for (const auto& dir : split(dirs, ':'))
        if (!dir.empty()) folders.emplace_back(dir);
    return folders;
}

void AppIconLookup::indexEntries() {
    // Set before the scan, so that even an empty result counts as indexed and icon() does not walk
    // the folders again.
    entries_.emplace();
    for (const auto& folder : folders_) {
        std::error_code error;
        fs::recursive_directory_iterator it(folder / "applications", error), end;
        // A folder that does not exist sets `error` in the constructor and is skipped; an error
        // midway ends that folder's scan but keeps the entries already found.
        for (; !error && it != end; it.increment(error)) {
            if (it->path().extension() != ".desktop") continue;
            std::ifstream in(it->path());
            Entry entry{it->path().stem().string(), {}, {}, {}};
            std::string line;
            bool inMainGroup = false;
            while (std::getline(in, line)) {
                if (!line.empty() && line.front() == '[') {
                    // Later groups such as "[Desktop Action new-window]" may carry their own Name
                    // and Icon, which would otherwise overwrite the application's.
                    inMainGroup = line == "[Desktop Entry]";
                    continue;
                }
                if (!inMainGroup) continue;
                // Localised keys ("Name[de]") are not the names the history records.
                if (line.starts_with("Name=")) entry.name = line.substr(5);
                else if (line.starts_with("StartupWMClass=")) entry.wmClass = line.substr(15);
                else if (line.starts_with("Icon=")) entry.icon = line.substr(5);
            }
            // An entry without an icon is left out, so it cannot hide a usable one of the same
            // name in a later folder.
            if (!entry.icon.empty()) entries_->push_back(std::move(entry));
        }
    }
}

std::optional<fs::path> AppIconLookup::themeIcon(const std::string& iconName) const {
    if (iconName.empty()) return std::nullopt;
    // An absolute path is taken as it stands or not at all; the theme folders are not searched for
    // it.
    if (fs::path(iconName).is_absolute()) return isFile(iconName) ? std::optional<fs::path>(iconName) : std::nullopt;
    // Sizes near the rows' 14 points first, at twice the pixels for sharp scaling; then anything larger.
    static constexpr const char* sizes[] = {"32x32", "48x48", "64x64", "128x128", "256x256", "24x24", "scalable"};
    for (const auto& folder : folders_) {
        // All sizes of one folder come before the next folder: a 24x24 icon in the first folder
        // beats a 32x32 one in the second.
        for (const char* size : sizes)
            for (const char* extension : {".png", ".svg"}) {
                const fs::path path = folder / "icons/hicolor" / size / "apps" / (iconName + extension);
                if (isFile(path)) return path;
            }
        for (const char* extension : {".png", ".svg"}) {
            const fs::path path = folder / "pixmaps" / (iconName + extension);
            if (isFile(path)) return path;
        }
    }
    return std::nullopt;
}

std::optional<fs::path> AppIconLookup::icon(const std::string& name) {
    if (auto it = cache_.find(name); it != cache_.end()) return it->second;
    ++lookups_;
    if (!entries_) indexEntries();
    const std::string folded = platform::text::foldCase(name);
    std::optional<fs::path> found;
    // Exact names first, then the window class and the file name, which the desktop spells loosely.
    const Entry* match = nullptr;
    for (const auto& e : *entries_)
        if (e.name == name) {
            match = &e;
            break;
        }
    if (!match)
        for (const auto& e : *entries_)
            if ((!e.wmClass.empty() && platform::text::foldCase(e.wmClass) == folded) ||
                platform::text::foldCase(e.fileStem) == folded) {
                // The guard on wmClass above keeps an entry without a window class from matching
                // an empty name.
                match = &e;
                break;
            }
    if (match) found = themeIcon(match->icon);
    // Reached without a match, or when the matched entry's icon has no file: "Firefox" then looks
    // for firefox.png or firefox.svg.
    if (!found) found = themeIcon(folded);
    cache_.emplace(name, found);
    return found;
}

}  // namespace LorvanApp
