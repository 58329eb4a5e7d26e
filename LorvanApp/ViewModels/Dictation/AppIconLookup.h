#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace LorvanApp {

// The icon of an application known only by the name the history recorded (its window class or the
// name it shows): its launcher entry in the XDG data folders (by StartupWMClass, Name or file name),
// that entry's icon in the hicolor theme or the pixmaps folder, else an icon of the theme named like
// the application. Every answer, an absence too, is kept for the life of the lookup: the rows are
// redrawn far more often than applications are installed. Used from the main thread.
class AppIconLookup {
public:
    // The folders in order of preference: $XDG_DATA_HOME, then each of $XDG_DATA_DIRS.
    explicit AppIconLookup(std::vector<std::filesystem::path> dataFolders = xdgDataFolders());

    static std::vector<std::filesystem::path> xdgDataFolders();

    // An image file, or nothing when the generic window symbol should stand in.
    std::optional<std::filesystem::path> icon(const std::string& name);
    // How many names were actually looked up (not answered from the cache).
    int lookups() const { return lookups_; }

private:
    struct Entry {
        std::string fileStem;
        std::string name;
        std::string wmClass;
        std::string icon;
    };
    void indexEntries();
    std::optional<std::filesystem::path> themeIcon(const std::string& iconName) const;

    std::vector<std::filesystem::path> folders_;
    std::optional<std::vector<Entry>> entries_;
    std::map<std::string, std::optional<std::filesystem::path>> cache_;
    int lookups_ = 0;
};

}  // namespace LorvanApp
