/*
 * Deletes a cached model folder whose version marker does not match the expected weights version,
 * so that outdated weights are not loaded. A folder that is absent or up to date is left alone.
 */
#include "DuzudAdeve/Diarizer/Nemotron3/Nemotron3Models.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "DuzudAdeve/ModelHub/ModelNames.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

namespace {
const AppLogger& logger() {
    static const AppLogger log("Nemotron3Models");
    return log;
}

// Yields nothing if the file cannot be opened, fails while reading or is not valid UTF-8. Trimming
// makes a trailing newline irrelevant to the comparison.
std::optional<std::string> readMarker(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad() || !platform::text::isValidUTF8(text.str())) return std::nullopt;
    return platform::text::trimmed(text.str());
}
}  // namespace

void Nemotron3Models::discardStaleCache(const std::filesystem::path& repositoryFolder) {
    std::error_code error;
    // A failed lookup also gives false here, so it ends the call quietly.
    if (!std::filesystem::exists(repositoryFolder, error)) return;
    const auto marker = readMarker(repositoryFolder / ModelNames::Nemotron3::weightsVersionFile);
    // A missing or unreadable marker counts as stale. No marker is written here: whoever refills
    // the folder must add one, or the next call deletes it again.
    if (marker && *marker == ModelNames::Nemotron3::weightsVersion) return;

    logger().info("Cached Nemotron 3 models are from " + marker.value_or("an earlier release") + "; replacing with " +
                  std::string(ModelNames::Nemotron3::weightsVersion) + ".");
    std::filesystem::remove_all(repositoryFolder, error);
    if (error) throw platform::PlatformError::fromErrno(error.value(), "remove " + repositoryFolder.string(), true);
}

}  // namespace DuzudAdeve
