/*
 * Judges by the text of the path alone, without looking at the disk.
 */
#include "LorvanApp/Controllers/Shell/MoveToApplications.h"

namespace LorvanApp {

bool MoveToApplications::needsMove(std::string_view bundlePath) {
    if (!bundlePath.ends_with(".app")) return false;
    return bundlePath.starts_with("/Volumes/") || bundlePath.find("/AppTranslocation/") != std::string_view::npos;
}

}  // namespace LorvanApp
