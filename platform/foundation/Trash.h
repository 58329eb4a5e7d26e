#pragma once
#include <filesystem>

namespace platform {

// Moves a file or folder to the desktop's trash (the freedesktop.org Trash: `$XDG_DATA_HOME/Trash` for
// the home volume, `<top of volume>/.Trash-<uid>` for others), with the `.trashinfo` record that lets
// the file manager put it back. Returns the trashed location; throws PlatformError when the item
// cannot be moved there (it is then left where it was).
std::filesystem::path moveToTrash(const std::filesystem::path& item);

}  // namespace platform
